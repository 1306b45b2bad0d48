#pragma once

#include <QString>
#include <QStringList>

// X authority file and host access. Group Mediator::SecurityState. Fields are named after the
// "XServer.config" keys and attributes; a plain value that the settings tabs edit in place.
struct SecurityValues {
    QString XAuthorityPath;
    bool AllowAllHosts = false;
    QStringList AllowedHosts;
    bool AllowByPrompt = true;

    bool operator==(const SecurityValues &other) const = default;
};
