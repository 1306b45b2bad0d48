#pragma once

#include "xkbvariant.h"

#include <QMap>
#include <QMetaType>
#include <QString>

// One keyboard layout with its variants, ordered by label. A plain value (the variant
// map is implicitly shared); the Input tab keeps it as combo-box item data.
struct XkbLayout
{
    QString name;
    QString shortDescription;
    QString description;
    QMap<QString, XkbVariant> variants;

    bool operator==(const XkbLayout &other) const = default;
};

Q_DECLARE_METATYPE(XkbLayout)
