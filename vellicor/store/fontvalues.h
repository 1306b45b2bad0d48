#pragma once

#include <QStringList>

// Font path and NUL replacement. Group Mediator::FontState. Fields are named after the
// "XServer.config" keys and attributes; a plain value that the settings tabs edit in place.
struct FontValues {
    QStringList FontPath { QStringLiteral("fonts\\misc"), QStringLiteral("fonts\\75dpi"),
        QStringLiteral("fonts\\citifont") };
    bool ReplaceNUL = false;

    bool operator==(const FontValues &other) const = default;
};
