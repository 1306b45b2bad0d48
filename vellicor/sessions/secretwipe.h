#pragma once

#include <QByteArray>
#include <QLineEdit>
#include <QString>

// Overwrites clear-text secrets before they are let go. Qt keeps its own copies
// inside widgets, so this narrows the window rather than closing it.
inline void wipeString(QString &text)
{
    text.detach();
    text.fill(QChar(0));
    text.clear();
}

inline void wipeBytes(QByteArray &bytes)
{
    bytes.detach();
    bytes.fill('\0');
    bytes.clear();
}

inline void wipeLineEdit(QLineEdit *edit)
{
    if (!edit)
        return;
    // Replacing the text with zeros first overwrites the widget's buffer in place
    // when the lengths match.
    edit->setText(QString(edit->text().size(), QChar(0)));
    edit->clear();
}
