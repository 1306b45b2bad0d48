/*
 * Plays the user of the crash report windows: finds widgets by object name, fills and clicks them,
 * then compares the window texts, the multipart body that a local ReportService received, and the
 * files in the cache folder. initTestCase runs first and supplies the dump and the cache folder
 * that the later tests share. Tests that start a service put its address into
 * CORVANE_CRASH_REPORT_URL before they construct ThePeople. Work done by the worker thread shows
 * up through signals, so results are awaited with the QTRY macros, which keep the event loop
 * turning.
 */
#include "mendrel/emailstatus.h"
#include "mendrel/initialdialog.h"
#include "mendrel/thepeople.h"
#include "mendrel/workerthread.h"
#include "reportservice.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The report flow through its windows, offscreen, against a service on a
// loopback port: what the user sees at each step, what reaches the service,
// and what is left on disk.
class TestReportFlow : public QObject
{
    Q_OBJECT

private:
    // Holds both the cache folder and the dump, and lives as long as the test object. Since the
    // tests share it, an archive left behind by one would show up in the privateFiles() check of a
    // later one.
    QTemporaryDir m_dir;
    // Path of the dump that initTestCase writes once. send() runs once per data row and other
    // tests reuse the file, so no report may delete it.
    QString m_dump;

    // Searches the whole tree below window, not just direct children. The result is null when no T
    // has that object name, and most callers use it unchecked, so the names here must follow those
    // in the windows.
    template <typename T> static T *child(QWidget *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // The program ends when its last window closed (the signal comes only
    // while the event loop runs).
    static bool noWindowVisible()
    {
        // The list also contains hidden top-level widgets, so visibility has to be asked of each
        // one. With no widgets at all the answer is true.
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::none_of(
            windows.begin(), windows.end(), [](QWidget *w) { return w->isVisible(); });
    }

    // Ignores the requested length and returns the same eight bytes each time, which makes the
    // multipart boundary in send() predictable.
    static QByteArray fixedBytes(int) { return QByteArray::fromHex("0011223344556677"); }

    // A folder that does not exist gives an empty list too, so the result compares equal to an
    // empty list whether the folder was never made or was emptied.
    QStringList privateFiles() const
    {
        return QDir(m_dir.filePath(QStringLiteral("cache/corvane"))).entryList(QDir::Files);
    }

    // Sets the texts directly instead of sending key events, so keyboard focus does not matter and
    // the line break in a description goes in unchanged.
    static void fill(InitialDialog *dialog, const QString &name, const QString &address,
        const QString &application, const QString &description)
    {
        child<QLineEdit>(dialog, "editName")->setText(name);
        child<QLineEdit>(dialog, "editAddress")->setText(address);
        child<QLineEdit>(dialog, "editApplication")->setText(application);
        child<QPlainTextEdit>(dialog, "editDescription")->setPlainText(description);
    }

    // The value of a text field of a multipart body.
    static QByteArray field(const QByteArray &body, const QByteArray &name, int which = 0)
    {
        // The blank line must follow the name at once, so a part with a file name or further
        // headers after the name is not matched.
        const QByteArray start = "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        qsizetype at = -1;
        // Each round continues one byte after the previous match. With which = 1 the first round
        // finds the first part of that name and the second round the next one. Starting from -1
        // makes the first search begin at byte 0.
        for (int i = 0; i <= which; ++i) {
            at = body.indexOf(start, at + 1);
            if (at < 0)
                return "<missing>";
        }
        at += start.size();
        // The value runs up to the line break before the next boundary. For an empty field that
        // break follows at once, the length is 0 and the result is an empty array, which differs
        // from the "<missing>" of an absent part.
        return body.mid(at, body.indexOf("\r\n--", at) - at);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Redirects the cache away from the user's own folder. It has to happen before the first
        // ThePeople exists, and send() expects the archive below this path.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        // The window title and the problem text contain this name, as windows() checks, so it is
        // set before the first window is made.
        QCoreApplication::setApplicationName(QStringLiteral("Corvane 2012"));
        m_dump = m_dir.filePath(QStringLiteral("corvane-1.dmp"));
        QFile dump(m_dump);
        QVERIFY(dump.open(QIODevice::WriteOnly));
        // 21 bytes repeated 1000 times give a 21000 byte dump. The QFile is closed when this
        // function returns, which writes out what it still buffers.
        dump.write(QByteArray("CORVANE CRASH DUMP 1\n").repeated(1000));
    }

    // Checks the state straight after construction, before anything is shown or clicked.
    void windows()
    {
        ThePeople people;
        InitialDialog *dialog = people.initialDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Crash Reporting Tool - Corvane 2012"));
        QCOMPARE(people.emailStatus()->windowTitle(),
            QStringLiteral("Crash Reporting Tool - Corvane 2012"));
        QCOMPARE(child<QLabel>(dialog, "lblProblemEncountered")->text(),
            QStringLiteral("A component of Corvane 2012 has encountered a problem and has been "
                           "closed.  We apologize for any inconvenience this may have caused."));
        QCOMPARE(child<QLabel>(dialog, "lblPleaseTellUs")->text(),
            QStringLiteral("Please tell Halvern about this problem."));
        // The three step labels start disabled. Later tests read an enabled label as a step that
        // is under way or finished, so this starting state matters to them.
        for (const char *name : { "lblPreparing", "lblComposingEmail", "lblReportComplete" }) {
            QLabel *label = child<QLabel>(people.emailStatus(), name);
            QVERIFY(label);
            QCOMPARE(label->pixmap().size(), QSize(96, 96));
            QVERIFY(!label->isEnabled());
        }
        QVERIFY(!child<QPushButton>(people.emailStatus(), "btnClose")->isEnabled());
        QVERIFY(people.emailStatus()->isHidden());
    }

    void dontSend()
    {
        ReportService service;
        QVERIFY(service.listen());
        qputenv("CORVANE_CRASH_REPORT_URL", service.baseAddress().toUtf8());
        ThePeople people;
        // Attached before the click, so that a task started by it could not be missed.
        QSignalSpy started(people.workerThread(), &WorkerThread::started);
        people.initialDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(people.initialDialog()));
        QTest::mouseClick(
            child<QPushButton>(people.initialDialog(), "btnDontSend"), Qt::LeftButton);
        QVERIFY(!people.initialDialog()->isVisible());
        QVERIFY(noWindowVisible());
        QVERIFY(people.emailStatus()->isHidden());
        // Lets events that the click may have queued be delivered, otherwise the zero counts below
        // could be read too early.
        QTest::qWait(0);
        QCOMPARE(started.size(), 0);
        QCOMPARE(service.connectionCount(), 0);
        QCOMPARE(people.zipFile(), QString());
    }

    void send_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // The behaviour travels through the table as an int, a type Qt's meta system knows, and
        // send() casts it back.
        const int answer = int(ReportService::Behaviour::Answer);
        // send() compares the whole text, so both strings must match the window's wording letter
        // for letter.
        const QString sent = QStringLiteral("Crash report has been sent");
        const QString failed = QStringLiteral("An error occured while sending the crash report");
        QTest::newRow("200") << answer << 200 << sent;
        QTest::newRow("404") << answer << 404 << failed;
        QTest::newRow("500") << answer << 500 << failed;
        QTest::newRow("closed before answering")
            << int(ReportService::Behaviour::CloseBeforeAnswer) << 0 << failed;
    }

    void send()
    {
        QFETCH(int, behaviour);
        QFETCH(int, status);
        QFETCH(QString, text);
        ReportService service;
        QVERIFY(service.listen());
        service.setBehaviour(ReportService::Behaviour(behaviour), status);
        qputenv("CORVANE_CRASH_REPORT_URL", service.baseAddress().toUtf8());

        ThePeople people;
        people.setApplication(QStringLiteral("Vellicor"));
        people.setDumpFile(m_dump);
        // Must be in place before the click, because the boundary checked at the end is made from
        // these bytes.
        people.setRandomSource(fixedBytes);
        EmailStatus *status_ = people.emailStatus();
        QPushButton *close = child<QPushButton>(status_, "btnClose");
        // The status text as it stood at each started and done signal. A successful packing gives
        // the first two entries, and the start of the upload gives the third.
        QStringList seen;
        bool closeEnabledEarly = false;
        // Takes undelivered calls along when the test ends, before what they touch.
        QObject receiver;
        // Qt calls slots in the order they were connected, so this lambda reads the text after
        // slots connected earlier have changed it. The |= keeps a single early enabling of the
        // button from being forgotten at the next start.
        connect(people.workerThread(), &WorkerThread::started, &receiver, [&] {
            seen << status_->statusText();
            closeEnabledEarly |= close->isEnabled();
        });
        connect(people.workerThread(), &WorkerThread::done, &receiver,
            [&] { seen << status_->statusText(); });

        people.initialDialog()->show();
        fill(people.initialDialog(), QStringLiteral("Ann Example"),
            QStringLiteral("ann@example.org"), QStringLiteral("Connections"),
            QStringLiteral("Saved a connection.\nThen it crashed."));
        QTest::mouseClick(
            child<QPushButton>(people.initialDialog(), "btnSendViaEmail"), Qt::LeftButton);
        // The click is delivered synchronously, so the change from one window to the other is
        // complete here without waiting.
        QVERIFY(people.initialDialog()->isHidden());
        QVERIFY(status_->isVisible());
        // The archive exists while the report is on its way, in the private folder.
        QVERIFY(people.zipFile().startsWith(m_dir.filePath(QStringLiteral("cache/corvane/"))));
        QVERIFY(people.zipFile().endsWith(QLatin1String("._zp")));

        QTRY_COMPARE_WITH_TIMEOUT(status_->statusText(), text, 20000);
        // The button is enabled after a success and stays disabled in the failing rows. The two
        // labels below follow the same rule.
        QCOMPARE(close->isEnabled(), text == QLatin1String("Crash report has been sent"));
        QVERIFY(!closeEnabledEarly);
        QCOMPARE(child<QLabel>(status_, "lblComposingEmail")->isEnabled(), close->isEnabled());
        QCOMPARE(child<QLabel>(status_, "lblReportComplete")->isEnabled(), close->isEnabled());
        // Holds in the failing rows too: the packing succeeded there, and a failed upload does not
        // undo that step.
        QVERIFY(child<QLabel>(status_, "lblPreparing")->isEnabled());
        // Each signal reached the window after the slot that answers it.
        QCOMPARE(seen.mid(0, 2),
            QStringList({ "Preparing crash report", "Finished preparing crash report" }));
        // value() yields an empty string when the entry is absent, so a missing signal fails the
        // comparison instead of running past the end of the list.
        QCOMPARE(seen.value(2), QStringLiteral("Composing crash report"));

        QVERIFY(!service.requests().isEmpty());
        // Also reached in the failing rows, so the service must have recorded the body before it
        // answered or closed. Taking the last request keeps the check valid if a row led to more
        // than one.
        const QByteArray body = service.requests().constLast().body;
        QCOMPARE(field(body, "email"), QByteArray("ann@example.org"));
        QCOMPARE(field(body, "description"),
            QByteArray("Full Name: Ann Example\n\nApplication In Use: Connections\n\n"
                       "Problem Description:\nSaved a connection.\nThen it crashed."));
        QCOMPARE(field(body, "app"), QByteArray("Vellicor"));
        // The form has two parts named app. Index 1 picks the second, after index 0 gave the
        // application name above.
        QCOMPARE(field(body, "app", 1), QByteArray("103"));
        QVERIFY(body.startsWith("------------------0011223344556677\r\n"));
        // The archive went away with the upload; the dump stays.
        QCOMPARE(people.zipFile(), QString());
        // Checked in the failing rows as well: the archive is removed whatever the outcome of the
        // upload.
        QCOMPARE(privateFiles(), QStringList());
        QVERIFY(QFile::exists(m_dump));
    }

    void emptyForm()
    {
        ReportService service;
        QVERIFY(service.listen());
        qputenv("CORVANE_CRASH_REPORT_URL", service.baseAddress().toUtf8());
        ThePeople people;
        people.setApplication(QStringLiteral("Vellicor"));
        people.setDumpFile(m_dump);
        // The form is left unfilled on purpose, so the three headings in the description below
        // stand without values.
        people.initialDialog()->show();
        QTest::mouseClick(
            child<QPushButton>(people.initialDialog(), "btnSendViaEmail"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(people.emailStatus()->statusText(),
            QStringLiteral("Crash report has been sent"), 20000);
        const QByteArray body = service.requests().at(0).body;
        // An absent part would give "<missing>", so this equality shows that the email part was
        // sent with an empty value.
        QCOMPARE(field(body, "email"), QByteArray());
        QCOMPARE(field(body, "description"),
            QByteArray("Full Name: \n\nApplication In Use: \n\nProblem Description:\n"));
        QCOMPARE(body.count("Content-Disposition: form-data"), 7);
    }

    void missingDump()
    {
        ReportService service;
        QVERIFY(service.listen());
        qputenv("CORVANE_CRASH_REPORT_URL", service.baseAddress().toUtf8());
        ThePeople people;
        people.setApplication(QStringLiteral("Vellicor"));
        // Nothing creates this path, so the packing fails and the flow has to end before any
        // upload.
        people.setDumpFile(m_dir.filePath(QStringLiteral("no such dump")));
        QSignalSpy started(people.workerThread(), &WorkerThread::started);
        people.initialDialog()->show();
        QTest::mouseClick(
            child<QPushButton>(people.initialDialog(), "btnSendViaEmail"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(people.emailStatus()->statusText(),
            QStringLiteral("An error occured while preparing the crash report"), 20000);
        // The label goes dark again after the failure, unlike in send(), where a finished
        // preparation leaves it enabled.
        QVERIFY(!child<QLabel>(people.emailStatus(), "lblPreparing")->isEnabled());
        QVERIFY(!child<QPushButton>(people.emailStatus(), "btnClose")->isEnabled());
        QCOMPARE(started.size(), 1); // the zip task, and no upload after it
        // Gives an upload that was wrongly queued the chance to start before the count is read
        // again.
        QTest::qWait(0);
        QCOMPARE(started.size(), 1);
        QCOMPARE(service.connectionCount(), 0);
        QCOMPARE(privateFiles(), QStringList());
    }

    void blink()
    {
        ThePeople people;
        EmailStatus *status = people.emailStatus();
        QLabel *preparing = child<QLabel>(status, "lblPreparing");
        QLabel *composing = child<QLabel>(status, "lblComposingEmail");
        status->startPreparing();
        // The label is lit by startPreparing() itself, without waiting for the first blink.
        QVERIFY(preparing->isEnabled());
        // Off, on and off again shows that the blinking repeats. The last wait ends with the label
        // off, so donePreparing() has to switch it on itself for the next check to pass.
        QTRY_VERIFY(!preparing->isEnabled());
        QTRY_VERIFY(preparing->isEnabled());
        QTRY_VERIFY(!preparing->isEnabled());
        status->donePreparing();
        QVERIFY(preparing->isEnabled());
        status->startComposing();
        // Waits for the dark phase, so the quiet period further down would reveal a blink that
        // goes on and lights the label again.
        QTRY_VERIFY(!composing->isEnabled());
        status->failedSending();
        QVERIFY(!composing->isEnabled());
        // Stopped: a blink later, both stay as the last step left them.
        QTest::qWait(700);
        QVERIFY(preparing->isEnabled());
        QVERIFY(!composing->isEnabled());
    }

    // Closing the status window while the service keeps the report waiting ends
    // the program, and the worker with the transfer, at once.
    void closeDuringStall()
    {
        ReportService service;
        QVERIFY(service.listen());
        service.setBehaviour(ReportService::Behaviour::Stall);
        qputenv("CORVANE_CRASH_REPORT_URL", service.baseAddress().toUtf8());
        QSignalSpy received(&service, &ReportService::requestReceived);
        // Held by pointer so the test can destroy it at a chosen moment while the service still
        // exists to see the connection drop.
        auto people = std::make_unique<ThePeople>();
        people->setApplication(QStringLiteral("Vellicor"));
        people->setDumpFile(m_dump);
        people->initialDialog()->show();
        QTest::mouseClick(
            child<QPushButton>(people->initialDialog(), "btnSendViaEmail"), Qt::LeftButton);
        // Once the request has arrived and no answer comes, the upload is certain to be in
        // progress when the window is closed.
        QVERIFY(received.wait(20000));
        QCOMPARE(people->emailStatus()->statusText(), QStringLiteral("Composing crash report"));
        // Times both the closing and the destruction, which has to stop the worker in the middle
        // of its transfer.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(people->emailStatus()->close());
        QVERIFY(noWindowVisible());
        people.reset(); // what the end of the event loop does
        QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()));
        // The service learns of the closed connection through the event loop, so this needs
        // waiting although the client is already gone.
        QTRY_COMPARE(service.openConnections(), 0);
        QCOMPARE(privateFiles(), QStringList());
    }
};

// Creates a QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestReportFlow)
#include "tst_reportflow.moc"
