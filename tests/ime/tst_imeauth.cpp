// Which Xauthority entry ime presents: the stand-in checks and records the name and data
// of ime's setup request; the files are written by xauth.

#include "imerig.h"

#include <QTest>

// Each row has its own rig and its own Xauthority file, so no entry of one row can affect another.
class TestImeAuth : public QObject
{
    Q_OBJECT

private slots:
    void preference_data();
    void preference();
};

namespace {

const QByteArray s_mit = "00112233445566778899aabbccddeeff";
const QByteArray s_halvern = "00ff0a0d20c3a96e756c6c00"; // zero, 0xff, CR LF and UTF-8 bytes
const QByteArray s_xdm = "0102030405060708090a0b0c0d0e0f10";

} // namespace

void TestImeAuth::preference_data()
{
    QTest::addColumn<QList<QByteArrayList>>("entries"); // name, hex data
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("data"); // empty: not compared

    // MIT is added second here and first in the XDM row, and neither place in the list matches the
    // expected choice by being first.
    QTest::newRow("MIT and HALVERN: MIT")
        << QList<QByteArrayList> { { "HALVERN-COOKIE", s_halvern }, { "MIT-MAGIC-COOKIE-1", s_mit } }
        << QByteArray("MIT-MAGIC-COOKIE-1") << s_mit;
    QTest::newRow("HALVERN only: as in the file")
        << QList<QByteArrayList> { { "HALVERN-COOKIE", s_halvern } } << QByteArray("HALVERN-COOKIE")
        << s_halvern;
    // XDM-AUTHORIZATION-1 sends data computed from the key for each connection, so there is no
    // fixed value to expect.
    QTest::newRow("XDM and MIT: XDM")
        << QList<QByteArrayList> { { "MIT-MAGIC-COOKIE-1", s_mit }, { "XDM-AUTHORIZATION-1", s_xdm } }
        << QByteArray("XDM-AUTHORIZATION-1") << QByteArray();
    QTest::newRow("an unknown name only: none")
        << QList<QByteArrayList> { { "OTHER-COOKIE", s_mit } } << QByteArray("") << QByteArray("");
}

void TestImeAuth::preference()
{
    QFETCH(QList<QByteArrayList>, entries);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, data);

    QStringList check { QStringLiteral("--auth-name"), QString::fromLatin1(name) };
    // Empty data has two meanings: with a name, as in the XDM row, it is not checked; without a
    // name, it must really be empty.
    if (!data.isEmpty() || name.isEmpty())
        check << QStringLiteral("--auth-data") << QString::fromLatin1(data);
    ImeRig rig;
    if (!rig.start(check))
        QSKIP(qPrintable(rig.error()));

    const QString file = rig.path(QStringLiteral("Xauthority"));
    for (const QByteArrayList &entry : entries) {
        QProcess xauth;
        xauth.start(QStringLiteral("xauth"),
                    { QStringLiteral("-q"), QStringLiteral("-f"), file, QStringLiteral("add"),
                      rig.standInDisplay(), QString::fromLatin1(entry.at(0)),
                      QString::fromLatin1(entry.at(1)) });
        QVERIFY(xauth.waitForFinished(10000));
        QCOMPARE(xauth.exitCode(), 0);
    }
    QProcessEnvironment env;
    // Adds to the rig's environment, from which XAUTHORITY was removed.
    env.insert(QStringLiteral("XAUTHORITY"), file);
    rig.startIme({}, env);

    // Accepted: ime went on to ask for the extension.
    const QByteArray setup = rig.waitForLog("setup ");
    QVERIFY2(!rig.waitForLog("QueryExtension WinIME").isEmpty(), setup.constData());
    // The blank after the name makes the match exact; for the empty name it demands "auth-name= ",
    // that is, no name at all.
    QVERIFY2(setup.contains(" auth-name=" + name + ' '), setup.constData());
    if (!data.isEmpty() || name.isEmpty())
        QVERIFY2(setup.endsWith(" auth-data=" + data), setup.constData());
}

// The guiless main makes a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestImeAuth)
#include "tst_imeauth.moc"
