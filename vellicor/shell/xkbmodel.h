#pragma once

#include <QMetaType>
#include <QString>

// One keyboard model as the XKB rules registry lists it. A plain value; the Input tab
// keeps it as combo-box item data.
struct XkbModel
{
    QString name;
    QString shortDescription;
    QString description;

    bool operator==(const XkbModel &other) const = default;
};

Q_DECLARE_METATYPE(XkbModel)
