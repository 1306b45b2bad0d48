#include "platform/handover.h"

#include "common/systemerror.h"
#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Hand-overs go to real listeners: the X server's double and socat, which knows
// nothing of our code and so judges the bytes on the wire.
class TestHandOver : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::vector<std::unique_ptr<QProcess>> m_processes;

    QString logPath() const { return m_runtime->filePath(QStringLiteral("fake.log")); }
    static QString fakeCorvane() { return QStringLiteral(CORVANE_TEST_BIN_DIR "/fake-corvane"); }

    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QProcess *start(const QString &program, const QStringList &arguments)
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess *process = m_processes.back().get();
        process->start(program, arguments);
        return process;
    }

    QProcess *startFake(const QStringList &arguments)
    {
        return start(
            fakeCorvane(), QStringList { "--log", logPath(), "--lifetime", "60000" } + arguments);
    }

    // The message built here from the wire format's description, not by our encoder.
    static QByteArray expectedMessage(const QString &text)
    {
        QByteArray bytes("\x01\x04\x00\x00", 4);
        for (QChar c : text) {
            bytes.append(char(c.unicode() & 0xff));
            bytes.append(char(c.unicode() >> 8));
        }
        bytes.append(QByteArray(524 - bytes.size(), '\0'));
        return bytes;
    }

    static QString longText(int units)
    {
        QString text = QStringLiteral("/");
        while (text.size() < units)
            text.append(QChar(char16_t(u'a' + text.size() % 26)));
        return text;
    }

    // socat's arguments to take one connection at the window's socket; -d -d makes it say
    // when it listens.
    static QStringList socatListening(const QString &className)
    {
        return { "-d", "-d", "-u", QStringLiteral("UNIX-LISTEN:") + handOverSocketPath(className),
            "STDOUT" };
    }

    // The socket file appears at bind, a moment before socat listens; a connection in
    // between is refused. Probing would take socat's only connection, so wait for its word.
    static bool waitUntilListening(QProcess *socat)
    {
        QByteArray said;
        return QTest::qWaitFor(
            [&] {
                said += socat->readAllStandardError();
                return said.contains(" listening on ");
            },
            10000);
    }

private slots:
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    }

    void cleanup()
    {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_processes.clear();
        m_runtime.reset();
        qunsetenv("XDG_CACHE_HOME");
    }

    void socketPaths()
    {
        QCOMPARE(handOverSocketPath(QLatin1String(XServerWindowClass)),
            m_runtime->path() + QStringLiteral("/corvane/Corvane 2012"));
        QCOMPARE(QLatin1String(XServerTabbedWindowClass), QLatin1String("Corvane 2012-Tabbed"));
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_runtime->filePath(QStringLiteral("cache"))));
        QCOMPARE(handOverFolder(), PrivateFolder::defaultPath() + QStringLiteral("/corvane"));
        QVERIFY(handOverFolder().startsWith(m_runtime->path()));
        qputenv("XDG_RUNTIME_DIR", "relative/run");
        QCOMPARE(handOverFolder(), PrivateFolder::defaultPath() + QStringLiteral("/corvane"));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("text");
        for (const QString receiver : { "fake-corvane", "socat" }) {
            const auto row = [&](const char *name, const QString &text) {
                QTest::newRow(qPrintable(receiver + QLatin1Char('/') + QLatin1String(name)))
                    << receiver << text;
            };
            row("plain path", QStringLiteral("/home/u/Sessions/host a.cvne"));
            row("empty", QString());
            row("non-latin and surrogates", QStringLiteral("/d/\u00fcber/\u4e2d\U0001F600.cvne"));
            row("259 units", longText(259));
        }
    }

    void layout()
    {
        QFETCH(QString, receiver);
        QFETCH(QString, text);
        const QString className = QLatin1String(XServerWindowClass);
        QProcess *listener = nullptr;
        if (receiver == "socat") {
            if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
                QSKIP("socat is not installed");
            QVERIFY(QDir().mkpath(handOverFolder()));
            listener = start(QStringLiteral("socat"), socatListening(className));
        } else {
            listener = startFake({ "--listen", className, "--exit-after", "1" });
        }
        WindowHandle window;
        if (receiver == "socat") {
            // socat serves one connection: looking for the window would take it.
            window.socketPath = handOverSocketPath(className);
            QVERIFY(waitUntilListening(listener));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!(window = findWindow(className)).isNull(), 10000);
            QVERIFY(findWindow(QLatin1String(XServerTabbedWindowClass)).isNull());
        }

        sendStringToWindow(text, window);
        QVERIFY(listener->waitForFinished(10000));
        if (receiver == "socat") {
            QCOMPARE(listener->readAllStandardOutput(), expectedMessage(text));
        } else {
            QCOMPARE(logLines().value(1),
                QStringLiteral("block %1 bytes=524 path=%2").arg(className, text));
        }
    }

    void encoderMatchesDescription()
    {
        const QString text = longText(259);
        QCOMPARE(handOverMessage(text), expectedMessage(text));
        QCOMPARE(handOverMessage(text).mid(4 + 518), QByteArray(2, '\0'));
    }

    void tooLongIsRefused_data()
    {
        QTest::addColumn<int>("units");
        QTest::newRow("260 units") << 260;
        QTest::newRow("300 units") << 300;
    }

    void tooLongIsRefused()
    {
        QFETCH(int, units);
        const QString className = QLatin1String(XServerTabbedWindowClass);
        QProcess *fake = startFake({ "--listen", className, "--exit-after", "1" });
        QTRY_VERIFY_WITH_TIMEOUT(!findWindow(className).isNull(), 10000);
        try {
            sendStringToWindow(longText(units), findWindow(className));
            QFAIL("a path that does not fit was handed over");
        } catch (const SystemError &error) {
            QCOMPARE(QByteArray(error.message), QByteArray("path too long"));
        }
        // The receiver saw nothing of it: the next message is its first.
        sendStringToWindow(QStringLiteral("/next"), findWindow(className));
        QVERIFY(fake->waitForFinished(10000));
        QCOMPARE(logLines(),
            QStringList({ QStringLiteral("listening ") + className,
                QStringLiteral("block %1 bytes=524 path=/next").arg(className) }));
    }

    void notFound()
    {
        for (const char *name : { XServerWindowClass, XServerTabbedWindowClass })
            QVERIFY(findWindow(QLatin1String(name)).isNull());

        // A socket file left by a dead server is not a window.
        QVERIFY(QDir().mkpath(handOverFolder()));
        const QByteArray path
            = QFile::encodeName(handOverSocketPath(QLatin1String(XServerWindowClass)));
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        close(fd);
        QVERIFY(QFile::exists(QFile::decodeName(path)));
        QVERIFY(findWindow(QLatin1String(XServerWindowClass)).isNull());

        // Handing over to it anyway fails as a vanished window does.
        try {
            sendStringToWindow(QStringLiteral("/x"), WindowHandle { QFile::decodeName(path) });
            QFAIL("handed over to nobody");
        } catch (const SystemError &error) {
            QCOMPARE(
                QByteArray(error.message), QByteArray("Failed to get a handle to the process"));
        }
    }

    void bothNamesAndDelay()
    {
        startFake({ "--listen", "both", "--delay", "200", "--exit-after", "2" });
        QTRY_VERIFY_WITH_TIMEOUT(
            !findWindow(QLatin1String(XServerTabbedWindowClass)).isNull(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!findWindow(QLatin1String(XServerWindowClass)).isNull(), 10000);
        sendStringToWindow(QStringLiteral("/one"), findWindow(QLatin1String(XServerWindowClass)));
        sendStringToWindow(
            QStringLiteral("/two"), findWindow(QLatin1String(XServerTabbedWindowClass)));
        QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 4, 10000);
        QVERIFY(logLines().contains(QStringLiteral("block Corvane 2012 bytes=524 path=/one")));
        QVERIFY(
            logLines().contains(QStringLiteral("block Corvane 2012-Tabbed bytes=524 path=/two")));
    }

    void withoutRuntimeFolder()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_runtime->filePath(QStringLiteral("cache"))));
        const QString className = QLatin1String(XServerWindowClass);
        QProcess *fake = startFake({ "--listen", className, "--exit-after", "1" });
        QTRY_VERIFY_WITH_TIMEOUT(!findWindow(className).isNull(), 10000);
        QVERIFY(findWindow(className).socketPath.startsWith(
            PrivateFolder::defaultPath() + "/corvane/"));
        sendStringToWindow(QStringLiteral("/p"), findWindow(className));
        QVERIFY(fake->waitForFinished(10000));
        QCOMPARE(logLines().value(1), QStringLiteral("block Corvane 2012 bytes=524 path=/p"));
    }

    void startedAsNew_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("start only") << QStringList() << QStringList { "new /s/a b.cvne" };
        QTest::newRow("start and listen")
            << QStringList { "--listen", "Corvane 2012", "--exit-after", "0", "--lifetime", "0" }
            << QStringList { "new /s/a b.cvne", "listening Corvane 2012" };
    }

    void startedAsNew()
    {
        QFETCH(QStringList, extra);
        QFETCH(QStringList, expected);
        QProcess *fake = startFake(QStringList { "--new", "/s/a b.cvne" } + extra);
        QVERIFY(fake->waitForFinished(10000));
        QCOMPARE(fake->exitCode(), 0);
        QCOMPARE(logLines(), expected);
    }

    // The listener of another user gets nothing: the sender checks who listens.
    void otherUsersListenerRefused()
    {
        if (geteuid() != 0)
            QSKIP("needs root to run a listener as another user");
        if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            QSKIP("runuser or socat is missing");
        const passwd *nobody = getpwnam("nobody");
        QVERIFY(nobody);
        QCOMPARE(chmod(QFile::encodeName(m_runtime->path()).constData(), 0755), 0);
        const QByteArray folder = QFile::encodeName(handOverFolder());
        QCOMPARE(mkdir(folder.constData(), 0700), 0);
        QCOMPARE(chown(folder.constData(), nobody->pw_uid, nobody->pw_gid), 0);

        const QString className = QLatin1String(XServerWindowClass);
        QProcess *listener = start(QStringLiteral("runuser"),
            QStringList { "-u", "nobody", "--", "socat" } + socatListening(className));
        const QString path = handOverSocketPath(className);
        QVERIFY(waitUntilListening(listener));
        QVERIFY(findWindow(className).isNull()); // not ours, so no window
        try {
            sendStringToWindow(QStringLiteral("/secret/path.cvne"), WindowHandle { path });
            QFAIL("handed over to another user's listener");
        } catch (const SystemError &error) {
            QCOMPARE(
                QByteArray(error.message), QByteArray("Failed to get a handle to the process"));
        }
        QVERIFY(listener->waitForFinished(10000));
        QCOMPARE(listener->readAllStandardOutput(), QByteArray());
    }

    // A socket of the same name in another mount namespace is listed by the kernel for
    // every namespace alike: it is no window of ours.
    void otherNamespaceListenerIgnored()
    {
        if (geteuid() != 0)
            QSKIP("needs root for a private mount namespace");
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            QSKIP("unshare or socat is missing");
        const QString className = QLatin1String(XServerWindowClass);
        QTemporaryDir outside; // the runtime folder is hidden under the other's tmpfs
        QVERIFY(outside.isValid());
        const QString ready = outside.filePath(QStringLiteral("ready"));
        QProcess *listener = start(QStringLiteral("unshare"),
            { "-m", "--propagation", "private", "sh", "-c",
                "mount -t tmpfs tmpfs \"$1\" && mkdir -m 0700 \"$1/corvane\" && "
                ": > \"$3\" && exec socat -u UNIX-LISTEN:\"$2\" STDOUT",
                "sh", m_runtime->path(), handOverSocketPath(className), ready });
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(ready); }, 10000))
            QSKIP("no private mount namespace here");
        QVERIFY(!QFileInfo::exists(handOverSocketPath(className)));
        QVERIFY(findWindow(className).isNull());
        listener->kill();
        listener->waitForFinished(10000);
    }

    // The double, like the X server, drops a sender of another user unread.
    void otherUsersSenderRefused()
    {
        if (geteuid() != 0)
            QSKIP("needs root to send as another user");
        if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            QSKIP("runuser or socat is missing");
        const QString className = QLatin1String(XServerWindowClass);
        QProcess *fake = startFake({ "--listen", className, "--exit-after", "1" });
        QTRY_VERIFY_WITH_TIMEOUT(!findWindow(className).isNull(), 10000);
        // Open the way for the other user; only the uid check is left to stop it.
        for (const QString &path :
            { m_runtime->path(), handOverFolder(), handOverSocketPath(className) })
            QCOMPARE(chmod(QFile::encodeName(path).constData(), 0777), 0);

        QProcess sender;
        sender.start(QStringLiteral("runuser"),
            { "-u", "nobody", "--", "socat", "-u", "STDIN",
                QStringLiteral("UNIX-CONNECT:") + handOverSocketPath(className) });
        QVERIFY(sender.waitForStarted(10000));
        sender.write(expectedMessage(QStringLiteral("/planted")));
        sender.closeWriteChannel();
        QVERIFY(sender.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 2, 10000);
        QCOMPARE(logLines().at(1),
            QStringLiteral("refused %1 uid=%2").arg(className).arg(getpwnam("nobody")->pw_uid));

        sendStringToWindow(QStringLiteral("/own"), findWindow(className));
        QVERIFY(fake->waitForFinished(10000));
        QCOMPARE(
            logLines().value(2), QStringLiteral("block %1 bytes=524 path=/own").arg(className));
    }

    void readMessage_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("text");
        const QByteArray good = expectedMessage(QStringLiteral("/a"));
        QTest::newRow("valid") << good << true << QStringLiteral("/a");
        QTest::newRow("empty path") << expectedMessage(QString()) << true << QString();
        QTest::newRow("259 units") << expectedMessage(longText(259)) << true << longText(259);
        QTest::newRow("truncated") << good.left(523) << false << QString();
        QTest::newRow("oversized") << good + QByteArray(1, '\0') << false << QString();
        QTest::newRow("byte-swapped number")
            << QByteArray("\x00\x00\x04\x01", 4) + good.mid(4) << false << QString();
        QByteArray full = good;
        full.replace(4, 520, QByteArray(520, 'x'));
        QTest::newRow("no zero unit") << full << false << QString();
    }

    void readMessage()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, valid);
        QFETCH(QString, text);
        QString decoded = QStringLiteral("untouched");
        QCOMPARE(readHandOverMessage(message, &decoded), valid);
        QCOMPARE(decoded, valid ? text : QStringLiteral("untouched"));
    }
};

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_handover.moc"
