#pragma once

#include <QString>

// Keys that no tab edits; read like the others and written when changed. Group Mediator::MiscState.
// Fields are named after the "XServer.config" keys and attributes; a plain value that the settings
// tabs edit in place.
struct MiscValues {
    bool NoAutoUpdate = false;
    QString RSIDefault = QStringLiteral("vastel6 sci");
    bool DisableClipboard = false;
    bool EnableFontDebug = false;

    bool operator==(const MiscValues &other) const = default;
};
