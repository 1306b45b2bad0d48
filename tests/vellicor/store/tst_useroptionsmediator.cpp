/*
 * Runs the options store against real files in a temporary folder and compares what it reads,
 * writes and reports. Test data goes in as XML text; after a save the file is parsed again and
 * flattened to one line, so that a single string comparison covers its elements and their order. A
 * hook on TMessageBox stands in for the user: it notes each box as text and closes it, which lets
 * failures be checked without anyone clicking. init() and cleanup() renew the folder, the hook and
 * the list of boxes around each test, so no test sees another's files.
 */
#include "vellicor/store/tmessagebox.h"
#include "vellicor/store/useroptionsmediator.h"

#include "common/argumentexception.h"
#include "tests/support/fileprobe.h"
#include "tests/support/scopedmount.h"

#include <QDomDocument>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Puts children in unescaped, so they must be well-formed markup themselves; the malformed cases
// build their bytes by hand instead. An empty string gives a root without children.
QByteArray options(const QString &children)
{
    return "<UserOptions>" + children.toUtf8() + "</UserOptions>";
}

// The root's children of a file as "tag(text)" or "tag{...}", in file order.
QString elementsOf(const QString &path)
{
    QDomDocument document;
    if (!document.setContent(TestSupport::contentOf(path)))
        return "<unreadable>";
    // A std::function rather than a plain lambda because it calls itself for nested elements. A
    // State named A that holds a Geometry comes out as "State[A]{Geometry(1,2,3,4)}".
    std::function<QString(const QDomElement &)> show = [&](const QDomElement &e) {
        QString out = e.tagName();
        if (e.hasAttribute("name"))
            out += "[" + e.attribute("name") + "]";
        // An element without child elements shows its text even when that is empty, so an empty
        // LastUpdate appears as "LastUpdate()" and can be told from a missing one.
        if (e.firstChildElement().isNull())
            return out + "(" + e.text() + ")";
        out += "{";
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            out += show(c);
        return out + "}";
    };
    QStringList parts;
    for (QDomElement c = document.documentElement().firstChildElement(); !c.isNull();
         c = c.nextSiblingElement())
        parts.append(show(c));
    return parts.join(' ');
}

} // namespace

class tst_UserOptionsMediator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rectText_data();
    void rectText();
    void readApplicationOptions();
    void malformedFileChangesNothing_data();
    void malformedFileChangesNothing();
    void writeApplicationOptions();
    void writeEmptyApplicationOptions();
    void serverOptions_data();
    void serverOptions();
    void windowStateThrows();
    void reloadsOnChange();
    void saveFailureReported();
    void saveAtQuit();
    void saveFailureAtQuitIsModal();

private:
    // The path for application options. The server tests use a file directly in m_dir instead.
    QString file() const { return m_dir->filePath("Halvern/Corvane/Vellicor.uo"); }
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_boxes;
};

// Qt Test calls this before each test function and, for tests with data, before each row, so every
// row starts with an empty folder.
void tst_UserOptionsMediator::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkpath("Halvern/Corvane"));
    m_boxes.clear();
    TMessageBox::setShowHook([this](QMessageBox *box) {
        m_boxes.append(
            QString("%1 | %2 | %3")
                .arg(box->isModal() ? "modal" : "modeless", box->windowTitle(), box->text()));
        // A modal box blocks its caller in an event loop of its own, so closing is left to a timer
        // that fires inside that loop; without it the test would hang. With box as context the
        // timer lapses if the box is deleted first.
        QTimer::singleShot(0, box, &QWidget::close);
    });
}

void tst_UserOptionsMediator::cleanup()
{
    // The hook captures this, so it is taken out before the test object can go away. Qt Test runs
    // cleanup() after a failed or skipped test too.
    TMessageBox::setShowHook({});
    m_dir.reset();
}

// The rows that expect QRect() hold texts that must be refused as a whole: one bad part voids the
// three good ones.
void tst_UserOptionsMediator::rectText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("plain") << "10,20,800,600" << QRect(10, 20, 800, 600);
    // A position may be negative, as the -8 here; a size may not, as the next row shows.
    QTest::newRow("negative position") << "-8,-8,1296,1000" << QRect(-8, -8, 1296, 1000);
    QTest::newRow("negative width") << "10,20,-5,600" << QRect();
    QTest::newRow("blank after comma") << "10, 20,800,600" << QRect();
    QTest::newRow("three numbers") << "10,20,800" << QRect();
    QTest::newRow("trailing text") << "10,20,800,600x" << QRect();
    // 99999999999 is more than an int can hold (2147483647), so the number must be refused and not
    // wrapped.
    QTest::newRow("beyond int") << "10,20,99999999999,600" << QRect();
    QTest::newRow("empty") << "" << QRect();
}

void tst_UserOptionsMediator::rectText()
{
    QFETCH(QString, text);
    QFETCH(QRect, rect);
    const QRect read = UserOptionsMediator::rectFromString(text);
    QCOMPARE(read, rect);
    // Only accepted texts are turned back into text: the refused ones all end as the same null
    // rectangle, from which their text cannot be restored.
    if (!rect.isNull())
        QCOMPARE(UserOptionsMediator::rectToString(read), text);
}

void tst_UserOptionsMediator::readApplicationOptions()
{
    // One file with many irregular entries: an empty Path and a foreign tag among the paths, a
    // repeated state name, a state without Geometry, one with bad text, one without a name, an
    // empty flag and an unknown element. None of them may stop the others from being read.
    QVERIFY(TestSupport::writeContent(file(),
        options("<ExpandedSessionPaths><Path>/My Connections</Path><Path></Path>"
                "<Other>x</Other><Path>/My Connections/a</Path></ExpandedSessionPaths>"
                "<WindowStates><State name=\"A\"><Geometry>10,20,800,600</Geometry></State>"
                "<State name=\"B\">1,2,3,4</State><State "
                "name=\"A\"><Geometry>5,6,7,8</Geometry></State>"
                "<State name=\"C\"><Geometry>bad</Geometry></State><State>9,9,9,9</State>"
                "</WindowStates><CreateAutostart></CreateAutostart>"
                "<DontShowTesselWarningDlg>TRUE</DontShowTesselWarningDlg><Unknown/>")));
    UserOptionsMediator store(file());
    QCOMPARE(
        store.expandedSessionPaths(), (QSet<QString> { "/My Connections", "/My Connections/a" }));
    QVERIFY(store.isExpandedPath("/My Connections/a"));
    // Of two states with the same name the later one wins: 5,6,7,8 replaces 10,20,800,600.
    QCOMPARE(store.windowState("A"), QRect(5, 6, 7, 8));
    QCOMPARE(store.windowState("B"), QRect(1, 2, 3, 4));
    // Bad text still makes an entry, with a null rectangle. Without an entry the call would throw,
    // as windowStateThrows() expects.
    QCOMPARE(store.windowState("C"), QRect());
    QCOMPARE(store.windowState(""), QRect(9, 9, 9, 9));
    // The element is there but empty, so the default of true stays. The next check shows that
    // "TRUE" in capitals counts as true.
    QCOMPARE(store.createAutostart(), true);
    QCOMPARE(store.dontShowTesselWarningDlg(), true);
}

// The first two contents say false where the default is true, so a store that still says true has
// taken nothing from them, not even the part before the error.
void tst_UserOptionsMediator::malformedFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not XML") << QByteArray("<UserOptions><CreateAutostart>false</Create");
    QTest::newRow("other root") << QByteArray(
        "<Options><CreateAutostart>false</CreateAutostart></Options>");
    QTest::newRow("empty") << QByteArray();
}

void tst_UserOptionsMediator::malformedFileChangesNothing()
{
    QFETCH(QByteArray, content);
    QVERIFY(TestSupport::writeContent(file(), content));
    UserOptionsMediator store(file());
    QCOMPARE(store.createAutostart(), true);
    QVERIFY(store.windowStates().isEmpty());
}

void tst_UserOptionsMediator::writeApplicationOptions()
{
    QVERIFY(TestSupport::writeContent(file(), options("<Unknown>dropped</Unknown>")));
    UserOptionsMediator store(file());
    // Added as /b, /a but expected in the file as /a, /b: the output is sorted and does not depend
    // on the order of the calls. The window states are expected by name as well.
    store.addExpandedPath("/b");
    store.addExpandedPath("/a");
    store.setWindowState("TabbedView", QRect(-8, -8, 1296, 1000));
    store.setWindowState("SessionWizard", QRect(10, 20, 30, 40));
    // The accessor returns a reference, so assigning to it changes the store's value; the file
    // changes only with saveToFile().
    store.createAutostart() = false;
    store.saveToFile();
    QCOMPARE(elementsOf(file()),
        QString("CreateAutostart(false) DontShowTesselWarningDlg(false) "
                "ExpandedSessionPaths{Path(/a)Path(/b)} "
                "WindowStates{State[SessionWizard]{Geometry(10,20,30,40)}"
                "State[TabbedView]{Geometry(-8,-8,1296,1000)}}"));
    // The file has CR LF line ends and an indent of three blanks, which elementsOf() cannot show
    // because it drops the layout.
    QVERIFY(TestSupport::contentOf(file()).contains("\r\n   <"));
    // What was written reads back the same.
    UserOptionsMediator again(file());
    QCOMPARE(again.windowStates(), store.windowStates());
    QCOMPARE(again.expandedSessionPaths(), store.expandedSessionPaths());
    QCOMPARE(again.createAutostart(), false);
    QCOMPARE(m_boxes, QStringList());
}

void tst_UserOptionsMediator::writeEmptyApplicationOptions()
{
    // No file exists yet, so the defaults are written. Empty sets of paths and states leave out
    // their element altogether instead of writing an empty one.
    UserOptionsMediator store(file());
    store.saveToFile();
    QCOMPARE(elementsOf(file()), QString("CreateAutostart(true) DontShowTesselWarningDlg(false)"));
}

// The int columns are check states: 2 is checked and saved as true, 0 is unchecked and saved as
// false. The written column lists all five options, since the server kind saves each of them even
// when the file lacked it.
void tst_UserOptionsMediator::serverOptions_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("closeOnComplete");
    QTest::addColumn<int>("savePassword");
    QTest::addColumn<QDateTime>("lastUpdate");
    QTest::addColumn<bool>("quickConnect");
    QTest::addColumn<QString>("written");

    const QDateTime when(QDate(2012, 5, 6), QTime(7, 8, 9));
    QTest::newRow("missing file keeps defaults")
        << "" << 2 << 0 << QDateTime() << false
        << "DontShowQuickConnect(false) KeyboardRemapAbortedDontShowAgain(false) LastUpdate() "
           "SessionSavePassword(false) SessionStatusCloseOnComplete(true)";
    // "yes" is not a true value, so the option turns from its default of 2 to 0, while "True"
    // counts in any case.
    QTest::newRow("values")
        << "<SessionStatusCloseOnComplete>yes</SessionStatusCloseOnComplete>"
           "<SessionSavePassword>true</SessionSavePassword><LastUpdate>2012-05-06T07:08:09</"
           "LastUpdate>"
           "<DontShowQuickConnect>True</DontShowQuickConnect>"
        << 0 << 2 << when << true
        << "DontShowQuickConnect(true) KeyboardRemapAbortedDontShowAgain(false) "
           "LastUpdate(2012-05-06T07:08:09) SessionSavePassword(true) "
           "SessionStatusCloseOnComplete(false)";
    // Elements without text act like missing ones: the results equal those of the first row.
    QTest::newRow("empty texts")
        << "<SessionStatusCloseOnComplete/><LastUpdate/><DontShowQuickConnect/>" << 2 << 0
        << QDateTime() << false
        << "DontShowQuickConnect(false) KeyboardRemapAbortedDontShowAgain(false) LastUpdate() "
           "SessionSavePassword(false) SessionStatusCloseOnComplete(true)";
}

void tst_UserOptionsMediator::serverOptions()
{
    QFETCH(QString, content);
    QFETCH(int, closeOnComplete);
    QFETCH(int, savePassword);
    QFETCH(QDateTime, lastUpdate);
    QFETCH(bool, quickConnect);
    QFETCH(QString, written);
    const QString path = m_dir->filePath("XServer.uo");
    // An empty content column means no file at all, not an empty file, so the first row tests a
    // missing one.
    if (!content.isEmpty())
        QVERIFY(TestSupport::writeContent(path, options(content)));
    UserOptionsMediator store(path, UserOptionsMediator::ServerKind);
    QCOMPARE(store.sessionStatusCloseOnComplete(), closeOnComplete);
    QCOMPARE(store.sessionSavePassword(), savePassword);
    QCOMPARE(store.lastUpdate(), lastUpdate);
    QCOMPARE(store.dontShowQuickConnect(), quickConnect);
    store.saveToFile();
    QCOMPARE(elementsOf(path), written);
    // A partly checked state is no "true".
    store.keyboardRemapAbortedDontShowAgain() = Qt::PartiallyChecked;
    store.saveToFile();
    QVERIFY(elementsOf(path).contains("KeyboardRemapAbortedDontShowAgain(false)"));
}

void tst_UserOptionsMediator::windowStateThrows()
{
    UserOptionsMediator store(file());
    try {
        store.windowState("never");
        // QFAIL records the failure and returns from the function; it is reached only if the call
        // did not throw.
        QFAIL("no exception");
    } catch (const ArgumentException &e) {
        QCOMPARE(e.argumentName, "name");
        QCOMPARE(e.message, "The given argument is invalid");
    }
}

void tst_UserOptionsMediator::reloadsOnChange()
{
    QVERIFY(TestSupport::writeContent(file(), options("<CreateAutostart>true</CreateAutostart>")));
    UserOptionsMediator store(file());
    QSignalSpy reloaded(&store, &UserOptionsMediator::dataChanged);
    // A neighbour in the same folder changes first, and the store must still pick up the change to
    // its own file afterwards.
    QVERIFY(TestSupport::writeContent(m_dir->filePath("Halvern/Corvane/other.txt"), "x"));
    QVERIFY(TestSupport::writeContent(file(), options("<CreateAutostart>false</CreateAutostart>")));
    // QTRY_COMPARE runs the event loop while it waits, which gives the store the chance to notice
    // the new file; a plain QCOMPARE would look too early.
    QTRY_COMPARE(store.createAutostart(), false);
    // A lower bound only, as one write may lead to more than one reload.
    QVERIFY(reloaded.count() >= 1);
}

void tst_UserOptionsMediator::saveFailureReported()
{
    QVERIFY(TestSupport::writeContent(file(), options("")));
    UserOptionsMediator store(file());
    QString why;
    // Being a local, readOnly is destroyed before cleanup() deletes the folder. Where the mount
    // cannot be made the test is skipped with the reason in why.
    auto readOnly
        = TestSupport::ScopedMount::bindReadOnly(m_dir->filePath("Halvern/Corvane"), &why);
    if (!readOnly)
        QSKIP(qPrintable(why));
    store.createAutostart() = false;
    store.saveToFile();
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().startsWith("modeless | " + QCoreApplication::applicationName()
                 + " - Saving User Options | Failed to create temporary file"),
        qPrintable(m_boxes.first()));
    QVERIFY(m_boxes.first().contains(m_dir->filePath("Halvern/Corvane")));
    // A failed save must leave the old file as it was, without the changed option.
    QCOMPARE(TestSupport::contentOf(file()), options(""));
}

void tst_UserOptionsMediator::saveAtQuit()
{
    UserOptionsMediator store(file());
    store.setWindowState("TabbedView", QRect(1, 2, 3, 4));
    // Queued before exec(), so the loop starts and ends at once. Nothing here calls saveToFile(),
    // and the store still exists when the file is checked, so the write must come from the quit
    // itself and not from the destructor.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QCOMPARE(elementsOf(file()),
        QString("CreateAutostart(true) DontShowTesselWarningDlg(false) "
                "WindowStates{State[TabbedView]{Geometry(1,2,3,4)}}"));
}

// At quit a box that does not wait would go with the program unseen: it waits, and the
// text also goes to standard error.
void tst_UserOptionsMediator::saveFailureAtQuitIsModal()
{
    UserOptionsMediator store(file());
    QString why;
    auto readOnly
        = TestSupport::ScopedMount::bindReadOnly(m_dir->filePath("Halvern/Corvane"), &why);
    if (!readOnly)
        QSKIP(qPrintable(why));
    // Lies outside the folder made read-only, so it can still be created.
    const QString errFile = m_dir->filePath("stderr.txt");
    fflush(stderr);
    // Keeps the real standard error under a second descriptor, so that it can be put back after
    // the test has pointed descriptor 2 at the file.
    const int saved = dup(2);
    const int fd
        = ::open(QFile::encodeName(errFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(saved >= 0 && fd >= 0);
    dup2(fd, 2);
    ::close(fd);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // Flushed before descriptor 2 is restored; text still in the buffer would otherwise go to the
    // real standard error and be missed by the check below.
    fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().startsWith("modal | "), qPrintable(m_boxes.first()));
    QVERIFY(TestSupport::contentOf(errFile).contains("Failed to create temporary file"));
}

// Provides main() with an application object, which the message boxes and exec() need. The moc
// include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_UserOptionsMediator)
#include "tst_useroptionsmediator.moc"
