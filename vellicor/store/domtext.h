#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

// An element holding text. The text node is there even for an empty text, so that
// insertElement replaces an older element rather than keeping it.
inline QDomElement textElement(QDomDocument &document, const QString &tag, const QString &text)
{
    QDomElement element = document.createElement(tag);
    element.appendChild(document.createTextNode(text));
    return element;
}
