#pragma once

#include "xkblayout.h"
#include "xkbmodel.h"

#include <QMap>
#include <QString>

// The keyboard models and layouts of the XKB rules registry ("xkb/rules/xorg.xml" below
// the application folder), each under its display label "description (name)". One
// process-wide instance, read at most once: after the first successful read the maps
// never change, so reading them takes no lock. Descriptions are taken in the language
// of the system locale when the registry has them.
class XkbRegistry final
{
public:
    // language: a locale name such as "de_DE"; it is lower-cased here.
    explicit XkbRegistry(const QString &language);

    static XkbRegistry &instance();

    const QString &language() const { return m_language; }
    const QString &languagePrefix() const { return m_languagePrefix; }
    const QMap<QString, XkbModel> &models() const { return m_models; }
    const QMap<QString, XkbLayout> &layouts() const { return m_layouts; }
    bool isLoaded() const { return m_loaded; }

    // "%1 (%2)": the description, else the short description, and the name.
    static QString label(const QString &name, const QString &shortDescription,
                         const QString &description);

    // Fills the registry from path unless it was filled before; true when it is filled
    // (now or earlier), false when this call could not read the file. Thread-safe.
    bool read(const QString &path);

private:
    friend class XkbRegistryReader;

    QString m_language;
    QString m_languagePrefix;
    QMap<QString, XkbModel> m_models;
    QMap<QString, XkbLayout> m_layouts;
    bool m_loaded = false;
};

// Fills registry from the file at path once per registry; see XkbRegistry::read.
bool readXkbRegistry(const QString &path, XkbRegistry &registry);
