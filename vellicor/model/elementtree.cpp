#include "elementtree.h"

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamReader>

namespace
{

// QDomElement::text() of an element without text is empty, not null.
QString emptyText()
{
    return QString(QLatin1String(""));
}

bool hasPrefix(QStringView name)
{
    return name.contains(QLatin1Char(':'));
}

} // namespace

const QString &ElementTree::Element::tagName() const
{
    static const QString none;
    return m_tree ? m_tree->m_nodes[m_index].tag : none;
}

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

int ElementTree::open(const QString &tag, int parent)
{
    const int index = int(m_nodes.size());
    Node node;
    node.tag = tag;
    node.parent = parent;
    node.textBegin = int(m_texts.size());
    m_nodes.push_back(std::move(node));
    if (parent >= 0) {
        Node &up = m_nodes[parent];
        if (up.lastChild >= 0)
            m_nodes[up.lastChild].nextSibling = index;
        else
            up.firstChild = index;
        up.lastChild = index;
    }
    return index;
}

void ElementTree::close(int index)
{
    Node &node = m_nodes[index];
    node.end = int(m_nodes.size());
    node.textEnd = int(m_texts.size());
}

std::optional<ElementTree> ElementTree::parse(const QByteArray &bytes)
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
        case QXmlStreamReader::Comment:
            break;
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            if (hasPrefix(name) || (current < 0 && rootSeen))
                return std::nullopt;
            rootSeen = true;
            current = tree.open(name.toString(), current);
            const QXmlStreamAttributes attributes = reader.attributes();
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

void ElementTree::appendDom(const QDomElement &element, int parent)
{
    const int index = open(element.tagName(), parent);
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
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
        if (a.tag != b.tag || a.parent != b.parent || a.end != b.end)
            return false;
        // Attributes in any order; texts compared as the element reads them.
        if (a.attributes.size() != b.attributes.size())
            return false;
        for (const auto &[key, value] : a.attributes) {
            const Element e(&other, int(i));
            const QString theirs = e.attribute(key);
            if (theirs.isNull() || theirs != value)
                return false;
        }
        const QString mine = Element(this, int(i)).text();
        const QString theirs = Element(&other, int(i)).text();
        if (mine != theirs || mine.isNull() != theirs.isNull())
            return false;
    }
    return true;
}
