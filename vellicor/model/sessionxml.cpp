/*
 * Reads and edits element lists of a QDom tree and turns a whole document into bytes. Reading goes
 * through ElementTree, with the QDom overloads converting first, while edits work on QDom handles
 * and so show in the caller's document. serializeDocument takes QDom's text, passes it through
 * withSortedAttributes, checks it with isXmlText, sets the line ends and picks the encoding;
 * encodeLosslessly decides whether a declared encoding can carry the text or UTF-8 must replace
 * it.
 */
#include "sessionxml.h"

#include "xmltext.h"

#include <QDomProcessingInstruction>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <optional>

// The elements are passed by value, but a QDomElement is a handle to a shared node, so the changes
// reach the caller's tree.
void setChildElement(QDomElement element, QDomElement parent)
{
    if (element.isNull() || parent.isNull())
        return;

    const QString tag = element.tagName();
    const QDomElement existing = parent.firstChildElement(tag);
    if (existing.isNull()) {
        parent.appendChild(element);
    } else {
        parent.replaceChild(element, existing);
        // The reader takes the last of a repeated element: a later copy would undo this one.
        for (QDomElement e = element.nextSiblingElement(tag); !e.isNull();) {
            // The next sibling is fetched before the removal, because a removed node no longer
            // leads to its old siblings.
            const QDomElement next = e.nextSiblingElement(tag);
            parent.removeChild(e);
            e = next;
        }
    }

    // Each tag is needed once: the loop below places one element per tag and leaves repeats behind
    // it.
    QStringList tags;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        tags.append(e.tagName());
    tags.removeDuplicates();
    // QString's operator< compares UTF-16 code units, so capitals sort first.
    std::sort(tags.begin(), tags.end());

    // Only elements take part; other nodes keep their place among them.
    QDomElement current = parent.firstChildElement();
    // current marks the first element not yet placed. With children C, A, B the key A moves A
    // before C, B then moves before C, and C is already in place. With B, A, A the first A moves
    // to the front and the second stays behind B.
    for (const QString &key : std::as_const(tags)) {
        if (current.isNull())
            break;
        if (current.tagName() != key) {
            QDomElement first = parent.firstChildElement(key);
            // A node has one place in the tree, so inserting it here also takes it out of its old
            // position.
            parent.insertBefore(first, current);
            current = first;
        }
        current = current.nextSiblingElement();
    }
}

TokenResponsePairs readTokenResponsePairs(const ElementTree::Element &element)
{
    TokenResponsePairs pairs;
    if (element.isNull() || element.tagName() != QLatin1String("TokenResponsePairs"))
        return pairs;
    const QList<ElementTree::Element> items
        = element.descendants(QStringLiteral("TokenResponsePair"));
    // A pair that lacks either element is skipped like one with an empty text, so the result can
    // be shorter than the list in the file.
    for (const ElementTree::Element &item : items) {
        const ElementTree::Element token = item.firstChildElement(QStringLiteral("Token"));
        const ElementTree::Element response = item.firstChildElement(QStringLiteral("Response"));
        if (token.isNull() || response.isNull())
            continue;
        if (!token.text().isEmpty() && !response.text().isEmpty())
            pairs.append({ token.text(), response.text() });
    }
    return pairs;
}

TokenResponsePairs readTokenResponsePairs(const QDomElement &element)
{
    // Converting first lets both overloads share one set of rules for what counts as a pair.
    const ElementTree tree = ElementTree::fromElement(element);
    return readTokenResponsePairs(tree.documentElement());
}

// The returned element belongs to the document but has no parent yet; the caller has to insert it.
// No pairs give an empty TokenResponsePairs element.
QDomElement writeTokenResponsePairs(QDomDocument &document, const TokenResponsePairs &pairs)
{
    QDomElement list = document.createElement(QStringLiteral("TokenResponsePairs"));
    for (const TokenResponsePair &pair : pairs) {
        QDomElement item = document.createElement(QStringLiteral("TokenResponsePair"));
        item.appendChild(createTextElement(document, QStringLiteral("Token"), pair.first));
        item.appendChild(createTextElement(document, QStringLiteral("Response"), pair.second));
        list.appendChild(item);
    }
    return list;
}

QStringList childElementTexts(const ElementTree::Element &parent, const QString &tag)
{
    QStringList texts;
    for (ElementTree::Element e = parent.firstChildElement(tag); !e.isNull();
         e = e.nextSiblingElement(tag))
        texts.append(e.text());
    return texts;
}

QStringList childElementTexts(const QDomElement &parent, const QString &tag)
{
    const ElementTree tree = ElementTree::fromElement(parent);
    return childElementTexts(tree.documentElement(), tag);
}

void removeChildElements(QDomElement parent, const QString &tag)
{
    QDomElement e = parent.firstChildElement(tag);
    while (!e.isNull()) {
        const QDomElement next = e.nextSiblingElement(tag);
        parent.removeChild(e);
        e = next;
    }
}

// The new elements go behind the children already there, in the order of texts. To replace a list,
// call removeChildElements with the same tag first.
void appendChildElements(QDomElement parent, const QString &tag, const QStringList &texts)
{
    QDomDocument document = parent.ownerDocument();
    for (const QString &text : texts)
        parent.appendChild(createTextElement(document, tag, text));
}

QDomElement createTextElement(QDomDocument &document, const QString &tag, const QString &text)
{
    QDomElement element = document.createElement(tag);
    element.appendChild(document.createTextNode(text));
    return element;
}

namespace
{

const QRegularExpression &encodingPattern()
{
    // Group 1 holds a name in double quotes and group 2 one in single quotes, so the user of a
    // match has to look at both. The pattern is compiled once, at the first call.
    static const QRegularExpression pattern(
        QStringLiteral("encoding\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
    return pattern;
}

// Encodes text in the named encoding when that is possible without loss.
std::optional<QByteArray> encodeLosslessly(const QString &text, const QString &name)
{
    const QByteArray encodingName = name.toLatin1();
    // Stateless makes an incomplete sequence at the end an error; otherwise the encoder would hold
    // it back for a following call that doesn't come.
    QStringEncoder::Flags flags = QStringEncoder::Flag::Stateless;
    // A generic UTF-16 or UTF-32 file needs its byte-order mark; the LE and BE forms
    // must not have one.
    const QString upper = name.toUpper();
    if (upper == QLatin1String("UTF-16") || upper == QLatin1String("UTF-32"))
        flags |= QStringEncoder::Flag::WriteBom;
    QStringEncoder encoder(encodingName.constData(), flags);
    if (!encoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    // A character the encoding lacks ends here, such as a euro sign in ISO-8859-1.
    if (encoder.hasError())
        return std::nullopt;
    // Decoding the bytes again and comparing also catches a change that the encoder did not report
    // as an error.
    QStringDecoder decoder(encodingName.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString back = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // The mark written for UTF-16 or UTF-32 is not part of text and would make the comparison fail
    // if the decoder kept it.
    if (!back.isEmpty() && back.front() == QChar::ByteOrderMark)
        back.remove(0, 1);
    if (back != text)
        return std::nullopt;
    return bytes;
}

// QDom writes the attributes of an element in the order of a hash with a random seed:
// the same document gave different bytes at each save. This brings the attributes of
// every start tag into the order of their names. In QDom's output a "<" outside markup
// is always escaped, and attribute values are always quoted, so a plain scan finds
// the tags.
QString withSortedAttributes(const QString &text)
{
    const qsizetype size = text.size();
    QString out;
    out.reserve(size);
    // i is the start of what has not been copied yet; each branch below copies from i and moves it
    // forward, so no part of the text is lost or written twice.
    qsizetype i = 0;
    // Copies up to and including the end marker (or the rest when it is missing).
    auto copyThrough = [&](QLatin1StringView end) {
        const qsizetype at = text.indexOf(end, i + 1);
        const qsizetype stop = at < 0 ? size : at + end.size();
        out += QStringView(text).sliced(i, stop - i);
        i = stop;
    };
    while (i < size) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), i);
        if (open < 0) {
            out += QStringView(text).sliced(i);
            break;
        }
        out += QStringView(text).sliced(i, open - i);
        i = open;
        const QStringView rest = QStringView(text).sliced(i);
        // Comments, CDATA sections and processing instructions may hold "<" and quotes that are
        // not markup, so they are copied whole before tags are looked for. The test for "<!" has
        // to come after the two longer openings that share its start.
        if (rest.startsWith(u"<!--")) {
            copyThrough(QLatin1StringView("-->"));
        } else if (rest.startsWith(u"<![CDATA[")) {
            copyThrough(QLatin1StringView("]]>"));
        } else if (rest.startsWith(u"<?")) {
            copyThrough(QLatin1StringView("?>"));
        } else if (rest.startsWith(u"<!")) {
            // A document type, perhaps with an internal subset in brackets.
            qsizetype j = i + 2;
            // A ">" ends the document type only outside quotes and brackets. In <!DOCTYPE a
            // [<!ENTITY b "x>y">]> the first ">" is quoted, the second stands at depth 1, and the
            // third, at depth 0, ends it.
            int depth = 0;
            QChar quote;
            for (; j < size; ++j) {
                const QChar c = text.at(j);
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'[') {
                    ++depth;
                } else if (c == u']') {
                    --depth;
                } else if (c == u'>' && depth <= 0) {
                    break;
                }
            }
            // j stands on the closing ">", or at size when there was none; the minimum keeps the
            // slice within the text in that case.
            const qsizetype stop = std::min(j + 1, size);
            out += QStringView(text).sliced(i, stop - i);
            i = stop;
        } else if (rest.startsWith(u"</")) {
            copyThrough(QLatin1StringView(">"));
        } else {
            // A start tag: its name, then name="value" pairs up to ">" or "/>".
            qsizetype j = i + 1;
            while (j < size && !text.at(j).isSpace() && text.at(j) != u'>' && text.at(j) != u'/')
                ++j;
            const qsizetype nameEnd = j;
            // The views point into text, which stays unchanged for the whole scan. The first is
            // the name to sort by, the second the full name="value" piece.
            QList<std::pair<QStringView, QStringView>> attributes;
            bool wellFormed = true;
            while (true) {
                while (j < size && text.at(j).isSpace())
                    ++j;
                if (j >= size) {
                    wellFormed = false;
                    break;
                }
                if (text.at(j) == u'>' || text.at(j) == u'/')
                    break;
                const qsizetype nameStart = j;
                while (j < size && text.at(j) != u'=' && !text.at(j).isSpace())
                    ++j;
                const QStringView name = QStringView(text).sliced(nameStart, j - nameStart);
                while (j < size && text.at(j).isSpace())
                    ++j;
                if (j >= size || text.at(j) != u'=') {
                    wellFormed = false;
                    break;
                }
                ++j;
                while (j < size && text.at(j).isSpace())
                    ++j;
                if (j >= size || (text.at(j) != u'"' && text.at(j) != u'\'')) {
                    wellFormed = false;
                    break;
                }
                // The value ends at the same quote character that opened it, so a ">" or the other
                // kind of quote inside it is passed over.
                const qsizetype close = text.indexOf(text.at(j), j + 1);
                if (close < 0) {
                    wellFormed = false;
                    break;
                }
                // The piece is kept as written, quotes and escapes included, so sorting changes
                // the order and not the values.
                attributes.append({ name, QStringView(text).sliced(nameStart, close + 1 - nameStart) });
                j = close + 1;
            }
            // With fewer than two attributes there is nothing to sort, and a tag the scan can't
            // follow is left as it is. i still points at "<" here. Should the copy stop at a ">"
            // inside a value, the next round copies the rest as plain text, with the same result.
            if (!wellFormed || attributes.size() < 2) {
                copyThrough(QLatin1StringView(">"));
                continue;
            }
            // For <a y="1" b="2"/> the pieces y="1" and b="2" change places, giving <a b="2"
            // y="1"/>. Names compare by UTF-16 code units, not by locale, so the order is the same
            // on every machine.
            std::stable_sort(attributes.begin(), attributes.end(),
                [](const auto &a, const auto &b) { return a.first < b.first; });
            out += QStringView(text).sliced(i, nameEnd - i);
            for (const auto &attribute : std::as_const(attributes)) {
                out += QLatin1Char(' ');
                out += attribute.second;
            }
            // What follows the attributes: ">" or "/>".
            const qsizetype close = text.indexOf(QLatin1Char('>'), j);
            const qsizetype stop = close < 0 ? size : close + 1;
            out += QStringView(text).sliced(j, stop - j);
            i = stop;
        }
    }
    return out;
}

} // namespace

std::optional<QByteArray> serializeDocument(QDomDocument &document)
{
    // QDom keeps the XML declaration as a processing instruction with target "xml". It counts only
    // as the first node of the document.
    QDomProcessingInstruction declaration;
    const QDomNode first = document.firstChild();
    if (first.isProcessingInstruction()
        && first.toProcessingInstruction().target() == QLatin1String("xml"))
        declaration = first.toProcessingInstruction();

    if (declaration.isNull()) {
        QString text = withSortedAttributes(document.toString(3));
        if (!isXmlText(text))
            return std::nullopt;
        // The line ends are changed after the attribute pass and the check, as the last step
        // before encoding, because QDom separates lines with a bare LF.
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        return text.toUtf8();
    }

    // QDom would write the declaration itself and refuse encodings it does not know,
    // so the body is serialised without it.
    document.removeChild(declaration);
    QString body = withSortedAttributes(document.toString(3));
    // The declaration goes back before the checks, so a refused document is left with its
    // declaration in place.
    document.insertBefore(declaration, document.firstChild());
    if (!isXmlText(body) || !isXmlText(declaration.data()))
        return std::nullopt;

    QString data = declaration.data();
    const QRegularExpressionMatch match = encodingPattern().match(data);
    const QString encoding = match.hasMatch()
        ? (match.capturedLength(1) > 0 ? match.captured(1) : match.captured(2))
        : QString();

    // Used twice, with the original and with the changed declaration; body is captured by
    // reference and stays the same for both.
    auto compose = [&body](const QString &declarationData) {
        QString text = QLatin1String("<?xml ") + declarationData + QLatin1String("?>\n") + body;
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        return text;
    };

    if (!encoding.isEmpty()) {
        // The declaration is encoded together with the body, since the file as a whole has to be
        // in the encoding it names.
        if (const auto bytes = encodeLosslessly(compose(data), encoding))
            return *bytes;
        // Only the matched part is replaced: version="1.0" encoding="ISO-8859-1" becomes
        // version="1.0" encoding='UTF-8', and other entries such as standalone stay.
        const int start = match.capturedStart(0);
        data.replace(start, match.capturedLength(0), QStringLiteral("encoding='UTF-8'"));
        declaration.setData(data);
    }
    return compose(data).toUtf8();
}
