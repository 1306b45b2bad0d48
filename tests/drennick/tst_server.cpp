#include "desktopfixture.h"
#include "launcher.h"
#include "server.h"
#include "tests/support/scopedmount.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using Drennick::Server;

namespace
{

const QByteArray Ok = "HTTP/1.0 200 Ok\r\nContent-Type: text/plain;\r\n\r\nOk\n";
const QByteArray BadRequest
    = "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain;\r\n\r\nBad Request\n";
const QByteArray Forbidden
    = "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain;\r\n\r\nForbidden\n";
const QByteArray TooLarge = "HTTP/1.0 413 Request Entity Too Large\r\nContent-Type: text/plain;\r\n"
                            "\r\nRequest Entity Too Large\n";
const QByteArray ServerError
    = "HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/plain;\r\n\r\n";
const QByteArray NotImplemented
    = "HTTP/1.0 501 Not Implemented\r\nContent-Type: text/plain;\r\n\r\nNot Implemented\n";
const QByteArray Unavailable
    = "HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/plain;\r\n\r\nService Unavailable\n";
const QByteArray Continue = "HTTP/1.1 100 Continue\r\n\r\n";

const QByteArray Text = "Dear reader,\nthese bytes must arrive as they are: \x00\x01\xff\r\n.\n";
constexpr qint64 Limit = 1024 * 1024;

QByteArray head(const QByteArray &target, qint64 length, const QByteArray &more = QByteArray())
{
    return "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
        + QByteArray::number(length) + "\r\n" + more + "\r\n";
}

QByteArray put(
    const QByteArray &target, const QByteArray &body, const QByteArray &more = QByteArray())
{
    return head(target, body.size(), more) + body;
}

QByteArray target(const QByteArray &name, const QByteArray &verb = "open")
{
    return "/helper?name=" + name + "&verb=" + verb;
}

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

private:
    // Sends the chunks one by one, checking that no reply comes before the last, and
    // returns everything received until the server closes. With keepOpen false the
    // client closes its side after sending instead of waiting.
    QByteArray exchange(const QList<QByteArray> &chunks, bool waitForClose = true)
    {
        QTcpSocket client;
        QByteArray received;
        connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
        client.connectToHost(QHostAddress::LocalHost, m_server->port());
        if (!client.waitForConnected(5000))
            return "not connected";
        for (int i = 0; i < chunks.size(); ++i) {
            client.write(chunks.at(i));
            client.flush();
            if (i + 1 < chunks.size()) {
                QTest::qWait(30);
                if (!received.isEmpty())
                    return "early reply: " + received;
            }
        }
        if (!waitForClose) {
            client.disconnectFromHost();
            return received;
        }
        if (!QTest::qWaitFor(
                [&] { return client.state() == QAbstractSocket::UnconnectedState; }, 20000))
            return "not closed: " + received;
        return received + client.readAll();
    }

    QStringList logged(int level) const
    {
        QStringList texts;
        for (const QList<QVariant> &arguments : *m_log) {
            if (arguments.at(0).toInt() == level)
                texts.append(arguments.at(1).toString());
        }
        return texts;
    }

    QString uploadsFolder() const
    {
        return m_desktop->path(QStringLiteral("cache/corvane/Drennick"));
    }

    std::unique_ptr<DesktopFixture> m_desktop;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<QSignalSpy> m_log;

private slots:
    void initTestCase()
    {
        m_desktop = std::make_unique<DesktopFixture>();
        QVERIFY2(m_desktop->problem().isEmpty(), qPrintable(m_desktop->problem()));
        m_desktop->apply();
    }

    void init()
    {
        m_server = std::make_unique<Server>();
        m_server->setMaximumContentLength(Limit);
        m_log = std::make_unique<QSignalSpy>(m_server.get(), &Server::log);
        QString error;
        QVERIFY2(m_server->start(0, &error), qPrintable(error));
        QCOMPARE(logged(1),
            QStringList { QStringLiteral("Server listening on port %1").arg(m_server->port()) });
    }

    void cleanup()
    {
        m_server.reset();
        m_desktop->clearRecords();
        QDir(uploadsFolder()).removeRecursively();
        qunsetenv("FAKE_LP_EXIT");
        qunsetenv("FAKE_LP_SLEEP");
    }

    void cleanupTestCase() { m_desktop.reset(); }

    void uploads_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("verb");

        QTest::newRow("open") << put(target("letter.txt"), Text) << "letter.txt" << Text << "open";
        QTest::newRow("print") << put(target("letter.txt", "print"), Text) << "letter.txt" << Text
                               << "print";
        QTest::newRow("UTF-8 name with blanks and dots")
            << put(target("caf%C3%A9%20menu.v2.txt"), Text) << QString::fromUtf8("café menu.v2.txt")
            << Text << "open";
        QTest::newRow("name starting with a dash")
            << put(target("-n.txt", "print"), Text) << "-n.txt" << Text << "print";
        QTest::newRow("first name item counts")
            << put("/helper?name=first.txt&name=second.txt&verb=open", Text) << "first.txt" << Text
            << "open";
        QTest::newRow("bytes beyond Content-Length ignored")
            << head(target("cut.txt"), 5) + "12345and more"
            << "cut.txt" << QByteArray("12345") << "open";
        QTest::newRow("one byte") << put(target("one.txt", "print"), "x") << "one.txt"
                                  << QByteArray("x") << "print";
        QTest::newRow("no Host, HTTP/1.0")
            << "PUT " + target("a.txt") + " HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"
            << "a.txt" << QByteArray("abc") << "open";
        QTest::newRow("Host localhost with port, any case")
            << "PUT " + target("a.txt")
                + " HTTP/1.1\r\nHOST: LocalHost:PORT\r\nContent-Length: 3\r\n\r\nabc"
            << "a.txt" << QByteArray("abc") << "open";
        QTest::newRow("folded header line, names in any case")
            << "PUT " + target("a.txt")
                + " HTTP/1.1\r\nhost: 127.0.0.1\r\nX-Note: one\r\n two\r\n"
                  "content-length: 3\r\n\r\nabc"
            << "a.txt" << QByteArray("abc") << "open";
        QByteArray big(Limit, 'z');
        QTest::newRow("exactly the limit")
            << put(target("big.txt", "print"), big) << "big.txt" << big << "print";
    }

    void uploads()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, verb);
        request.replace("PORT", QByteArray::number(m_server->port()));

        QCOMPARE(exchange({ request }), Ok);
        const QStringList stored = m_desktop->storedFiles();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(QFileInfo(stored.first()).fileName(), name);
        QCOMPARE(DesktopFixture::fileContent(stored.first()), content);
        QCOMPARE(QFileInfo(stored.first()).permissions() & 0x7777,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser);
        if (verb == QLatin1String("open")) {
            QTRY_COMPARE_WITH_TIMEOUT(
                DesktopFixture::recorded(m_desktop->openRecord()), stored, 20000);
            QCOMPARE(DesktopFixture::recorded(m_desktop->lpRecord()), QStringList());
        } else {
            QCOMPARE(DesktopFixture::recorded(m_desktop->lpRecord()),
                QStringList({ QStringLiteral("--"), stored.first() }));
            QCOMPARE(DesktopFixture::recorded(m_desktop->openRecord()), QStringList());
        }
        QVERIFY(logged(1).size() == 1); // only the start: no failure logged
        QTRY_VERIFY(logged(3).contains(QStringLiteral("A connection has closed")));
    }

    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("log");

        const QString malformed = QStringLiteral("Got a malformed request");
        const QString forbidden = QStringLiteral("Got a forbidden request");
        const QString otherHost = QStringLiteral("Got a request for another host");
        const QByteArray ok = target("a.txt");

        QTest::newRow("LF-only line ends")
            << QByteArray("PUT " + ok + " HTTP/1.1\nContent-Length: 3\n\nabc") << BadRequest
            << malformed;
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << BadRequest << malformed;
        QTest::newRow("head too large")
            << head(ok, 3, "X-Pad: " + QByteArray(Server::MaxHeadSize, 'p') + "\r\n") + "abc"
            << BadRequest << malformed;
        QTest::newRow("no Content-Length")
            << QByteArray("PUT " + ok + " HTTP/1.1\r\nHost: localhost\r\n\r\nabc") << BadRequest
            << malformed;
        QTest::newRow("Content-Length 0") << head(ok, 0) << BadRequest << malformed;
        QTest::newRow("negative Content-Length")
            << QByteArray("PUT " + ok + " HTTP/1.1\r\nContent-Length: -3\r\n\r\nabc") << BadRequest
            << malformed;
        QTest::newRow("Content-Length not a number")
            << QByteArray("PUT " + ok + " HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc") << BadRequest
            << malformed;
        QTest::newRow("Content-Length beyond 64 bits") << QByteArray(
            "PUT " + ok + " HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\nabc")
                                                       << BadRequest << malformed;
        QTest::newRow("Content-Length twice")
            << head(ok, 3, "Content-Length: 3\r\n") + "abc" << BadRequest << malformed;
        QTest::newRow("Transfer-Encoding")
            << head(ok, 3, "Transfer-Encoding: chunked\r\n") + "abc" << BadRequest << malformed;
        QTest::newRow("over the limit")
            << head(ok, Limit + 1) << TooLarge << QStringLiteral("Got a request that is too large");
        QTest::newRow("huge") << head(ok, qint64(1) << 62) << TooLarge
                              << QStringLiteral("Got a request that is too large");

        QTest::newRow("GET") << QByteArray("GET " + ok + " HTTP/1.1\r\n\r\n") << NotImplemented
                             << QStringLiteral("Got an unimplemented request");
        QTest::newRow("put in lower case")
            << QByteArray("put " + ok + " HTTP/1.1\r\nContent-Length: 1\r\n\r\nx") << NotImplemented
            << QStringLiteral("Got an unimplemented request");
        QTest::newRow("POST") << QByteArray(
            "POST " + ok + " HTTP/1.1\r\nContent-Length: 1\r\n\r\nx")
                              << NotImplemented << QStringLiteral("Got an unimplemented request");

        const auto forbiddenRow = [&](const char *row, const QByteArray &target) {
            QTest::newRow(row) << put(target, "abc") << Forbidden << forbidden;
        };
        forbiddenRow("name ..", target(".."));
        forbiddenRow("name .", target("."));
        forbiddenRow("name a/b", target("a/b"));
        forbiddenRow("name with %2F", target("a%2Fb"));
        forbiddenRow("name with %2f, traversal", target("..%2f..%2fetc%2fpasswd"));
        forbiddenRow("name with a backslash", target("a\\b"));
        forbiddenRow("name with %5C", target("a%5Cb"));
        forbiddenRow("name with %00", target("a.txt%00.sh"));
        forbiddenRow("empty name", target(""));
        forbiddenRow("no name", "/helper?verb=open");
        forbiddenRow("bad escape in the query", target("a%zz.txt"));
        forbiddenRow("path with a further /", "/helper/?name=a.txt&verb=open");
        forbiddenRow("path in other case", "/Helper?name=a.txt&verb=open");
        forbiddenRow("other path", "/upload?name=a.txt&verb=open");
        forbiddenRow("path naming a host", "//evil.example/helper?name=a.txt&verb=open");
        forbiddenRow("absolute form", "http://127.0.0.1:17001/helper?name=a.txt&verb=open");
        forbiddenRow("verb Open", target("a.txt", "Open"));
        forbiddenRow("verb edit", target("a.txt", "edit"));
        forbiddenRow("no verb", "/helper?name=a.txt");
        forbiddenRow("shell script by name", target("run.sh"));
        forbiddenRow("desktop launcher by name", target("app.desktop"));
        forbiddenRow("Windows program by name", target("setup.exe"));
        forbiddenRow("Python by name", target("tool.py"));
        QTest::newRow("shell script by content")
            << put(target("notes"), "#!/bin/sh\necho hi\n") << Forbidden << forbidden;
        QFile program(QStringLiteral("/bin/true"));
        QVERIFY(program.open(QIODevice::ReadOnly));
        QTest::newRow("program named as text")
            << put(target("readme.txt"), program.readAll()) << Forbidden << forbidden;

        const auto hostRow = [&](const char *row, const QByteArray &host) {
            QTest::newRow(row) << QByteArray(
                "PUT " + ok + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 3\r\n\r\nabc")
                               << Forbidden << otherHost;
        };
        hostRow("Host of another name", "evil.example");
        hostRow("Host of another name, our port", "evil.example:PORT");
        hostRow("Host with another port", "127.0.0.1:1");
        hostRow("Host of a name ending in localhost", "evil.localhost");
        hostRow("Host empty", "");
        QTest::newRow("Host twice") << QByteArray("PUT " + ok
            + " HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n"
              "Content-Length: 3\r\n\r\nabc")
                                    << Forbidden << otherHost;
    }

    // Each refused request gets its exact reply and leaves nothing: no file, no folder,
    // no verb.
    void badRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, log);
        request.replace("PORT", QByteArray::number(m_server->port()));

        QCOMPARE(exchange({ request }), reply);
        QCOMPARE(logged(1).mid(1), QStringList { log });
        QCOMPARE(m_desktop->uploadEntries(), 0);
        QCOMPARE(DesktopFixture::recorded(m_desktop->openRecord()), QStringList());
        QCOMPARE(DesktopFixture::recorded(m_desktop->lpRecord()), QStringList());
    }

    void verbFailures_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("printTimeout");

        QTest::newRow("no association, two extensions")
            << put(target("data.tar.zz9"), QByteArray("\x01\x02\x03\x80\xff\x00\x10", 7))
            << QByteArray()
            << ServerError
                + "There is no application associated with the file name extension tar.zz9\n"
            << QStringLiteral(
                   "There is no application associated with the file name extension tar.zz9")
            << Drennick::Launcher::DefaultPrintTimeoutMs;
        QTest::newRow("lp fails")
            << put(target("a.txt", "print"), "abc") << QByteArray("FAKE_LP_EXIT=1")
            << ServerError + "Failed to print the file\n"
            << QStringLiteral("Failed to print the file PATH: lp: Error - the printer is on fire")
            << Drennick::Launcher::DefaultPrintTimeoutMs;
        QTest::newRow("lp times out")
            << put(target("a.txt", "print"), "abc") << QByteArray("FAKE_LP_SLEEP=30")
            << ServerError + "Printing the file timed out\n"
            << QStringLiteral("Printing the file PATH timed out") << 300;
        QTest::newRow("no opener") << put(target("a.txt"), "abc") << QByteArray("PATH=/nonexistent")
                                   << ServerError + "Failed to run the file\n"
                                   << QStringLiteral("Failed to run the file PATH")
                                   << Drennick::Launcher::DefaultPrintTimeoutMs;
        QTest::newRow("no lp") << put(target("a.txt", "print"), "abc")
                               << QByteArray("PATH=/nonexistent")
                               << ServerError + "Failed to print the file\n"
                               << QStringLiteral("Failed to print the file PATH: ")
                               << Drennick::Launcher::DefaultPrintTimeoutMs;
    }

    // The file is stored whatever the verb makes of it, and stays.
    void verbFailures()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, environment);
        QFETCH(QByteArray, reply);
        QFETCH(QString, log);
        QFETCH(int, printTimeout);
        const QByteArray oldPath = qgetenv("PATH");
        const QList<QByteArray> setting = environment.split('=');
        if (setting.size() == 2)
            qputenv(setting.at(0).constData(), setting.at(1));
        m_server->launcher()->setPrintTimeout(printTimeout);
        const QByteArray received = exchange({ request });
        qputenv("PATH", oldPath);

        QCOMPARE(received, reply);
        const QStringList stored = m_desktop->storedFiles();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(logged(1).size(), 2);
        QVERIFY2(
            logged(1).at(1).startsWith(QString(log).replace(QLatin1String("PATH"), stored.first())),
            qPrintable(logged(1).at(1)));
        QCOMPARE(DesktopFixture::recorded(m_desktop->openRecord()), QStringList());
    }

    void splitDelivery_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        const QByteArray request = put(target("split.txt", "print"), Text);
        const int headSize = request.indexOf("\r\n\r\n") + 4;
        QTest::newRow("head in pieces, body after") << QList<QByteArray> { request.left(5),
            request.mid(5, 20), request.mid(25, headSize - 27), request.mid(headSize - 2, 2),
            request.mid(headSize) };
        QTest::newRow("blank line split after CR")
            << QList<QByteArray> { request.left(headSize - 1), request.mid(headSize - 1) };
        QTest::newRow("body in pieces") << QList<QByteArray> { request.left(headSize + 3),
            request.mid(headSize + 3, 10), request.mid(headSize + 13) };
    }

    // Answered only once the whole body is there; body bytes that come with the head
    // count.
    void splitDelivery()
    {
        QFETCH(QList<QByteArray>, chunks);
        QCOMPARE(exchange(chunks), Ok);
        const QStringList stored = m_desktop->storedFiles();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(DesktopFixture::fileContent(stored.first()), Text);
    }

    void expectContinue()
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(client.waitForConnected(5000));
        client.write(head(target("later.txt", "print"), Text.size(), "Expect: 100-continue\r\n"));
        QByteArray received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                received += client.readAll();
                return received.size() >= Continue.size();
            },
            10000));
        QCOMPARE(received, Continue);
        client.write(Text);
        QVERIFY(QTest::qWaitFor(
            [&] { return client.state() == QAbstractSocket::UnconnectedState; }, 10000));
        QCOMPARE(client.readAll(), Ok);
        QCOMPARE(DesktopFixture::fileContent(m_desktop->storedFiles().value(0)), Text);
    }

    void bodyCutShort()
    {
        const QByteArray request = put(target("short.txt", "print"), Text);
        QCOMPARE(exchange({ request.left(request.size() - 1) }, false), QByteArray());
        QTRY_VERIFY(logged(3).contains(QStringLiteral("A connection has closed")));
        QTRY_COMPARE(m_desktop->uploadEntries(), 0);
        QCOMPARE(DesktopFixture::recorded(m_desktop->lpRecord()), QStringList());
    }

    void idleConnectionDropped_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("in the head") << QByteArray("PUT /helper?name=a.txt&verb=pr");
        QTest::newRow("in the body") << put(target("idle.txt", "print"), Text).chopped(3);
    }

    void idleConnectionDropped()
    {
        QFETCH(QByteArray, sent);
        m_server->setIdleTimeout(200);
        QCOMPARE(exchange({ sent }), QByteArray());
        QVERIFY(logged(3).contains(QStringLiteral("A connection timed out")));
        QTRY_COMPARE(m_desktop->uploadEntries(), 0);
        QCOMPARE(DesktopFixture::recorded(m_desktop->lpRecord()), QStringList());
    }

    void tooManyConnections()
    {
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < Server::MaxConnections; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, m_server->port());
            QVERIFY(idle.back()->waitForConnected(5000));
        }
        QTRY_COMPARE(logged(3).count(QStringLiteral("Got a connection from address 127.0.0.1")),
            Server::MaxConnections);
        QCOMPARE(exchange({ put(target("a.txt", "print"), "abc") }), Unavailable);
        QCOMPARE(logged(1).mid(1),
            QStringList { QStringLiteral("Refused a connection: too many connections") });
        QCOMPARE(m_desktop->uploadEntries(), 0);

        // A place freed is a place taken.
        idle.pop_back();
        QTRY_COMPARE(logged(3).count(QStringLiteral("A connection has closed")), 2);
        QCOMPARE(exchange({ put(target("a.txt", "print"), "abc") }), Ok);
    }

    void sameNameTwice()
    {
        QCOMPARE(exchange({ put(target("same.txt", "print"), "first") }), Ok);
        QCOMPARE(exchange({ put(target("same.txt", "print"), "second") }), Ok);
        const QStringList stored = m_desktop->storedFiles();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(QFileInfo(stored.at(0)).fileName(), QStringLiteral("same.txt"));
        QCOMPARE(QFileInfo(stored.at(1)).fileName(), QStringLiteral("same.txt"));
        QCOMPARE(QSet<QByteArray>({ DesktopFixture::fileContent(stored.at(0)),
                     DesktopFixture::fileContent(stored.at(1)) }),
            QSet<QByteArray>({ "first", "second" }));
    }

    void fileCannotBeCreated()
    {
        const QString name = QString(300, u'n') + QStringLiteral(".txt");
        const QByteArray received = exchange({ put(target(name.toLatin1(), "print"), "abc") });
        const QRegularExpression expected(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(QString::fromLatin1(
                                                    ServerError + "Unable to open the file "))
                + QRegularExpression::escape(uploadsFolder()) + QStringLiteral("/[^/]+/") + name
                + QStringLiteral("\n")));
        QVERIFY2(expected.match(QString::fromLatin1(received)).hasMatch(), received.constData());
        QCOMPARE(logged(1).mid(1),
            QStringList { QString::fromLatin1(received.mid(ServerError.size())).trimmed() });
        QCOMPARE(m_desktop->uploadEntries(), 0);
        QCOMPARE(DesktopFixture::recorded(m_desktop->lpRecord()), QStringList());
    }

    // A full disk: the write comes up short, the reply says so and nothing stays.
    void writeFails()
    {
        QString why;
        const auto small = TestSupport::ScopedMount::tmpfs(
            m_desktop->path(QStringLiteral("cache")), QStringLiteral("size=64k"), &why);
        if (!small)
            QSKIP(qPrintable(why));
        const QByteArray received
            = exchange({ put(target("big.txt", "print"), QByteArray(512 * 1024, 'b')) });
        const QRegularExpression expected(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(
                QString::fromLatin1(ServerError + "Unable to write the file "))
            + QRegularExpression::escape(uploadsFolder()) + QStringLiteral("/[^/]+/big.txt\n")));
        QVERIFY2(expected.match(QString::fromLatin1(received)).hasMatch(), received.constData());
        QCOMPARE(m_desktop->uploadEntries(), 0);
        QCOMPARE(DesktopFixture::recorded(m_desktop->lpRecord()), QStringList());
    }

    void startTwice()
    {
        QString error;
        QVERIFY(!m_server->start(0, &error));
        QCOMPARE(error, QStringLiteral("The server is already running"));
        m_server->stop();
        QCOMPARE(logged(1).last(), QStringLiteral("Server is no longer running"));
        QCOMPARE(m_server->port(), quint16(0));
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
