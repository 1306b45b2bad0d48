#pragma once

#include <QString>

// Mouse, keyboard and input method. Group Mediator::InputState. Fields are named after the
// "XServer.config" keys and attributes; a plain value that the settings tabs edit in place.
struct InputValues {
    int ButtonSimulation = 0;
    int MouseWheel = 0;
    bool enableXKeyboardExtension = true;
    QString model;
    QString layout;
    QString variant;
    QString KbdFileName;
    bool EmulateNumLock = true;
    bool DoNotAllowClientToRemapKeyboard = true;
    bool LeftAltToX = false;
    bool RightAltToX = false;
    unsigned int WaitForSecondButton = 50;
    bool IMEEnabled = true;

    bool operator==(const InputValues &other) const = default;
};
