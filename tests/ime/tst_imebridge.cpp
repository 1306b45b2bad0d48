// ime end to end: an Xlib client of our own in front of ime, ime in front of the WinIME
// stand-in; what the stand-in records and what the client receives.

#include "imerig.h"

#include <QTest>

// Each test row builds a fresh rig, so the first CreateContext in the log belongs to that row's
// client. Only the Japanese locale is shared; it is built once, before the first test.
class TestImeBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placement_data();
    void placement();
    void keyPressComesBackKeyReleaseDoesNot();
    void commitFollowsTheLocale_data();
    void commitFollowsTheLocale();
    void textThatDoesNotConvertIsDropped_data();
    void textThatDoesNotConvertIsDropped();

private:
    QByteArray contextOf(const QByteArray &createLine) const;
    QByteArrayList commitsAfter(ImeRig &rig, XimClient &client, const QByteArray &text);
    // Empty if the locale could not be built. Otherwise it is the path of m_locales, whose folder
    // lasts as long as this object.
    QString m_locpath;
    QTemporaryDir m_locales;
};

// Takes the value up to the next blank or the end of the line: "CreateContext context=0x5
// length=2" gives "0x5". Without the field the result is empty.
QByteArray TestImeBridge::contextOf(const QByteArray &createLine) const
{
    const qsizetype at = createLine.indexOf("context=");
    return at < 0 ? QByteArray() : createLine.mid(at + 8).split(' ').value(0);
}

// Commits text to the client's context and returns the commits the client received. ime
// handles its events in order, so once keys sent afterwards are back, the commit had its turn.
QByteArrayList TestImeBridge::commitsAfter(ImeRig &rig, XimClient &client, const QByteArray &text)
{
    const QByteArray context = contextOf(rig.waitForLog("CreateContext"));
    if (rig.command("commit " + context + ' ' + text) != "ok"
        || rig.waitForLog("GetCompositionString context=" + context).isEmpty())
        return { "no commit sent" };
    client.process().write("keys\n");
    if (client.waitForLine("keypress 39").isEmpty())
        return { "no keys back" };
    QByteArrayList commits;
    // Lines are stored in the order they arrive, so a commit sent on before the last key is
    // already in the list.
    for (const QByteArray &line : client.lines()) {
        if (line.startsWith("commit "))
            commits.append(line);
    }
    return commits;
}

void TestImeBridge::initTestCase()
{
    // A Japanese locale of our own (Debian installs none by default) for the LCID rows.
    QProcess localedef;
    // The output name contains a slash, so localedef writes into that folder instead of the
    // system's locale archive. The last part of the path is the locale's name, which is how it is
    // found under LOCPATH.
    localedef.start(QStringLiteral("localedef"),
                    { QStringLiteral("-i"), QStringLiteral("ja_JP"), QStringLiteral("-f"),
                      QStringLiteral("UTF-8"), m_locales.filePath(QStringLiteral("ja_JP.UTF-8")) });
    // A failure here is not an error of the test; only the row that needs Japanese is skipped.
    if (localedef.waitForFinished(60000) && localedef.exitCode() == 0)
        m_locpath = m_locales.path();
}

void TestImeBridge::placement_data()
{
    QTest::addColumn<QStringList>("clientArguments");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("PreeditNothing: default position")
        << QStringList { QStringLiteral("nothing") }
        << QByteArray("mode=0 x=0 y=0 width=0 height=0");
    QTest::newRow("spot location: a point")
        << QStringList { QStringLiteral("position"), QStringLiteral("--spot"), QStringLiteral("100,200") }
        << QByteArray("mode=2 x=100 y=200 width=0 height=0");
    // Coordinates are signed: -5 taken as an unsigned 16-bit number would be logged as 65531.
    QTest::newRow("negative spot location")
        << QStringList { QStringLiteral("position"), QStringLiteral("--spot"), QStringLiteral("-5,-7") }
        << QByteArray("mode=2 x=-5 y=-7 width=0 height=0");
    // The five styles offered.
    QTest::newRow("0x408 PreeditNothing|StatusNothing") << QStringList { QStringLiteral("0x408") }
                                                        << QByteArray("mode=0 x=0 y=0 width=0 height=0");
    // The last hex digit decides the expected placement: 8 is PreeditNothing and gives mode 0, 4
    // is PreeditPosition and gives mode 2 at the spot. The status part changes nothing in the
    // result.
    QTest::newRow("0x808 PreeditNothing|StatusNone") << QStringList { QStringLiteral("0x808") }
                                                     << QByteArray("mode=0 x=0 y=0 width=0 height=0");
    QTest::newRow("0x104 PreeditPosition|StatusArea")
        << QStringList { QStringLiteral("0x104"), QStringLiteral("--spot"), QStringLiteral("3,4") }
        << QByteArray("mode=2 x=3 y=4 width=0 height=0");
    QTest::newRow("0x404 PreeditPosition|StatusNothing")
        << QStringList { QStringLiteral("0x404"), QStringLiteral("--spot"), QStringLiteral("5,6") }
        << QByteArray("mode=2 x=5 y=6 width=0 height=0");
    QTest::newRow("0x804 PreeditPosition|StatusNone")
        << QStringList { QStringLiteral("0x804"), QStringLiteral("--spot"), QStringLiteral("7,8") }
        << QByteArray("mode=2 x=7 y=8 width=0 height=0");
    // The client argument is "position" as in the spot rows, but a given area leads to mode 1,
    // with width and height filled in.
    QTest::newRow("area: a rectangle")
        << QStringList { QStringLiteral("position"), QStringLiteral("--area"), QStringLiteral("10,20,300,40") }
        << QByteArray("mode=1 x=10 y=20 width=300 height=40");
}

void TestImeBridge::placement()
{
    QFETCH(QStringList, clientArguments);
    QFETCH(QByteArray, expected);

    ImeRig rig;
    if (!rig.start())
        QSKIP(qPrintable(rig.error()));
    rig.startIme();
    // The client must not start earlier: Xlib opens an input method only if its server is already
    // announced.
    QVERIFY2(rig.waitForImServer(), qPrintable(rig.error()));

    XimClient client(rig, clientArguments);
    QVERIFY(!client.waitForLine("ready").isEmpty());

    const QByteArray created = rig.waitForLog("CreateContext");
    const QByteArray context = contextOf(created);
    // The value 0x0 counts as no context, and later log searches would be meaningless with it.
    QVERIFY2(!context.isEmpty() && context != "0x0", created.constData());
    QVERIFY(created.endsWith("length=2"));
    // The expected values are part of the search, so other placements logged for the same context
    // do not fail the row.
    const QByteArray placed =
        rig.waitForLog("SetCompositionWindow context=" + context, expected + " length=5");
    QVERIFY2(!placed.isEmpty(), rig.log().join('\n').constData());
    const QByteArray focused = rig.waitForLog("SetFocus context=" + context);
    // Focus must name a real window; the blank after 0x0 ends the number in the search.
    QVERIFY2(!focused.isEmpty() && !focused.contains("window=0x0 "), focused.constData());

    // A start of composition changes nothing for the client (the kit needs trigger keys to
    // start a preedit); the text then arrives byte for byte, blanks included.
    QCOMPARE(rig.command("start " + context), QByteArray("ok"));
    const QByteArray text = QStringLiteral("日本語の テキスト ok").toUtf8();
    QCOMPARE(rig.command("commit " + context + ' ' + text), QByteArray("ok"));
    const QByteArray committed = client.waitForLine("commit ");
    // The client prints the text in hex, so blanks and bytes outside ASCII can be compared
    // exactly; "ok" appears as 6f6b.
    QCOMPARE(committed, "commit " + text.toHex());
    QVERIFY(!rig.waitForLog("GetCompositionString context=" + context).isEmpty());
}

void TestImeBridge::keyPressComesBackKeyReleaseDoesNot()
{
    ImeRig rig;
    if (!rig.start())
        QSKIP(qPrintable(rig.error()));
    rig.startIme();
    QVERIFY2(rig.waitForImServer(), qPrintable(rig.error()));
    XimClient client(rig, { QStringLiteral("nothing") });
    QVERIFY(!client.waitForLine("ready").isEmpty());

    client.process().write("keys\n");
    // The second press travels behind the release: once it is back, the release had its turn.
    QCOMPARE(client.waitForLine("keypress 39"), QByteArray("keypress 39"));
    // Reading up to keypress 39 has also stored all lines before it, so the first press must be
    // there, and a release sent back in between would be too.
    QVERIFY(client.lines().contains("keypress 38"));
    for (const QByteArray &line : client.lines())
        QVERIFY2(!line.startsWith("keyrelease"), line.constData());
}

void TestImeBridge::commitFollowsTheLocale_data()
{
    QTest::addColumn<QString>("lcid");
    QTest::addColumn<bool>("needsJapanese");
    QTest::addColumn<bool>("committed");

    // An empty lcid leaves the variable unset, which differs from the last row, where it is set to
    // something that is not a number.
    QTest::newRow("no LCID: the environment's locale") << QString() << false << true;
    QTest::newRow("0x0411: ja, found as ja_JP.UTF-8") << QStringLiteral("0x0411") << true << true;
    // In the rows from here on no usable locale results, and the text must be dropped rather than
    // committed in some other locale.
    QTest::newRow("0x0009: no row") << QStringLiteral("0x0009") << false << false;
    QTest::newRow("0x0457: a row without a name") << QStringLiteral("0x0457") << false << false;
    QTest::newRow("0x0409: en_US, not installed") << QStringLiteral("0x0409") << false << false;
    QTest::newRow("not a number") << QStringLiteral("ja") << false << false;
}

void TestImeBridge::textThatDoesNotConvertIsDropped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("committed");
    QTest::newRow("valid UTF-8") << QByteArray("ok \xc3\xa9") << true;
    // The byte 0xff does not occur in UTF-8; the valid text on both sides of it must not get
    // through either.
    QTest::newRow("a byte that is no UTF-8") << QByteArray("ok \xff ok") << false;
    // e6 97 are the first two of the three bytes of a character such as 日 (e6 97 a5).
    QTest::newRow("a truncated sequence") << QByteArray("ok \xe6\x97") << false;
}

void TestImeBridge::textThatDoesNotConvertIsDropped()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, committed);
    ImeRig rig;
    if (!rig.start())
        QSKIP(qPrintable(rig.error()));
    rig.startIme();
    QVERIFY2(rig.waitForImServer(), qPrintable(rig.error()));
    XimClient client(rig, { QStringLiteral("nothing") });
    QVERIFY(!client.waitForLine("ready").isEmpty());
    // Dropped means no commit line at all, not an empty or shortened one.
    QCOMPARE(commitsAfter(rig, client, text),
             committed ? QByteArrayList { "commit " + text.toHex() } : QByteArrayList {});
}

void TestImeBridge::commitFollowsTheLocale()
{
    QFETCH(QString, lcid);
    QFETCH(bool, needsJapanese);
    QFETCH(bool, committed);
    if (needsJapanese && m_locpath.isEmpty())
        QSKIP("localedef could not build ja_JP.UTF-8");

    ImeRig rig;
    if (!rig.start())
        QSKIP(qPrintable(rig.error()));
    QProcessEnvironment extra;
    if (!lcid.isEmpty())
        extra.insert(QStringLiteral("CORVANE_IME_LCID"), lcid);
    // The client runs where ime runs: a Japanese user's session.
    QProcessEnvironment clientEnvironment;
    // Both processes need the folder, as the locale is not in the system's own place.
    if (!m_locpath.isEmpty()) {
        extra.insert(QStringLiteral("LOCPATH"), m_locpath);
        clientEnvironment.insert(QStringLiteral("LOCPATH"), m_locpath);
    }
    // Only the client is given the Japanese locale by LC_ALL. ime keeps C.UTF-8 from the rig and
    // has to reach Japanese through the LCID alone.
    if (needsJapanese)
        clientEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ja_JP.UTF-8"));
    rig.startIme({}, extra);
    QVERIFY2(rig.waitForImServer(), qPrintable(rig.error()));
    XimClient client(rig, { QStringLiteral("nothing") }, clientEnvironment);
    QVERIFY(!client.waitForLine("ready").isEmpty());

    const QByteArray text = QStringLiteral("かな").toUtf8();
    // For a committed row the client must print "commit e3818be381aa", three bytes for each of the
    // two characters.
    QCOMPARE(commitsAfter(rig, client, text),
             committed ? QByteArrayList { "commit " + text.toHex() } : QByteArrayList {});
    // ime is stopped first so that its standard error is complete. The warning must be there
    // exactly when the text was dropped, so a silent loss fails, and so does a warning about text
    // that arrived.
    const QByteArray warnings = rig.stopIme();
    QCOMPARE(warnings.contains("composed text is not committed"), !committed);
}

QTEST_GUILESS_MAIN(TestImeBridge)
#include "tst_imebridge.moc"
