#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QDomDocument;
class QDomElement;

// The elements of an XML document with their attributes and texts, read-only, as
// QDomDocument::setContent (no namespace processing) would give them: text() is
// QDomElement::text(), white-space-only text left out as the DOM leaves it out. A
// connection file is read through it, since building a DOM costs a large library
// most of its scan. parse() reads only plain documents; anything else (a DTD, entity
// references, CDATA, processing instructions, prefixed names, text that is blank
// but not XML white space, any error) is left to the DOM, so that the DOM alone
// decides every file that is not plain. A value; any thread.
class ElementTree final
{
public:
    // A handle to one element of a tree, valid while the tree lives; null when past
    // the last sibling or missing. Named after QDomElement's operations.
    class Element final
    {
    public:
        Element() = default;
        bool isNull() const { return !m_tree; }
        const QString &tagName() const;
        // The texts of all descendants in document order ("" when there are none).
        QString text() const;
        // The attribute's value; a null string when the element has no such attribute.
        QString attribute(const QString &name) const;
        // With an empty tag, any element.
        Element firstChildElement(const QString &tag = {}) const;
        Element nextSiblingElement(const QString &tag = {}) const;
        // Every descendant with the tag, in document order (elementsByTagName).
        QList<Element> descendants(const QString &tag) const;

    private:
        friend class ElementTree;
        Element(const ElementTree *tree, int index)
            : m_tree(tree)
            , m_index(index)
        {
        }
        Element at(int index) const { return index < 0 ? Element() : Element(m_tree, index); }

        const ElementTree *m_tree = nullptr;
        int m_index = -1;
    };

    // The document's bytes read as described above; nothing when they are not plain
    // or not well-formed (ask the DOM then).
    [[nodiscard]] static std::optional<ElementTree> parse(const QByteArray &bytes);
    // The narrow reading that parse() tries first, for the form this system writes: UTF-8,
    // no declaration, names of ASCII letters, digits, '_', '-' and '.', no references,
    // comments, CDATA or processing instructions. Nothing for any other document, well
    // formed or not, which parse() then gives to the stream reader.
    [[nodiscard]] static std::optional<ElementTree> parseNarrow(const QByteArray &bytes);
    // The same reading of a document the DOM has read (its document element).
    [[nodiscard]] static ElementTree fromDocument(const QDomDocument &document);
    [[nodiscard]] static ElementTree fromElement(const QDomElement &element);

    // The document element; null for an empty tree.
    Element documentElement() const { return m_nodes.empty() ? Element() : Element(this, 0); }

    // Same elements, attributes and texts in the same places.
    bool operator==(const ElementTree &other) const;
    bool operator!=(const ElementTree &other) const { return !(*this == other); }

private:
    struct Node {
        QString tag;
        QList<std::pair<QString, QString>> attributes;
        int parent = -1;
        int nextSibling = -1;
        int firstChild = -1;
        int lastChild = -1;
        // The node's subtree is [this node, end) of m_nodes; its texts are
        // [textBegin, textEnd) of m_texts.
        int end = 0;
        int textBegin = 0;
        int textEnd = 0;
    };

    [[nodiscard]] static std::optional<ElementTree> parseWithReader(const QByteArray &bytes);
    int open(const QString &tag, int parent);
    void close(int index);
    void appendDom(const QDomElement &element, int parent);

    std::vector<Node> m_nodes;
    QStringList m_texts;
};
