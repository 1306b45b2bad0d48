/*
 * Runs SessionWizardRunner against temporary folders, first for the file name alone, then through
 * the real modal wizard. The runner blocks until its dialogs are done, so loop() acts from inside
 * their event loop: a polling timer fills in or cancels the wizard, and a hook on TMessageBox
 * dismisses the message. Both note what they saw in local variables, which are compared once the
 * runner has returned. Each data row gets a new options object before it and has the hook removed
 * after it.
 */
#include "wizarddriver.h"

#include "vellicor/editors/wizard/sessionwizardrunner.h"
#include "vellicor/model/xdmcpsessionsettings.h"
#include "vellicor/store/tmessagebox.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>

#include <functional>

// Saving what the wizard returns: file names, refused paths and failed saves, after
// which the same wizard runs again with the user's entries.
class tst_SessionWizardRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileNames_data();
    void fileNames();
    void loop_data();
    void loop();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserOptionsMediator> m_options;
};

void tst_SessionWizardRunner::init()
{
    m_options = std::make_unique<UserOptionsMediator>(m_dir.filePath("Vellicor.uo"));
}

void tst_SessionWizardRunner::cleanup()
{
    // The hook set in loop() refers to that function's locals, so it must be gone before another
    // row shows a box. Qt Test calls cleanup() even when a check ended the row early.
    TMessageBox::setShowHook({});
    m_options.reset();
}

void tst_SessionWizardRunner::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("file");

    // Each of the nine replaced characters becomes one underscore, so the length of the name stays
    // the same.
    QTest::newRow("unsafe characters")
        << "a/b:c*d?e\"f<g>h|i\\j" << QStringList {} << "a_b_c_d_e_f_g_h_i_j.cvne";
    QTest::newRow("blanks and dots stay") << " x.y " << QStringList {} << " x.y .cvne";
    // The clash is looked for after the replacement: "a/b:c" becomes "a_b_c", which exists, so
    // "~1" is added.
    QTest::newRow("taken") << "a/b:c" << QStringList { "a_b_c.cvne" } << "a_b_c~1.cvne";
    QTest::newRow("taken twice") << "w" << QStringList { "w.cvne", "w~1.cvne" } << "w~2.cvne";
}

void tst_SessionWizardRunner::fileNames()
{
    QFETCH(QString, name);
    QFETCH(QStringList, existing);
    QFETCH(QString, file);

    QTemporaryDir folder;
    for (const QString &taken : existing) {
        QFile f(folder.filePath(taken));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(SessionWizardRunner::fileNameFor(folder.path(), name), file);
}

void tst_SessionWizardRunner::loop_data()
{
    // A folderLength of 0 uses the temporary folder as it is. An empty message means that the save
    // must succeed; otherwise it is a fragment of the expected text.
    QTest::addColumn<int>("folderLength");
    QTest::addColumn<bool>("folderIsFile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");

    QTest::newRow("saved") << 0 << false << "Work" << int(SessionWizardRunner::NewConnection) << ""
                           << 0;
    QTest::newRow("folder too long")
        << 254 << false << "W" << int(SessionWizardRunner::NewConnection)
        << "The selected folder exceeds" << int(QMessageBox::Critical);
    // Same lengths as the row above; only the kind differs, and with it the icon.
    QTest::newRow("copy, folder too long")
        << 254 << false << "W" << int(SessionWizardRunner::Copy) << "The selected folder exceeds"
        << int(QMessageBox::Warning);
    // 240 for the folder, 1 for the slash, 9 for the name and 5 for ".cvne" make 255, the shortest
    // refused path here. The next row has one character less, 254, and is saved.
    QTest::newRow("path too long")
        << 240 << false << "123456789" << int(SessionWizardRunner::NewConnection)
        << "The path will exceed" << int(QMessageBox::Critical);
    QTest::newRow("path just short enough")
        << 240 << false << "12345678" << int(SessionWizardRunner::NewConnection) << "" << 0;
    // Within the length in characters, but 270 bytes in UTF-8: too long a file name.
    QTest::newRow("name too long in bytes")
        << 0 << false << QString(90, QChar(0x6771)) << int(SessionWizardRunner::NewConnection)
        << "The path will exceed" << int(QMessageBox::Critical);
    // The path is short enough to pass the length checks, so the failure comes from the write
    // itself.
    QTest::newRow("not written") << 0 << true << "Work" << int(SessionWizardRunner::Copy)
                                 << "Cannot save 'Work.cvne'" << int(QMessageBox::Critical);
}

void tst_SessionWizardRunner::loop()
{
    QFETCH(int, folderLength);
    QFETCH(bool, folderIsFile);
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(int, icon);

    QTemporaryDir root;
    QString folder = root.path();
    if (folderLength > 0) {
        // Pad with a folder of its own so the full path has the wanted length.
        const int pad = folderLength - int(folder.size()) - 1;
        // With a root of 20 characters and a wanted length of 240, pad is 219: 20 + 1 + 219 = 240.
        // A root that is already too long stops the row here.
        QVERIFY(pad > 0);
        folder += QLatin1Char('/') + QString(pad, QLatin1Char('f'));
        QCOMPARE(folder.size(), folderLength);
        QVERIFY(QDir().mkpath(folder));
    }
    if (folderIsFile) {
        // A file where the folder should be: nothing can be written below it.
        folder = root.filePath("plain");
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    QStringList messages;
    int seenIcon = 0;
    TMessageBox::setShowHook([&](QMessageBox *box) {
        messages << box->text();
        seenIcon = int(box->icon());
        // The click is queued so that the hook returns first and the box handles it from its event
        // loop. With the box as context, the call is dropped if the box is destroyed earlier.
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
    });

    // Each run of the wizard: the first fills it in and finishes, a second one (after a
    // message) finds the entries kept and cancels.
    int runs = 0;
    // run() does not return while a dialog is open, so the steps have to come from a timer that
    // fires inside the dialog's event loop.
    QTimer driver;
    bool acting = false;
    connect(&driver, &QTimer::timeout, this, [&] {
        auto *wizard = qobject_cast<SessionWizard *>(QApplication::activeModalWidget());
        // exec() clears the result as a run starts; between two runs it still holds the
        // last one, while the message is up.
        if (!wizard || acting || wizard->result() != 0)
            return;
        // A step may let events run, and the timer could then enter this lambda again; the flag
        // turns such a nested call away until the guard clears it.
        acting = true;
        const auto done = qScopeGuard([&] { acting = false; });
        WizardDriver steps(*wizard);
        if (++runs == 1) {
            QCOMPARE(steps.run({ "name=" + name, "type=XDMCP", "next", "finish" }), QString());
        } else {
            // Whatever is found below, the run ends here.
            const auto cancel = qScopeGuard([wizard] { wizard->reject(); });
            // The second run opens on the page where the first one finished, not at the start, and
            // with the name still filled in.
            QCOMPARE(steps.currentIndex(), 4);
            QCOMPARE(steps.widget<QLineEdit>("editName")->text(), name);
            QCOMPARE(steps.enabledButtons(), QStringLiteral("FCB"));
        }
    });
    driver.start(10);

    QString path;
    // Returns only after a successful save or after the second run was cancelled, so the locals
    // filled by the timer and the hook are complete by then.
    const bool saved = SessionWizardRunner::run(m_options.get(), Session::create(), folder,
        SessionWizardRunner::Kind(kind), "Connections", &path);
    driver.stop();

    QCOMPARE(saved, message.isEmpty());
    if (saved) {
        QCOMPARE(runs, 1);
        // The names in the rows that succeed hold no replaced character and the folder is empty,
        // so the file name is the plain name.
        QCOMPARE(path, folder + "/" + name + ".cvne");
        // Reading the file into a new session shows that the entries reached the disk, not just
        // the object in memory.
        RefPtr<Session> read = Session::create();
        QVERIFY(read->load(path));
        QCOMPARE(read->module(), QStringLiteral("xdmcp"));
        QCOMPARE(read->name(), name);
        QVERIFY(messages.isEmpty());
    } else {
        QCOMPARE(runs, 2);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(message), qPrintable(messages.first()));
        QCOMPARE(seenIcon, icon);
        // A refused or failed save must leave no session file behind. When the folder is really a
        // file it can't be listed, so its parent is.
        QCOMPARE(QDir(folderIsFile ? root.path() : folder).entryList({ "*.cvne" }), QStringList());
    }
}

QTEST_MAIN(tst_SessionWizardRunner)
#include "tst_sessionwizardrunner.moc"
