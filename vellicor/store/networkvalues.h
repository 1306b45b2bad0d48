#pragma once

#include <QString>

// Display address, display number and sound. Group Mediator::NetworkState. Fields are named after
// the "XServer.config" keys and attributes; a plain value that the settings tabs edit in place.
struct NetworkValues {
    int DisplayAddressMode = 1;
    QString override;
    int BaseDisplayNumber = 0;
    bool SoundEnabled = true;
    int SoundAuthorisationMode = 0;

    bool operator==(const NetworkValues &other) const = default;
};
