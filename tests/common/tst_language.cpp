/*
 * Checks the rules that turn a system locale name and a language name into the locale name used
 * for translations. The table feeds fixed pairs to the two-argument translationLocaleName(), so
 * its results do not depend on the machine; the last test then ties the argument-free form to the
 * same rules with the real process locale.
 */
#include "common/language.h"

#include <QLocale>
#include <QTest>

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data()
    {
        QTest::addColumn<QString>("systemName");
        QTest::addColumn<QString>("languageName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain locale unchanged") << "de_DE"
                                                << "de"
                                                << "de_DE";
        // Chinese regions fold into two results: zh_HK and zh_MO give zh_TW, while zh_SG gives
        // zh_CN.
        QTest::newRow("Hong Kong reads traditional") << "zh_HK"
                                                     << "zh"
                                                     << "zh_TW";
        QTest::newRow("Macau reads traditional") << "zh_MO"
                                                 << "zh"
                                                 << "zh_TW";
        QTest::newRow("Singapore reads simplified") << "zh_SG"
                                                    << "zh"
                                                    << "zh_CN";
        QTest::newRow("Taiwan unchanged") << "zh_TW"
                                          << "zh"
                                          << "zh_TW";
        QTest::newRow("Nynorsk reads Norwegian") << "nn_NO"
                                                 << "nn"
                                                 << "no";
        // The rule for nn needs no region part: "nn" and "nn_NO" both give "no".
        QTest::newRow("bare nn") << "nn"
                                 << "nn"
                                 << "no";
        // The locale name "C" says nothing about a language, so the second argument becomes the
        // result; in the other rows the first argument decides.
        QTest::newRow("C gives the language") << "C"
                                              << "en"
                                              << "en";
        QTest::newRow("C gives any language") << "C"
                                              << "fr"
                                              << "fr";
        // The upper-case name matches no rule and so comes back as it went in.
        QTest::newRow("prefix is case-sensitive") << "ZH_HK"
                                                  << "zh"
                                                  << "ZH_HK";
        // Anything that begins with zh_HK is mapped, so the suffix "_x" is dropped along with the
        // region.
        QTest::newRow("prefix test, not equality") << "zh_HK_x"
                                                   << "zh"
                                                   << "zh_TW";
        // Only the exact name "C" falls back to the language; were it a prefix test, "Ca" would
        // give "en".
        QTest::newRow("C is not a prefix test") << "Ca"
                                                << "en"
                                                << "Ca";
    }

    void mapping()
    {
        QFETCH(QString, systemName);
        QFETCH(QString, languageName);
        QFETCH(QString, expected);
        QCOMPARE(translationLocaleName(systemName, languageName), expected);
    }

    // The process locale goes through the same rules.
    void systemLocale()
    {
        // Both sides read the locale of the running process, so the check holds under whatever
        // locale the tests are started in.
        QCOMPARE(translationLocaleName(),
            translationLocaleName(QLocale::system().name(), localeLanguageName()));
        const QString language = localeLanguageName();
        // An empty name or "C" would leave the fallback for the "C" locale without a usable
        // language.
        QVERIFY(!language.isEmpty());
        QVERIFY(language != QLatin1String("C"));
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
