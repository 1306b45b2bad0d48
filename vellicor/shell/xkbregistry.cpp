/*
 * Parses an XKB rules registry, an XML file, into maps of models and layouts keyed by display
 * label. XkbRegistry::read guards the load with a mutex and the m_loaded flag, parses the document
 * and passes its root to XkbRegistryReader, which walks the models, the layouts and the variants
 * of each layout. readEntry collects the texts of an entry, with chooseLanguage picking the
 * translation, and labelOf forms the key. A failed load leaves both maps empty and the flag unset,
 * so a later call tries again.
 */
#include "xkbregistry.h"

#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

namespace
{
// One mutex for all registries, so loads of different XkbRegistry objects also wait for each
// other.
QMutex s_registryMutex;

struct EntryTexts
{
    QString name;
    QString shortDescription;
    QString description;
};

// The child text in the registry's language: an exact match of xml:lang wins at once,
// else the first child whose language starts with the prefix, else the last child
// without xml:lang.
QString chooseLanguage(const QDomElement &parent, const QString &tag, const QString &language,
                       const QString &prefix)
{
    const QString langAttribute = QStringLiteral("xml:lang");
    QString candidate;
    bool haveCandidate = false;
    QString untranslated;
    for (QDomElement child = parent.firstChildElement(tag); !child.isNull();
         child = child.nextSiblingElement(tag)) {
        // Lower-cased because m_language is too. For "pt_pt" with the prefix "pt", a "pt_br" child
        // becomes the candidate, yet the search goes on, as an exact "pt_pt" may still follow.
        const QString lang = child.attribute(langAttribute).toLower();
        if (lang == language)
            return child.text();
        if (child.hasAttribute(langAttribute)) {
            if (lang.startsWith(prefix) && !haveCandidate) {
                candidate = child.text();
                haveCandidate = true;
            }
        } else {
            untranslated = child.text();
        }
    }
    // Without any usable child the result is empty, which label treats as a missing description.
    return haveCandidate ? candidate : untranslated;
}

bool readEntry(const QDomElement &entry, const QString &language, const QString &prefix,
               EntryTexts &texts)
{
    // The caller reuses one EntryTexts for all entries, so it is emptied first; otherwise an entry
    // without a configItem would leave the texts of the one before.
    texts = {};
    const QDomElement item = entry.firstChildElement(QStringLiteral("configItem"));
    if (item.isNull())
        return false;
    texts.name = item.firstChildElement(QStringLiteral("name")).text();
    texts.description = chooseLanguage(item, QStringLiteral("description"), language, prefix);
    texts.shortDescription =
        chooseLanguage(item, QStringLiteral("shortDescription"), language, prefix);
    return true;
}

QString labelOf(const EntryTexts &texts)
{
    return XkbRegistry::label(texts.name, texts.shortDescription, texts.description);
}
} // namespace

// Reads the document into a registry; a friend, so the registry's maps stay read-only
// for everyone else.
class XkbRegistryReader
{
public:
    // Only adds to the maps; XkbRegistry::read has emptied them and holds the mutex during the
    // call.
    static void read(const QDomElement &root, XkbRegistry &registry)
    {
        const QString &language = registry.m_language;
        const QString &prefix = registry.m_languagePrefix;
        EntryTexts texts;
        // A missing list gives a null element without children, so the loop does not run and the
        // registry still counts as loaded.
        const QDomElement modelList = root.firstChildElement(QStringLiteral("modelList"));
        for (QDomElement model = modelList.firstChildElement(QStringLiteral("model"));
             !model.isNull(); model = model.nextSiblingElement(QStringLiteral("model"))) {
            if (!readEntry(model, language, prefix, texts))
                continue;
            // The label contains the name, so entries that share a description stay apart; a later
            // entry with the same label replaces the earlier one.
            registry.m_models.insert(labelOf(texts),
                                     XkbModel{texts.name, texts.shortDescription,
                                              texts.description});
        }
        const QDomElement layoutList = root.firstChildElement(QStringLiteral("layoutList"));
        for (QDomElement layoutElement = layoutList.firstChildElement(QStringLiteral("layout"));
             !layoutElement.isNull();
             layoutElement = layoutElement.nextSiblingElement(QStringLiteral("layout"))) {
            if (!readEntry(layoutElement, language, prefix, texts))
                continue;
            XkbLayout layout{texts.name, texts.shortDescription, texts.description, {}};
            // Must be taken before the variant loop, which overwrites texts; otherwise the layout
            // would be filed under the label of its last variant.
            const QString layoutLabel = labelOf(texts);
            const QDomElement variantList =
                layoutElement.firstChildElement(QStringLiteral("variantList"));
            for (QDomElement variant = variantList.firstChildElement(QStringLiteral("variant"));
                 !variant.isNull();
                 variant = variant.nextSiblingElement(QStringLiteral("variant"))) {
                if (!readEntry(variant, language, prefix, texts))
                    continue;
                layout.variants.insert(labelOf(texts),
                                       XkbVariant{texts.name, texts.shortDescription,
                                                  texts.description});
            }
            // The map stores a copy, so the layout goes in only when its variants are complete.
            registry.m_layouts.insert(layoutLabel, layout);
        }
    }
};

XkbRegistry::XkbRegistry(const QString &language)
    : m_language(language.toLower())
{
    // "de_DE" becomes "de_de" with the prefix "de"; a name without an underscore is its own
    // prefix.
    const qsizetype underscore = m_language.indexOf(QLatin1Char('_'));
    m_languagePrefix = underscore < 0 ? m_language : m_language.left(underscore);
}

XkbRegistry &XkbRegistry::instance()
{
    // Made on first use rather than before main: the system locale is only settled
    // once the process runs.
    static XkbRegistry registry(QLocale::system().name());
    return registry;
}

QString XkbRegistry::label(const QString &name, const QString &shortDescription,
                           const QString &description)
{
    // "German" and "de" give "German (de)". Both texts go into one arg call, so a "%2" inside a
    // description is not taken for a placeholder.
    return QStringLiteral("%1 (%2)").arg(description.isEmpty() ? shortDescription : description,
                                         name);
}

bool XkbRegistry::read(const QString &path)
{
    QMutexLocker locker(&s_registryMutex);
    // Checked under the lock, so a thread that waited for another's load finds it done and does
    // not clear maps already in use.
    if (m_loaded)
        return true;
    m_models.clear();
    m_layouts.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    // Namespace processing is off, so names stay as written and xml:lang is found under that full
    // name.
    if (!document.setContent(&file, false))
        return false;
    file.close();
    const QDomElement root = document.firstChildElement(QStringLiteral("xkbConfigRegistry"));
    if (root.isNull())
        return false;
    XkbRegistryReader::read(root, *this);
    // Set only after the maps are filled, as from here on read leaves them alone.
    m_loaded = true;
    return true;
}

bool readXkbRegistry(const QString &path, XkbRegistry &registry)
{
    return registry.read(path);
}
