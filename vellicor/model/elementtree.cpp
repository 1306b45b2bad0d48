/*
 * Builds a flat picture of an XML document: nodes in document order in one vector, their texts in
 * a second list, with navigation done by index into both. The two parsers and the DOM import all
 * grow the tree through open() and close(), which must nest as the elements do, because a node's
 * subtree and text ranges are fixed when it closes. Parsing tries the byte scanner, then the
 * stream reader, and an empty result sends the caller to the DOM. A parser that meets something it
 * does not handle drops its whole tree, so callers get a complete one or nothing.
 */
#include "elementtree.h"

#include "xmltext.h"

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace
{

// QDomElement::text() of an element without text is empty, not null.
QString emptyText()
{
    return QString(QLatin1String(""));
}

// Namespace processing is off in the reader, so a prefix is still part of the name and the colon
// is what gives it away.
bool hasPrefix(QStringView name)
{
    return name.contains(QLatin1Char(':'));
}

// An element's name as a string shared with the last element of that name this thread
// read: a library's files use the same few dozen names, and a string of its own cost
// each element an allocation and a conversion.
QString sharedName(QLatin1StringView name)
{
    // One cache per thread, so no lock is needed. The slot comes from the length and the first and
    // last byte: "Name" gives 4 * 7 + 78 + 101 = 207, and 207 % 64 is slot 15. The name must not
    // be empty, since front() and back() need a character.
    thread_local std::array<QString, 64> recent;
    const auto first = static_cast<unsigned char>(name.front().toLatin1());
    const auto last = static_cast<unsigned char>(name.back().toLatin1());
    QString &slot = recent[size_t(name.size() * 7 + first + last) % recent.size()];
    // Different names can land in the same slot, so the content is compared before it is reused.
    // Overwriting the slot does not disturb nodes that took the earlier name, as each holds its
    // own QString value.
    if (slot != name)
        slot = QString(name);
    return slot;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Narrower than XML: a colon or a non-ASCII letter is no name character here. A name such as "a:b"
// is therefore read as "a", and the check for what must follow then declines the document.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A text or an attribute's value of the narrow reading as the stream reader gives it: line
// ends made LF, and in a value every blank a space. Nothing for bytes that are no UTF-8 or
// a character that XML does not allow: the reader decides those.
std::optional<QString> narrowText(const char *begin, const char *end, bool attribute)
{
    // Both flags are settled byte by byte. That works for UTF-8 too, since every byte of a
    // multi-byte character is 0x80 or above and cannot be mistaken for a line end or a control
    // character.
    bool ascii = true;
    bool normalized = true;
    for (const char *p = begin; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            ascii = false;
        } else if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r')
                return std::nullopt;
            // A tab or LF is kept as it is in a text but becomes a space in an attribute's value;
            // CR changes in both.
            if (c == '\r' || attribute)
                normalized = false;
        }
    }
    QString text;
    if (ascii) {
        text = QString::fromLatin1(begin, end - begin);
    } else {
        const QByteArrayView bytes(begin, end - begin);
        // The decoder drops a byte-order mark at the start, which the reader keeps.
        if (!QUtf8StringView(bytes).isValidUtf8() || bytes.contains("\xef\xbb\xbf"))
            return std::nullopt;
        text = QString::fromUtf8(bytes);
        // Control characters were refused in the loop above, but valid UTF-8 can still encode
        // characters that XML forbids, such as U+FFFE.
        if (!isXmlText(text))
            return std::nullopt;
    }
    if (normalized)
        return text;
    // CR LF counts as one line end and a lone CR as another: "a", CR, LF, "b", CR, "c" becomes
    // "a", LF, "b", LF, "c" as a text, and "a b c" as an attribute's value. The line end is made
    // LF first so that the attribute step below sees a single case.
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            c = u'\n';
        }
        if (attribute && (c == u'\n' || c == u'\t'))
            c = u' ';
        result.append(c);
    }
    return result;
}

} // namespace

// Returns a reference into the tree, valid as long as the tree is; a null handle gets a static
// empty string so that the reference never dangles.
const QString &ElementTree::Element::tagName() const
{
    static const QString none;
    return m_tree ? m_tree->m_nodes[m_index].tag : none;
}

// A null handle gives a null string, an element without text an empty one, so callers can tell the
// two apart. The common case of a single text is returned without building a new string.
QString ElementTree::Element::text() const
{
    if (!m_tree)
        return QString();
    const Node &node = m_tree->m_nodes[m_index];
    if (node.textEnd - node.textBegin == 1)
        return m_tree->m_texts.at(node.textBegin);
    QString text = emptyText();
    for (int i = node.textBegin; i < node.textEnd; ++i)
        text += m_tree->m_texts.at(i);
    return text;
}

QString ElementTree::Element::attribute(const QString &name) const
{
    if (m_tree) {
        for (const auto &[key, value] : m_tree->m_nodes[m_index].attributes) {
            if (key == name)
                return value;
        }
    }
    return QString();
}

ElementTree::Element ElementTree::Element::firstChildElement(const QString &tag) const
{
    if (!m_tree)
        return {};
    const Element first = at(m_tree->m_nodes[m_index].firstChild);
    if (first.isNull() || tag.isEmpty() || first.tagName() == tag)
        return first;
    return first.nextSiblingElement(tag);
}

ElementTree::Element ElementTree::Element::nextSiblingElement(const QString &tag) const
{
    if (!m_tree)
        return {};
    for (int i = m_tree->m_nodes[m_index].nextSibling; i >= 0; i = m_tree->m_nodes[i].nextSibling) {
        if (tag.isEmpty() || m_tree->m_nodes[i].tag == tag)
            return at(i);
    }
    return {};
}

// Nodes lie in document order, so the descendants are exactly the indexes after this one up to its
// end, at whatever depth, and no recursion is needed.
QList<ElementTree::Element> ElementTree::Element::descendants(const QString &tag) const
{
    QList<Element> found;
    if (!m_tree)
        return found;
    for (int i = m_index + 1; i < m_tree->m_nodes[m_index].end; ++i) {
        if (m_tree->m_nodes[i].tag == tag)
            found.append(at(i));
    }
    return found;
}

// Appends the node and links it as the last child of parent, or leaves it unlinked when parent is
// -1. The parent must still be open, or its ranges would not cover the new node.
int ElementTree::open(const QString &tag, int parent)
{
    const int index = int(m_nodes.size());
    Node node;
    node.tag = tag;
    node.parent = parent;
    node.textBegin = int(m_texts.size());
    m_nodes.push_back(std::move(node));
    if (parent >= 0) {
        // Taken only after push_back, which may move the nodes and leave earlier references
        // dangling.
        Node &up = m_nodes[parent];
        if (up.lastChild >= 0)
            m_nodes[up.lastChild].nextSibling = index;
        else
            up.firstChild = index;
        up.lastChild = index;
    }
    return index;
}

// Ends the node's ranges at the current sizes, so its children must be closed already. For
// <a><b>x</b><c/>y</a> the nodes are a = 0, b = 1, c = 2; b gets the texts [0, 1), c the empty
// range [1, 1), and a the nodes up to 3 and the texts [0, 2), which read "xy".
void ElementTree::close(int index)
{
    Node &node = m_nodes[index];
    node.end = int(m_nodes.size());
    node.textEnd = int(m_texts.size());
}

std::optional<ElementTree> ElementTree::parse(const QByteArray &bytes)
{
    if (std::optional<ElementTree> tree = parseNarrow(bytes))
        return tree;
    return parseWithReader(bytes);
}

std::optional<ElementTree> ElementTree::parseNarrow(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    const auto skipSpace = [&p, end] {
        while (p < end && isXmlSpace(*p))
            ++p;
    };
    // Moves p past the name and returns a view into the input bytes, not a copy. When p is not at
    // a name start, it stays put and the view is empty.
    const auto name = [&p, end] {
        const char *const begin = p;
        if (p < end && isNameStart(*p)) {
            while (p < end && isNameChar(*p))
                ++p;
        }
        return QLatin1StringView(begin, p - begin);
    };
    ElementTree tree;
    // Most elements open and close with a '<' each: one allocation each for all of them
    // rather than a vector regrown element by element.
    qsizetype elements = 1;
    for (const char *at = p; (at = static_cast<const char *>(memchr(at, '<', size_t(end - at))));
         ++at)
        ++elements;
    // Only a reservation: <a><b/></a> has three '<', giving 4 / 2 + 1 = 3 places for two nodes. A
    // document with many self-closing elements may need more, and the containers then grow as
    // usual.
    elements = elements / 2 + 1;
    tree.m_nodes.reserve(size_t(elements));
    tree.m_texts.reserve(elements);
    // The innermost open element, or -1 outside the root. Together with rootSeen it tells the
    // space before the root from the space after it.
    int current = -1;
    bool rootSeen = false;
    while (p < end) {
        if (*p != '<') {
            const char *const begin = p;
            while (p < end && *p != '<') {
                if (*p == '&')
                    return std::nullopt;
                ++p;
            }
            if (std::all_of(begin, p, [](char c) { return isXmlSpace(c); }))
                continue;
            // XML allows no text outside the root and no "]]>" inside a text.
            if (current < 0 || std::string_view(begin, p - begin).find("]]>") != std::string_view::npos)
                return std::nullopt;
            std::optional<QString> text = narrowText(begin, p, false);
            // Blanks other than XML's alone are the reader's to decide.
            if (!text || text->trimmed().isEmpty())
                return std::nullopt;
            tree.m_texts.append(std::move(*text));
            continue;
        }
        ++p;
        if (p < end && *p == '/') {
            ++p;
            const QLatin1StringView tag = name();
            // An end tag must name the innermost open element, which also keeps open() and close()
            // nested.
            if (current < 0 || tag.isEmpty() || tree.m_nodes[current].tag != tag)
                return std::nullopt;
            skipSpace();
            if (p == end || *p != '>')
                return std::nullopt;
            ++p;
            tree.close(current);
            current = tree.m_nodes[current].parent;
            continue;
        }
        // Comments, CDATA, processing instructions, declarations and anything else.
        const QLatin1StringView tag = name();
        // An empty name covers every '<' followed by something other than a name, and a second
        // root is refused here as well.
        if (tag.isEmpty() || (current < 0 && rootSeen))
            return std::nullopt;
        rootSeen = true;
        current = tree.open(sharedName(tag), current);
        for (;;) {
            // Remembers where the tag name or the last value ended, to see below whether any blank
            // came before the next attribute: <a b="1"c="2"> is declined.
            const char *const afterName = p;
            skipSpace();
            if (p == end)
                return std::nullopt;
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                if (++p == end || *p != '>')
                    return std::nullopt;
                ++p;
                tree.close(current);
                current = tree.m_nodes[current].parent;
                break;
            }
            // Attributes stand apart.
            if (p == afterName)
                return std::nullopt;
            const QLatin1StringView key = name();
            if (key.isEmpty() || key.startsWith(QLatin1String("xmlns")))
                return std::nullopt;
            skipSpace();
            if (p == end || *p != '=')
                return std::nullopt;
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                return std::nullopt;
            const char quote = *p++;
            const char *const begin = p;
            while (p < end && *p != quote) {
                // A '<' is not allowed in a value, and a '&' starts a reference, which this
                // reading does not resolve.
                if (*p == '<' || *p == '&')
                    return std::nullopt;
                ++p;
            }
            if (p == end)
                return std::nullopt;
            std::optional<QString> value = narrowText(begin, p, true);
            ++p;
            if (!value)
                return std::nullopt;
            auto &attributes = tree.m_nodes[current].attributes;
            // XML forbids a repeated attribute name. The linear search suits the short lists that
            // elements carry.
            for (const auto &attribute : std::as_const(attributes)) {
                if (attribute.first == key)
                    return std::nullopt;
            }
            attributes.append({QString(key), std::move(*value)});
        }
    }
    // Declines input with no element at all, such as empty bytes, and input that ends while an
    // element is open.
    if (!rootSeen || current >= 0)
        return std::nullopt;
    return tree;
}

std::optional<ElementTree> ElementTree::parseWithReader(const QByteArray &bytes)
{
    // The DOM reads through this reader, set up the same way, so the tokens below are
    // the ones it builds its nodes from.
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    ElementTree tree;
    int current = -1;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
        // Comments are skipped, so a text split by one is stored in two pieces, which text() joins
        // again.
        case QXmlStreamReader::Comment:
            break;
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            if (hasPrefix(name) || (current < 0 && rootSeen))
                return std::nullopt;
            rootSeen = true;
            current = tree.open(name.toString(), current);
            const QXmlStreamAttributes attributes = reader.attributes();
            // Namespace declarations are checked apart from the attributes, and one of them
            // declines the document.
            if (!reader.namespaceDeclarations().isEmpty())
                return std::nullopt;
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QStringView key = attribute.qualifiedName();
                if (hasPrefix(key) || key.startsWith(QLatin1String("xmlns")))
                    return std::nullopt;
                tree.m_nodes[current].attributes.append(
                    {key.toString(), attribute.value().toString()});
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (current < 0)
                return std::nullopt;
            tree.close(current);
            current = tree.m_nodes[current].parent;
            break;
        case QXmlStreamReader::Characters: {
            if (reader.isCDATA())
                return std::nullopt;
            // The DOM leaves XML white space out; a text of other blanks only (no-break
            // spaces and the like) is left to the DOM to decide.
            if (reader.isWhitespace())
                break;
            const QStringView text = reader.text();
            if (text.trimmed().isEmpty())
                return std::nullopt;
            if (current < 0)
                return std::nullopt;
            tree.m_texts.append(text.toString());
            break;
        }
        default:
            // DTD, entity references, processing instructions, errors.
            return std::nullopt;
        }
    }
    if (reader.hasError() || !rootSeen || current >= 0)
        return std::nullopt;
    return tree;
}

// Copies the element and its subtree in document order, the order that the ranges rely on. It
// calls itself for each nested element, so the stack grows with the nesting depth.
void ElementTree::appendDom(const QDomElement &element, int parent)
{
    const int index = open(element.tagName(), parent);
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        // Reached by index each time, because opening a child can move the nodes.
        m_nodes[index].attributes.append({attribute.name(), attribute.value()});
    }
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            appendDom(child.toElement(), index);
        else if (child.isText() || child.isCDATASection())
            m_texts.append(child.nodeValue());
    }
    close(index);
}

ElementTree ElementTree::fromDocument(const QDomDocument &document)
{
    return fromElement(document.documentElement());
}

// The given element becomes the root even if it sits deep in its document; a null element gives an
// empty tree.
ElementTree ElementTree::fromElement(const QDomElement &element)
{
    ElementTree tree;
    if (!element.isNull())
        tree.appendDom(element, -1);
    return tree;
}

bool ElementTree::operator==(const ElementTree &other) const
{
    if (m_nodes.size() != other.m_nodes.size())
        return false;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const Node &a = m_nodes[i];
        const Node &b = other.m_nodes[i];
        // With nodes in document order, equal parents and ends mean equal shape, so the sibling
        // and child links need no comparison.
        if (a.tag != b.tag || a.parent != b.parent || a.end != b.end)
            return false;
        // Attributes in any order; texts compared as the element reads them.
        if (a.attributes.size() != b.attributes.size())
            return false;
        // The counts are equal and names are unique within an element, so finding each of ours in
        // the other tree is enough.
        for (const auto &[key, value] : a.attributes) {
            const Element e(&other, int(i));
            const QString theirs = e.attribute(key);
            if (theirs.isNull() || theirs != value)
                return false;
        }
        // The joined texts are compared, so "xy" stored whole equals "x" and "y" stored as two
        // pieces.
        const QString mine = Element(this, int(i)).text();
        const QString theirs = Element(&other, int(i)).text();
        if (mine != theirs || mine.isNull() != theirs.isNull())
            return false;
    }
    return true;
}
