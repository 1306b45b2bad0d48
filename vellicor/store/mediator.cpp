/*
 * Holds what the stores share: slots that do nothing until a store overrides them, an insert by
 * tag order into an XML tree, and an all-or-nothing save. A store can build its document with
 * insertElement and then pass it to saveDocument.
 */
#include "mediator.h"

#include "platform/atomicreplace.h"
#include "vellicor/model/sessionxml.h"

#include <QDomDocument>
#include <QDomElement>

Mediator::Mediator(QObject *parent)
    : QObject(parent)
{
}

void Mediator::resetToDefaults(StateTypes)
{
}

void Mediator::reset(StateTypes)
{
}

void Mediator::saveToFile()
{
}

void Mediator::fileChanged(const QString &)
{
}

bool Mediator::insertElement(QDomNode &parent, QDomElement &element)
{
    if (parent.isNull())
        return false;
    // An older element of the same tag also stays as it is in this case.
    if (!element.hasAttributes() && !element.hasChildNodes())
        return true;
    const QString tag = element.tagName();
    const QDomElement old = parent.firstChildElement(tag);
    if (!old.isNull())
        parent.removeChild(old);
    if (!parent.hasChildNodes()) {
        parent.appendChild(element);
        return true;
    }
    // Sorted children stay sorted: "DontShowTesselWarningDlg" goes after "CreateAutostart" and
    // before "WindowStates".
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        // QString's operator< compares UTF-16 code units, case-sensitive.
        if (tag < child.tagName()) {
            parent.insertBefore(element, child);
            return true;
        }
    }
    parent.appendChild(element);
    return true;
}

bool Mediator::saveDocument(const QDomNode &node, const QString &path)
{
    // The connection files' serialiser: the same layout, the declared encoding only
    // where it carries every character, and nothing that could not be read back.
    QDomDocument document;
    // A node that is no document is deep-copied into a new one, so the caller's tree stays whole.
    if (node.isDocument())
        document = node.toDocument();
    else
        document.appendChild(document.importNode(node, true));
    const std::optional<QByteArray> bytes = serializeDocument(document);
    if (!bytes)
        return false;
    return writeFileAtomically(path, *bytes);
}
