#pragma once

#include <QMetaType>
#include <QString>

// One variant of a keyboard layout as the XKB rules registry lists it. A plain value;
// the Input tab keeps it as combo-box item data.
struct XkbVariant
{
    QString name;
    QString shortDescription;
    QString description;

    bool operator==(const XkbVariant &other) const = default;
};

Q_DECLARE_METATYPE(XkbVariant)
