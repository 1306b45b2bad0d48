// A real xterm as the XIM client: the committed text reaches the program on its tty.

#include "imerig.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

class TestImeXterm : public QObject
{
    Q_OBJECT

private slots:
    void committedTextReachesTheTty();
};

void TestImeXterm::committedTextReachesTheTty()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        QSKIP("xterm is not installed");
    ImeRig rig;
    if (!rig.start())
        QSKIP(qPrintable(rig.error()));
    rig.startIme();
    QVERIFY2(rig.waitForImServer(), qPrintable(rig.error()));

    const QByteArray text = QStringLiteral("日本語 ok").toUtf8();
    const QString out = rig.path(QStringLiteral("typed"));
    // The shell takes the bytes as they come (no line end needed) and writes them down.
    const QString script = QStringLiteral("stty -icanon -echo min 1; head -c %1 > %2.part && mv %2.part %2")
                               .arg(text.size())
                               .arg(out);
    QProcess xterm;
    QProcessEnvironment env = rig.environment();
    env.insert(QStringLiteral("DISPLAY"), rig.xvfbDisplay());
    env.remove(QStringLiteral("XMODIFIERS"));
    xterm.setProcessEnvironment(env);
    xterm.start(QStringLiteral("xterm"),
                { QStringLiteral("-xrm"), QStringLiteral("*inputMethod: XIME"),
                  QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), script });
    QVERIFY(xterm.waitForStarted(10000));

    const QByteArray created = rig.waitForLog("CreateContext");
    QVERIFY2(!created.isEmpty(), "xterm did not create an input context");
    const QByteArray context = created.mid(created.indexOf("context=") + 8).split(' ').value(0);
    // The shell must be reading before the text comes.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out + QStringLiteral(".part")), 20000);
    QCOMPARE(rig.command("commit " + context + ' ' + text), QByteArray("ok"));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
    QFile typed(out);
    QVERIFY(typed.open(QIODevice::ReadOnly));
    QCOMPARE(typed.readAll(), text);
}

QTEST_GUILESS_MAIN(TestImeXterm)
#include "tst_imexterm.moc"
