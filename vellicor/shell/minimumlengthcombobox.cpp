#include "minimumlengthcombobox.h"

#include <QStyle>
#include <QStyleOptionComboBox>

#include <cmath>

MinimumLengthComboBox::MinimumLengthComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

QSize MinimumLengthComboBox::sizeHint() const
{
    // The contents as that policy measures them: a place for an icon whether or not an
    // item has one, the text's width from the length alone.
    const QFontMetrics metrics = fontMetrics();
    const QSize icon = iconSize();
    QSize contents(-1, std::max(int(std::ceil(QFontMetricsF(metrics).height())), 14) + 2);
    if (minimumContentsLength() > 0) {
        const qint64 width = qint64(minimumContentsLength()) * metrics.horizontalAdvance(QLatin1Char('X'))
            + icon.width() + 4;
        if (width <= QWIDGETSIZE_MAX)
            contents.setWidth(int(width));
    }
    contents.setHeight(std::max(contents.height(), icon.height() + 2));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
}

QSize MinimumLengthComboBox::minimumSizeHint() const
{
    return sizeHint();
}
