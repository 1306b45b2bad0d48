/*
 * Reads small XKB registry files into an XkbRegistry and checks which descriptions, labels and
 * variants come out for a given locale. The locale is fixed when the registry is built, and
 * readXkbRegistry() then fills it, so tests of different languages each need their own object.
 * Entries are keyed by label, a description followed by the name in brackets, which is why the
 * lookups use texts such as "English (US) (us)". The last test reads the registry found by the
 * build, if there is one.
 */
#include "vellicor/shell/xkbregistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
QString fixture(const QString &name)
{
    return QStringLiteral(CORVANE_TEST_DATA "/xkb/") + name;
}

// The map is keyed by label, which itself depends on the language, so the model is searched by its
// name. "<missing>" keeps an absent model apart from one whose description is empty, as the
// "foreign" row expects.
QString modelDescription(const XkbRegistry &registry, const QString &name)
{
    for (const XkbModel &model : registry.models())
        if (model.name == name)
            return model.description;
    return QStringLiteral("<missing>");
}
} // namespace

class TestXkbRegistry : public QObject
{
    Q_OBJECT

private slots:
    void languageChoice_data();
    void languageChoice();
    void languagePrefix();
    void labelsAndOrder();
    void variants();
    void failures_data();
    void failures();
    void readsOnce();
    void debianRegistry();
};

void TestXkbRegistry::languageChoice_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("description");

    QTest::newRow("exact match beats an earlier prefix match") << "de_DE" << "exact" << "Deutschland";
    // No entry matches "de_DE" in full here, so the first one that shares the prefix "de" is
    // taken, although it is meant for another territory.
    QTest::newRow("first prefix match in document order") << "de_DE" << "prefix" << "Oesterreich";
    QTest::newRow("untranslated when no language fits") << "de_DE" << "plain" << "Generic";
    QTest::newRow("only a foreign description gives empty") << "de_DE" << "foreign" << "";
    QTest::newRow("locale names are compared lower-cased") << "DE_de" << "exact" << "Deutschland";
    QTest::newRow("English locale takes the untranslated text") << "en_US" << "exact" << "Generic";
    QTest::newRow("language without territory") << "fr" << "plain" << "Francais";
}

void TestXkbRegistry::languageChoice()
{
    QFETCH(QString, language);
    QFETCH(QString, model);
    QFETCH(QString, description);

    XkbRegistry registry(language);
    QVERIFY(readXkbRegistry(fixture("languages.xml"), registry));
    QCOMPARE(modelDescription(registry, model), description);
}

void TestXkbRegistry::languagePrefix()
{
    // The prefix is the part before the underscore in lower case; a name without an underscore,
    // such as "C", is taken whole.
    QCOMPARE(XkbRegistry(QStringLiteral("de_DE")).languagePrefix(), QStringLiteral("de"));
    QCOMPARE(XkbRegistry(QStringLiteral("C")).languagePrefix(), QStringLiteral("c"));
}

void TestXkbRegistry::labelsAndOrder()
{
    XkbRegistry registry(QStringLiteral("de_DE"));
    QVERIFY(readXkbRegistry(fixture("languages.xml"), registry));
    const QStringList labels = registry.models().keys();
    // A foreign-only description falls back to the short description; a missing name
    // leaves "()"; the later of two equal labels remains; the entry without configItem
    // is skipped.
    QVERIFY(labels.contains(QStringLiteral("Short (foreign)")));
    QVERIFY(labels.contains(QStringLiteral("Twin ()")));
    QVERIFY(!labels.join(QString()).contains(QStringLiteral("no-config-item")));
    // Two entries share this label, and the description shows which of them is left.
    QCOMPARE(registry.models().value(QStringLiteral("First (dup)")).shortDescription,
             QStringLiteral("later"));
    QStringList sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    // The keys come out in plain string order, not in the order of the document.
    QCOMPARE(labels, sorted);
    // Counted after the equal labels have become one and the entry without configItem is left out.
    QCOMPARE(registry.models().size(), 6);
}

void TestXkbRegistry::variants()
{
    XkbRegistry registry(QStringLiteral("en_US"));
    QVERIFY(readXkbRegistry(fixture("languages.xml"), registry));
    const XkbLayout us = registry.layouts().value(QStringLiteral("English (US) (us)"));
    // value() gives an empty layout for an unknown key, so checking the name proves that the label
    // was found.
    QCOMPARE(us.name, QStringLiteral("us"));
    QCOMPARE(us.variants.keys(),
             QStringList({"English (Dvorak) (dvorak)", "English (US, intl.) (intl)"}));
    QVERIFY(registry.layouts().value(QStringLiteral("No variants (xx)")).variants.isEmpty());
}

void TestXkbRegistry::failures_data()
{
    // The three rows fail at different stages: opening the file, parsing it and recognising its
    // root element.
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << fixture("does-not-exist.xml");
    QTest::newRow("not well-formed") << fixture("broken.xml");
    QTest::newRow("wrong root") << fixture("noroot.xml");
}

void TestXkbRegistry::failures()
{
    QFETCH(QString, path);
    XkbRegistry registry(QStringLiteral("en_US"));
    QVERIFY(!readXkbRegistry(path, registry));
    // A failed read must leave the registry empty and not marked as loaded, otherwise the next
    // read would be taken as done.
    QVERIFY(!registry.isLoaded());
    QVERIFY(registry.models().isEmpty());
    // A failed read leaves the way open for a later one.
    QVERIFY(readXkbRegistry(fixture("languages.xml"), registry));
    QVERIFY(!registry.models().isEmpty());
}

void TestXkbRegistry::readsOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("xorg.xml"));
    QVERIFY(QFile::copy(fixture("languages.xml"), path));
    XkbRegistry registry(QStringLiteral("en_US"));
    QVERIFY(readXkbRegistry(path, registry));
    const int models = int(registry.models().size());
    // With the file gone, the second call can succeed only from what is already loaded, and the
    // number of models must stay the same.
    QVERIFY(QFile::remove(path));
    QVERIFY(readXkbRegistry(path, registry));
    QCOMPARE(int(registry.models().size()), models);
}

void TestXkbRegistry::debianRegistry()
{
    const QString path = QStringLiteral(CORVANE_BIN_DIR "/xkb/rules/xorg.xml");
    if (!QFile::exists(path))
        QSKIP("The build found no XKB registry (package xkb-data)");
    XkbRegistry registry(QStringLiteral("en_US"));
    QVERIFY(readXkbRegistry(path, registry));
    // Lower bounds instead of exact numbers, since the contents depend on the installed package.
    QVERIFY(registry.models().size() > 100);
    QVERIFY(registry.layouts().size() > 50);
    const XkbLayout us = registry.layouts().value(QStringLiteral("English (US) (us)"));
    QCOMPARE(us.name, QStringLiteral("us"));
    QVERIFY(!us.variants.isEmpty());
}

QTEST_GUILESS_MAIN(TestXkbRegistry)
#include "tst_xkbregistry.moc"
