/*
 * Drives a font server dialog through the one string it exchanges with its caller, tcp/host:port,
 * and through its child widgets, which are found by object name. parse() puts entries in with
 * setFontServer() and compares the two edits and the string read back. okayRules() works the other
 * way, filling the edits and reading whether the okay button is enabled, and okayStartsDisabled()
 * covers a dialog that gets an empty entry first. None of the dialogs is shown.
 */
#include "vellicor/shell/fontserverdialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestFontServerDialog : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void okayRules_data();
    void okayRules();
    void okayStartsDisabled();
};

void TestFontServerDialog::parse_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");

    QTest::newRow("host and port") << "tcp/host:7100" << "host" << "7100";
    QTest::newRow("greedy host up to the last colon") << "tcp/a:b:7100" << "a:b" << "7100";
    QTest::newRow("empty host part") << "tcp/:7100" << "" << "7100";
    QTest::newRow("no colon after the prefix") << "tcp/host" << "" << "7100";
    QTest::newRow("capital prefix is no server") << "TCP/host:7200" << "" << "7100";
    QTest::newRow("folder") << "fonts/misc" << "" << "7100";
    QTest::newRow("something before the prefix") << "xtcp/host:7200" << "" << "7100";
}

void TestFontServerDialog::parse()
{
    QFETCH(QString, entry);
    QFETCH(QString, host);
    QFETCH(QString, port);

    FontServerDialog dialog;
    // Both edits first get values that no row expects, so an entry that isn't a server must
    // actively reset them to an empty host and port 7100.
    dialog.setFontServer(QStringLiteral("tcp/other:1"));
    dialog.setFontServer(entry);
    QCOMPARE(dialog.findChild<QLineEdit *>("editHostName")->text(), host);
    QCOMPARE(dialog.findChild<QLineEdit *>("editPort")->text(), port);
    // The string read back need not equal the entry: fonts/misc comes back as tcp/:7100.
    QCOMPARE(dialog.fontServer(), QStringLiteral("tcp/%1:%2").arg(host, port));
}

void TestFontServerDialog::okayRules_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("host and default port") << "fonts.example.com" << "7100" << true;
    QTest::newRow("lowest port") << "h" << "1" << true;
    QTest::newRow("highest port") << "h" << "65535" << true;
    QTest::newRow("empty host refused") << "" << "7100" << false;
    QTest::newRow("blank host refused") << "   " << "7100" << false;
    QTest::newRow("port zero") << "h" << "0" << false;
    QTest::newRow("port too large") << "h" << "65536" << false;
    QTest::newRow("empty port") << "h" << "" << false;
}

void TestFontServerDialog::okayRules()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, enabled);

    FontServerDialog dialog;
    auto *hostEdit = dialog.findChild<QLineEdit *>("editHostName");
    auto *portEdit = dialog.findChild<QLineEdit *>("editPort");
    // Going through "x" makes an empty host a real change of text; QLineEdit sends no
    // textChanged() when the text stays the same.
    hostEdit->setText(QStringLiteral("x"));
    hostEdit->setText(host);
    portEdit->clear();
    // Typed rather than set, because setText() bypasses a validator and key clicks do not.
    QTest::keyClicks(portEdit, port);
    QCOMPARE(dialog.findChild<QPushButton *>("btnOkay")->isEnabled(), enabled);
}

void TestFontServerDialog::okayStartsDisabled()
{
    FontServerDialog dialog;
    dialog.setFontServer(QString());
    QVERIFY(!dialog.findChild<QPushButton *>("btnOkay")->isEnabled());
    QCOMPARE(dialog.fontServer(), QStringLiteral("tcp/:7100"));
    dialog.setFontServer(QStringLiteral("tcp/h:7100"));
    QVERIFY(dialog.findChild<QPushButton *>("btnOkay")->isEnabled());
}

QTEST_MAIN(TestFontServerDialog)
#include "tst_fontserverdialog.moc"
