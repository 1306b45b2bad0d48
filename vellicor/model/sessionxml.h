#pragma once

#include "elementtree.h"
#include "settingsfield.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>

#include <optional>

// Element helpers of the connection-file reader and writer. All tags are compared
// exactly (case-sensitive).

// Puts element into parent in place of parent's child elements with the same tag (where
// the first of them stood, or at the end), then brings the first element of each tag into
// ascending tag order (UTF-16 code units). Does nothing when either is null.
void setChildElement(QDomElement element, QDomElement parent);

// The (Token, Response) pairs below a TokenResponsePairs element, in document order;
// a pair is kept only when both texts are non-empty.
[[nodiscard]] TokenResponsePairs readTokenResponsePairs(const ElementTree::Element &element);
[[nodiscard]] TokenResponsePairs readTokenResponsePairs(const QDomElement &element);

// A new TokenResponsePairs element of document holding every pair, empty texts included.
[[nodiscard]] QDomElement writeTokenResponsePairs(
    QDomDocument &document, const TokenResponsePairs &pairs);

[[nodiscard]] QStringList childElementTexts(const ElementTree::Element &parent, const QString &tag);
[[nodiscard]] QStringList childElementTexts(const QDomElement &parent, const QString &tag);
void removeChildElements(QDomElement parent, const QString &tag);
void appendChildElements(QDomElement parent, const QString &tag, const QStringList &texts);

// A new element of document with the given tag holding text (an empty text node
// included, so that it is written with start and end tags).
[[nodiscard]] QDomElement createTextElement(
    QDomDocument &document, const QString &tag, const QString &text);

// The document as a configuration file: 3 blanks per level, CR LF line ends, UTF-8
// without a byte-order mark and without a declaration, unless the document holds
// one: then that declaration is written and its encoding used. A declared encoding
// that cannot carry the content here is replaced by UTF-8 in the declaration (and
// in the document), so the file never says one encoding and holds another. Nothing
// when the document holds a character that XML cannot hold (see isXmlText): such a
// file could not be read back.
[[nodiscard]] std::optional<QByteArray> serializeDocument(QDomDocument &document);
