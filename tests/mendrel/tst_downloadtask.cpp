/*
 * Uploads run on a WorkerThread and are checked from both ends: by the result, progress and
 * notifications that the worker signals, and by the request that a loopback service recorded. One
 * archive, written in initTestCase, serves the tests; postData() describes the body to the task as
 * parts, and expectedBody() builds from those parts the bytes that must arrive. Spies are
 * connected before addTask, since signals from the other thread could otherwise come too early to
 * be seen. Their wait() also runs the event loop in which the service takes connections.
 */
#include "mendrel/downloadtask.h"
#include "mendrel/workerthread.h"
#include "reportservice.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

// The upload against a service on a loopback port that answers as each row
// says; the task runs on a real WorkerThread, as in the program.
class TestDownloadTask : public QObject
{
    Q_OBJECT

private:
    static constexpr char Path[] = "/mendrel/corvane/12.0.103";
    // The value as the Content-Type header carries it. In the body each delimiter puts two more
    // dashes in front, and the closing one two more behind.
    static constexpr char Boundary[] = "----------------00112233aabbccdd";

    // Takes at most half of every write: a response device that falls short.
    class ShortDevice final : public QIODevice
    {
    public:
        ShortDevice() { open(QIODevice::WriteOnly); }

    protected:
        // Pure virtual in QIODevice, so it has to exist; the device is opened for writing only.
        qint64 readData(char *, qint64) override { return -1; }
        // An 11-byte write such as "report 200\n" reports 5 bytes taken, with no error, so only a
        // caller that compares the count with the size can notice.
        qint64 writeData(const char *, qint64 size) override { return size / 2; }
    };

    // Removes the archive with the directory when the test object goes; initTestCase checks that
    // it could be created.
    QTemporaryDir m_dir;
    QString m_archive;

    PostData postData() const
    {
        // The archive goes in as a path, not as bytes. No test here parses the form, so a bare
        // "head" will do for the fields; only the order head, archive, tail counts.
        return PostData { QByteArray("--") + Boundary + "\r\nhead\r\n", m_archive,
            QByteArray("\r\n--") + Boundary + "--\r\n" };
    }

    QByteArray expectedBody() const
    {
        QFile file(m_archive);
        // An archive that can't be opened gives an empty body, which no real one can equal, since
        // head and tail are never empty.
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        const PostData data = postData();
        return data.head + file.readAll() + data.tail;
    }

    static QByteArray header()
    {
        return QByteArray("Content-Type: multipart/form-data; boundary=") + Boundary + "\r\n";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_archive = m_dir.filePath(QStringLiteral("report._zp"));
        QFile file(m_archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes;
        // Growing numbers (0,7919,15838,...) make each stretch of the file different, so a lost,
        // doubled or swapped block shows in the comparison. The size is tested before each append,
        // so the file ends a few bytes past 300000 at most, long before the product could overflow
        // an int.
        for (int i = 0; bytes.size() < 300000; ++i)
            bytes += QByteArray::number(i * 7919) + ',';
        // The QFile closes at the end of this slot, which flushes the data before a later slot
        // reads it.
        file.write(bytes);
    }

    void service_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("result");
        const int answer = int(ReportService::Behaviour::Answer);
        QTest::newRow("200") << answer << 200 << int(DownloadTask::Succeeded);
        QTest::newRow("201") << answer << 201 << int(DownloadTask::Succeeded);
        QTest::newRow("404") << answer << 404 << int(DownloadTask::NotFound);
        QTest::newRow("500") << answer << 500 << int(DownloadTask::OtherFailure);
        QTest::newRow("403") << answer << 403 << int(DownloadTask::OtherFailure);
        // Not an error status in HTTP, yet it brings no confirmation that the report was taken, so
        // the task must not count it as success.
        QTest::newRow("304") << answer << 304 << int(DownloadTask::OtherFailure);
        // The status 0 is a filler: nothing is answered, and service() skips its checks of the
        // answer for this row.
        QTest::newRow("closed before answering") << int(ReportService::Behaviour::CloseBeforeAnswer)
                                                 << 0 << int(DownloadTask::OtherFailure);
    }

    void service()
    {
        QFETCH(int, behaviour);
        QFETCH(int, status);
        QFETCH(int, result);
        ReportService service;
        QVERIFY(service.listen());
        service.setBehaviour(ReportService::Behaviour(behaviour), status);

        // The task gets the bare address of this buffer. It is declared before the worker and so
        // destroyed after it, which keeps it valid for as long as the worker exists.
        QBuffer response;
        response.open(QIODevice::WriteOnly);
        WorkerThread worker;
        QSignalSpy done(&worker, &WorkerThread::done);
        QSignalSpy progress(&worker, &WorkerThread::progress);
        QSignalSpy notification(&worker, &WorkerThread::notification);
        worker.addTask(createDownloadTask(
            service.baseAddress() + QLatin1String(Path), header(), postData(), &response));
        QVERIFY(done.wait(20000));
        // The result code is the second argument of done.
        QCOMPARE(done.at(0).at(1).toInt(), result);

        // Qt sends a request once more when the first connection closed without
        // an answer; each must be whole.
        QCOMPARE(service.requests().size(),
            behaviour == int(ReportService::Behaviour::CloseBeforeAnswer) ? 2 : 1);
        // In the closing row this is the repeated request. Its body is whole only if the data was
        // read again from the start.
        const ReportService::Request request = service.requests().constLast();
        QCOMPARE(request.requestLine, QByteArray("POST ") + Path + " HTTP/1.1");
        QCOMPARE(request.header("Content-Type"),
            QByteArray("multipart/form-data; boundary=") + Boundary);
        const QByteArray body = expectedBody();
        // A Content-Length equal to the body shows that the size was known before sending and that
        // the body was not sent in chunked coding.
        QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
        // Sizes come first, so that a wrong length fails with both numbers before the bytes
        // themselves are compared.
        QCOMPARE(request.bodySize, body.size());
        QVERIFY(request.body == body);

        // Phase 0 first, then the body's progress with its full size.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.at(0).at(1).toInt(), 0);
        // How many reports come depends on how the sockets take the data, so the loop asks only
        // for one of phase 2 in which sent and total both equal the body's size.
        bool sentAll = false;
        for (const QList<QVariant> &each : progress)
            sentAll |= each.at(1).toInt() == 2 && each.at(2).toLongLong() == body.size()
                && each.at(3).toLongLong() == body.size();
        QVERIFY(sentAll);

        // Without an answer there is no status, header or response body to check, so the closing
        // row ends here.
        if (behaviour == int(ReportService::Behaviour::Answer)) {
            // A 304 has no body by definition.
            QCOMPARE(response.data(),
                status == 304 ? QByteArray() : "report " + QByteArray::number(status) + "\n");
            // The order is fixed: code 3 brings the status, then code 4 brings a text that
            // contains the response headers.
            QCOMPARE(notification.size(), 2);
            QCOMPARE(notification.at(0).at(1).toInt(), 3);
            QCOMPARE(notification.at(0).at(2).toInt(), status);
            QCOMPARE(notification.at(1).at(1).toInt(), 4);
            QVERIFY(notification.at(1).at(2).toString().contains(
                QLatin1String("Content-Type: text/plain")));
        }
    }

    void refusedBeforeAnyTraffic_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("withResponse");
        QTest::addColumn<int>("result");
        QTest::newRow("not an address")
            << QStringLiteral("not an address") << true << int(DownloadTask::InvalidUrl);
        QTest::newRow("empty") << QString() << true << int(DownloadTask::InvalidUrl);
        // Three slashes leave the host empty: "/mendrel" is the path here, not a server.
        QTest::newRow("no host") << QStringLiteral("http:///mendrel") << true
                                 << int(DownloadTask::InvalidUrl);
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/mendrel") << true
                             << int(DownloadTask::InvalidUrl);
        QTest::newRow("file") << QStringLiteral("file:///tmp/report") << true
                              << int(DownloadTask::InvalidUrl);
        // Ports end at 65535.
        QTest::newRow("bad port") << QStringLiteral("http://127.0.0.1:99999/") << true
                                  << int(DownloadTask::InvalidUrl);
        // The address is a good one, so the missing device alone must cause the refusal.
        QTest::newRow("no response device") << QStringLiteral("http://127.0.0.1:%1/mendrel")
                                            << false << int(DownloadTask::NoResponseDevice);
    }

    void refusedBeforeAnyTraffic()
    {
        QFETCH(QString, url);
        QFETCH(bool, withResponse);
        QFETCH(int, result);
        ReportService service;
        QVERIFY(service.listen());
        // The port is known only after listen(), so the rows carry %1. Aiming at the service's own
        // port matters: a task that connected in spite of the bad scheme or missing device would
        // be counted below.
        if (url.contains(QLatin1String("%1")))
            url = url.arg(QUrl(service.baseAddress()).port());
        QBuffer response;
        response.open(QIODevice::WriteOnly);
        WorkerThread worker;
        QSignalSpy done(&worker, &WorkerThread::done);
        worker.addTask(
            createDownloadTask(url, header(), postData(), withResponse ? &response : nullptr));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.at(0).at(1).toInt(), result);
        // A connection made just before the result would still be waiting for this thread;
        // handling pending events lets the service count it before the check.
        QCoreApplication::processEvents();
        QCOMPARE(service.connectionCount(), 0);
    }

    void shortWriteToResponse()
    {
        ReportService service;
        QVERIFY(service.listen());
        ShortDevice response;
        WorkerThread worker;
        QSignalSpy done(&worker, &WorkerThread::done);
        worker.addTask(createDownloadTask(
            service.baseAddress() + QLatin1String(Path), header(), postData(), &response));
        QVERIFY(done.wait(20000));
        // The service answers 200 by default, so the failure can come only from the short write on
        // this side.
        QCOMPARE(done.at(0).at(1).toInt(), int(DownloadTask::WriteFailed));
    }

    // A service that takes the report and never answers: cancelling and
    // destroying the worker end the transfer at once, the time-out on its own.
    void stall_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result"); // -1: no result, the worker is gone
        QTest::newRow("cancel") << QStringLiteral("cancel") << int(DownloadTask::Cancelled);
        QTest::newRow("worker destroyed") << QStringLiteral("destroy") << -1;
        QTest::newRow("no progress for the time-out")
            << QStringLiteral("timeout") << int(DownloadTask::OtherFailure);
    }

    void stall()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        ReportService service;
        QVERIFY(service.listen());
        service.setBehaviour(ReportService::Behaviour::Stall);
        QSignalSpy received(&service, &ReportService::requestReceived);
        QSignalSpy closed(&service, &ReportService::connectionClosed);
        QBuffer response;
        response.open(QIODevice::WriteOnly);
        // On the heap, so that the "destroy" row can end the worker in the middle of the transfer.
        auto worker = std::make_unique<WorkerThread>();
        QSignalSpy done(worker.get(), &WorkerThread::done);
        RefPtr<DownloadTask> task = createDownloadTask(
            service.baseAddress() + QLatin1String(Path), header(), postData(), &response);
        // Set before addTask, while no other thread knows the task. The rows that don't test the
        // time-out get an hour, so that it can't be what ends their transfer.
        task->setStallTimeout(how == QLatin1String("timeout") ? 300 : 60 * 60 * 1000);
        const quint64 id = worker->addTask(task);
        // From here on the test holds no reference, so the task's life no longer depends on this
        // function.
        task = nullptr;
        // Waits until the service has the whole request. The clock then measures how fast a
        // transfer that waits for its answer ends, not how long the upload took.
        QVERIFY(received.wait(20000));
        QElapsedTimer clock;
        clock.start();
        if (how == QLatin1String("cancel")) {
            worker->cancelTask(id);
            QVERIFY(done.wait(5000));
            QCOMPARE(done.at(0).at(1).toInt(), result);
            QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()));
        } else if (how == QLatin1String("destroy")) {
            // The destructor must return with the transfer still under way. The row's -1 is not
            // compared, since no result is expected.
            worker.reset();
            QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()));
        } else {
            // The task was given 300 ms without progress, so 5 seconds leave ample room on a slow
            // machine.
            QVERIFY(done.wait(5000));
            QCOMPARE(done.at(0).at(1).toInt(), result);
        }
        // The connection is dropped, not left hanging.
        QTRY_COMPARE(service.openConnections(), 0);
    }

    void tlsBackendLoads()
    {
        QVERIFY2(
            QSslSocket::supportsSsl(), "no TLS backend: Qt's TLS plugins are in libqt6network6");
        // Qt also has a certificate-only backend that can't make connections, so openssl is asked
        // for by name, first as available and then as the one in use.
        QVERIFY(QSslSocket::availableBackends().contains(QLatin1String("openssl")));
        QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("openssl"));
    }

    // A service whose certificate no authority signed gets no report.
    void selfSignedServerRefused()
    {
        // Skipped, not failed, because tlsBackendLoads() already fails for the same cause.
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QFile certFile(QStringLiteral(CORVANE_TEST_DATA "/mendrel/selfsigned.crt"));
        QFile keyFile(QStringLiteral(CORVANE_TEST_DATA "/mendrel/selfsigned.key"));
        QVERIFY(certFile.open(QIODevice::ReadOnly));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(certFile.readAll()));
        // QSslKey has to be told the algorithm, so a new test key must be RSA too, and in PEM, the
        // default encoding.
        configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        QSslServer server;
        server.setSslConfiguration(configuration);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        int handshakes = 0;
        connect(&server, &QSslServer::startedEncryptionHandshake, this, [&] { ++handshakes; });

        QBuffer response;
        response.open(QIODevice::WriteOnly);
        WorkerThread worker;
        QSignalSpy done(&worker, &WorkerThread::done);
        worker.addTask(createDownloadTask(QStringLiteral("https://127.0.0.1:%1%2")
                                              .arg(server.serverPort())
                                              .arg(QLatin1String(Path)),
            header(), postData(), &response));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.at(0).at(1).toInt(), int(DownloadTask::OtherFailure));
        // One handshake begun shows that the client reached the server, so the failure above is
        // not just a refused connection.
        QCOMPARE(handshakes, 1);
        // QSslServer queues a connection only once it is encrypted. An empty queue means that the
        // handshake never completed, so no request could follow.
        QCOMPARE(server.hasPendingConnections(), false);
    }
};

// A QCoreApplication is enough: sockets and signals between threads need an event loop, but
// nothing here needs a display.
QTEST_GUILESS_MAIN(TestDownloadTask)
#include "tst_downloadtask.moc"
