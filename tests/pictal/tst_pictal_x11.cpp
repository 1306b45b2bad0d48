/*
 * Drives the Pictal dialog inside the test process on a private X server, with real pointer and
 * keyboard input from xdotool. main() prepares server, environment and home folder before
 * QApplication exists; initTestCase() adds the pattern window, whose known pixels show whether a
 * picture was taken from the right place. The capture tests go through startView(), send input and
 * check the picture; the tests of preview, copy, save and print first get a picture through
 * captureWindow(). init() and cleanup() bring focus, pointer, print setup and leftover views back
 * to a known state around each row.
 */
#include "pictal/fullscreenview.h"
#include "pictal/pictal.h"
#include "tests/pictal/pictalfixture.h"
#include "tests/support/otheruser.h"
#include "tests/support/xvfbserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>

using namespace PictalFixture;

namespace
{
// Counts the times a widget was shown: a review dialog that ends a capture without a
// selection must never appear.
class ShowCounter final : public QObject
{
public:
    // Becomes a child of the watched widget, which deletes it; the test that creates it with new
    // does not.
    explicit ShowCounter(QWidget *widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    // Counting events also catches a dialog that is shown and hidden again between two checks,
    // which isVisible() would miss. Returning false lets the widget handle the event as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++count;
        return false;
    }
};

// The view is found among the application's top-level widgets. One that is hidden but not yet
// deleted is passed over; null when none is visible.
FullScreenView *shownView()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *view = qobject_cast<FullScreenView *>(widget);
        if (view && view->isVisible())
            return view;
    }
    return nullptr;
}

// Gives a null image when the file is missing or unreadable. The fixed 32-bit format makes pixels
// comparable whatever depth the file was stored in.
QImage readPng(const QString &path)
{
    QImage image;
    if (!image.load(path, "PNG"))
        return QImage();
    return image.convertToFormat(QImage::Format_RGB32);
}
} // namespace

class tst_PictalX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void twoMonitorsOneDesktop();
    void fullScreen();
    void rectangle_data();
    void rectangle();
    void window_data();
    void window();
    void endsWithoutSelection_data();
    void endsWithoutSelection();
    void previewKeepsAspectRatio();
    void copy();
    void save_data();
    void save();
    void saveCancelled();
    void saveIntoUnwritableFolder();
    void print_data();
    void print();

private:
    // Runs a capture in mode and waits until its view has the keyboard.
    FullScreenView *startView(Pictal &dialog, CaptureMode mode);
    // A capture of the pattern window through the window view.
    bool captureWindow(Pictal &dialog);

    // One pattern window serves the whole run; m_patternWindow is its X id as text, ready for
    // xdotool's arguments.
    QProcess m_pattern;
    QString m_patternWindow;
    QTemporaryDir m_dir;
};

void tst_PictalX11::initTestCase()
{
    // Guards the set-up in main(): on another platform plugin the windows would not be on the
    // server that xdotool drives.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("xdotool is not installed");
    const QString error = startPatternWindow(m_pattern, &m_patternWindow);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_PictalX11::cleanupTestCase()
{
    m_pattern.kill();
    m_pattern.waitForFinished();
}

void tst_PictalX11::init()
{
    // Each capture starts with the keyboard elsewhere: the view has to take it.
    QVERIFY(xdotool({ "windowfocus", "--sync", m_patternWindow }));
    // Without --sync: xdotool waits long for a move to where the pointer already is.
    QVERIFY(xdotool({ "mousemove", "10", "10" }));
}

void tst_PictalX11::cleanup()
{
    // The setup print() installs refers to that function's local variables, which are gone by now,
    // and it belongs to the class rather than to one dialog, so it must not stay behind.
    Pictal::setPrintSetup({});
    // Views left by a failed row are deleted later; let that happen before the next.
    QTRY_VERIFY(!shownView());
    // Carries out pending deleteLater() calls at once, for all objects, instead of leaving them to
    // a later event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Returns null when no view becomes ready in time. startCapture() comes back while the selection
// is still open, so the caller can send input next.
FullScreenView *tst_PictalX11::startView(Pictal &dialog, CaptureMode mode)
{
    dialog.setMode(mode);
    dialog.startCapture();
    FullScreenView *view = nullptr;
    // The view is looked up again on each try, and the order of the conditions keeps a null one
    // from being used. Input sent before the window is exposed and active could go to another
    // window.
    if (!QTest::qWaitFor([&] {
            view = shownView();
            return view && view->windowHandle()->isExposed() && view->isActiveWindow();
        }))
        return nullptr;
    return view;
}

// Clicks at (1053, 203) and waits for the review dialog. The steps are chained, so a failed
// xdotool call gives false without the wait.
bool tst_PictalX11::captureWindow(Pictal &dialog)
{
    if (!startView(dialog, CaptureMode::Window))
        return false;
    const QPoint inside = PatternInside.center();
    return xdotool({ "mousemove", "--sync", QString::number(inside.x()), QString::number(inside.y()),
                     "click", "1" })
        && QTest::qWaitFor([&] { return dialog.isVisible(); });
}

// The pixel positions in the other tests rest on this layout. The virtual desktop is the bounding
// box, 1824 x 768, so it includes a strip below the second monitor, from y = 600, that no monitor
// shows.
void tst_PictalX11::twoMonitorsOneDesktop()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens.at(0)->geometry(), FirstMonitor);
    QCOMPARE(screens.at(1)->geometry(), SecondMonitor);
    QCOMPARE(screens.at(1)->virtualGeometry(), Desktop);
}

void tst_PictalX11::fullScreen()
{
    Pictal dialog;
    dialog.setMode(CaptureMode::FullScreen);
    dialog.startCapture();
    // Checked without waiting: in this mode nothing is selected, and the dialog is up when
    // startCapture() returns.
    QVERIFY(dialog.isVisible());
    QVERIFY(!shownView());
    const QPixmap picture = dialog.picture();
    QCOMPARE(picture.size(), Desktop.size());
    // Desktop points serve as picture points here because the desktop starts at (0, 0). The part
    // cut out is 308 x 208 at (900, 100), the 300 x 200 inside plus a border of 4 on each side.
    const QString mismatch =
        patternMismatch(picture.copy(PatternOuter).toImage(), PatternOuter.topLeft());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Taken before the dialog was shown: where it stands the desktop is still bare.
    const QImage image = picture.toImage();
    const QRect shownAt = dialog.frameGeometry();
    // Were the dialog over the pattern, its centre would not have to show the bare root colour
    // that the next check compares with the pixel at (1, 1).
    QVERIFY(!shownAt.intersects(PatternOuter));
    QCOMPARE(image.pixel(shownAt.center()), image.pixel(QPoint(1, 1)));
}

void tst_PictalX11::rectangle_data()
{
    // One row's actions form a single xdotool command line, run in order. The expected rectangles
    // lie inside the pattern window, so that patternMismatch() knows each of their pixels.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QRect>("expected");

    // Across the boundary between the two monitors.
    QTest::newRow("drag down and right")
        << QStringList { "mousemove", "--sync", "950", "150", "mousedown", "1",
                         "mousemove", "--sync", "1100", "250", "mouseup", "1" }
        << QRect(QPoint(950, 150), QPoint(1100, 250));
    // The corners are swapped but the expected rectangle is the same. Both end points belong to
    // it: 1100 - 950 + 1 = 151 wide and 250 - 150 + 1 = 101 high.
    QTest::newRow("drag up and left")
        << QStringList { "mousemove", "--sync", "1100", "250", "mousedown", "1",
                         "mousemove", "--sync", "950", "150", "mouseup", "1" }
        << QRect(QPoint(950, 150), QPoint(1100, 250));
    QTest::newRow("click without dragging: one pixel")
        << QStringList { "mousemove", "--sync", "1000", "200", "click", "1" }
        << QRect(1000, 200, 1, 1);
    // The first drag would select a larger rectangle if the right button counted. The view must
    // also survive it, since the left drag that follows makes the selection.
    QTest::newRow("the right button does nothing")
        << QStringList { "mousemove", "--sync", "910", "110", "mousedown", "3",
                         "mousemove", "--sync", "1150", "280", "mouseup", "3",
                         "mousemove", "--sync", "960", "160", "mousedown", "1",
                         "mousemove", "--sync", "1010", "190", "mouseup", "1" }
        << QRect(QPoint(960, 160), QPoint(1010, 190));
}

void tst_PictalX11::rectangle()
{
    QFETCH(QStringList, actions);
    QFETCH(QRect, expected);

    Pictal dialog;
    QSignalSpy finished(&dialog, &QDialog::finished);
    FullScreenView *view = startView(dialog, CaptureMode::Rectangle);
    QVERIFY(view);
    QVERIFY(!dialog.isVisible());
    // The view lies exactly on the desktop and shows the picture unscaled.
    QCOMPARE(view->geometry(), Desktop);
    // The widget's idea of its place and that of its native window are compared separately; an
    // offset between them would shift the selection against the pointer.
    QCOMPARE(view->windowHandle()->geometry(), Desktop);

    QVERIFY(xdotool(actions));
    QTRY_VERIFY(dialog.isVisible());
    // Showing the review is not the end of the dialog: finished() comes when the user has decided
    // what to do with the picture.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(dialog.picture().size(), expected.size());
    // The size alone would not reveal a shifted selection; comparing from the expected corner
    // does.
    const QString mismatch = patternMismatch(dialog.picture().toImage(), expected.topLeft());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QTRY_VERIFY(!shownView());
}

// Three buttons at three places, all selecting the same window. (901, 101) lies in the 4-pixel
// border, which belongs to the picture, and (1150, 250) is beyond the monitor boundary at x =
// 1024.
void tst_PictalX11::window_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("left button on the pattern") << "1" << PatternInside.center();
    QTest::newRow("right button on the border") << "3" << PatternOuter.topLeft() + QPoint(1, 1);
    QTest::newRow("middle button on the second monitor") << "2" << QPoint(1150, 250);
}

void tst_PictalX11::window()
{
    QFETCH(QString, button);
    QFETCH(QPoint, at);

    Pictal dialog;
    QVERIFY(startView(dialog, CaptureMode::Window));
    // The view covers the whole desktop and is the topmost window: it is skipped.
    QVERIFY(xdotool({ "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                      "click", button }));
    QTRY_VERIFY(dialog.isVisible());
    QCOMPARE(dialog.picture().size(), PatternOuter.size());
    const QString mismatch = patternMismatch(dialog.picture().toImage(), PatternOuter.topLeft());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_PictalX11::endsWithoutSelection_data()
{
    QTest::addColumn<CaptureMode>("mode");
    QTest::addColumn<QStringList>("actions");

    QTest::newRow("rectangle: focus lost")
        << CaptureMode::Rectangle << QStringList { "windowfocus", "PATTERN" };
    QTest::newRow("rectangle: focus lost after a right click")
        << CaptureMode::Rectangle
        << QStringList { "mousemove", "--sync", "950", "150", "click", "3", "windowfocus", "PATTERN" };
    // The button is still down when the focus goes, so half a selection exists; it must be dropped
    // rather than reviewed.
    QTest::newRow("rectangle: focus lost while dragging")
        << CaptureMode::Rectangle
        << QStringList { "mousemove", "--sync", "950", "150", "mousedown", "1",
                         "mousemove", "--sync", "990", "190", "windowfocus", "PATTERN" };
    QTest::newRow("rectangle: Escape") << CaptureMode::Rectangle << QStringList { "key", "Escape" };
    QTest::newRow("window: Escape") << CaptureMode::Window << QStringList { "key", "Escape" };
    // (300, 700) is on the first monitor, well below and left of the pattern window, so only the
    // root lies under the view there.
    QTest::newRow("window: click where no window is")
        << CaptureMode::Window << QStringList { "mousemove", "--sync", "300", "700", "click", "1" };
}

void tst_PictalX11::endsWithoutSelection()
{
    QFETCH(CaptureMode, mode);
    QFETCH(QStringList, actions);
    // Case-sensitive, so PATTERN becomes the window id while windowfocus is left alone.
    actions.replaceInStrings(QStringLiteral("PATTERN"), m_patternWindow);

    Pictal dialog;
    auto *shown = new ShowCounter(&dialog);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QVERIFY(startView(dialog, mode));
    QVERIFY(xdotool(actions));
    QTRY_COMPARE(finished.count(), 1);
    // The first argument of the first signal is the dialog's result code.
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    QCOMPARE(shown->count, 0);
    QTRY_VERIFY(!shownView());
    // The X server remembers a pressed button beyond this row. The dragging row leaves button 1
    // down, and the next row's press would otherwise not be a new one.
    QVERIFY(xdotool({ "mouseup", "1" }));
    // Later focus changes of the dying view report nothing more.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
}

void tst_PictalX11::previewKeepsAspectRatio()
{
    Pictal dialog;
    QVERIFY(captureWindow(dialog));
    auto *label = dialog.findChild<QLabel *>("lblPictal");
    QVERIFY(label);
    // Works out the wanted size from the label's size at the time of the call, so it can be
    // retried while the layout settles. For a label of 400 x 600, a 308 x 208 picture should be
    // shown at 400 x 270.
    const auto previewFits = [&] {
        const QSize wanted = PatternOuter.size().scaled(label->size(), Qt::KeepAspectRatio);
        return label->pixmap().size() == wanted;
    };
    QTRY_VERIFY(previewFits());
    // Wide and low: the height is the limit, so the preview fills the label from top to bottom.
    // The tall shape below makes the width the limit.
    dialog.resize(900, 300);
    QTRY_VERIFY(previewFits());
    QCOMPARE(label->pixmap().height(), label->height());
    dialog.resize(420, 700);
    QTRY_VERIFY(previewFits());
    QCOMPARE(label->pixmap().width(), label->width());
    // What is handed on keeps its full size.
    QCOMPARE(dialog.picture().size(), PatternOuter.size());
}

void tst_PictalX11::copy()
{
    Pictal dialog;
    QVERIFY(captureWindow(dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);
    // click() runs the button's slots before it returns, so the result is checked without waiting.
    dialog.findChild<QPushButton *>("btnCopyToClip")->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());

    // This process serves the clipboard: read it back while its event loop runs.
    QProcess xclip;
    xclip.start("xclip", { "-selection", "clipboard", "-t", "image/png", "-o" });
    // waitForFinished() would block this process's event loop, which has to answer xclip's
    // request, and both sides would wait until the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 20000);
    QCOMPARE(xclip.exitCode(), 0);
    QImage pasted;
    QVERIFY(pasted.loadFromData(xclip.readAllStandardOutput(), "PNG"));
    const QString mismatch = patternMismatch(pasted, PatternOuter.topLeft());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(pasted.size(), PatternOuter.size());
}

void tst_PictalX11::save_data()
{
    // typed is the name entered and existing a file made beforehand, if not empty. written is the
    // name the picture must end up under; empty means that nothing is saved and the review stays
    // open.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("answer"); // to the overwrite question; 0: none asked

    QTest::newRow("no suffix") << "shot" << "" << "shot.png" << 0;
    // The suffix is recognised whatever its case, so no second one is added.
    QTest::newRow("suffix in capitals kept") << "shot.PNG" << "" << "shot.PNG" << 0;
    // The file dialog saw an existing "shot.jpg"; what is written is "shot.jpg.png".
    QTest::newRow("other suffix over an existing file") << "shot.jpg" << "shot.jpg" << "shot.jpg.png" << 0;
    // The file dialog was given "shot.jpg", which does not exist, so the question about
    // "shot.jpg.png" has to come after the suffix is added.
    QTest::newRow("final name exists, replaced")
        << "shot.jpg" << "shot.jpg.png" << "shot.jpg.png" << int(QMessageBox::Yes);
    QTest::newRow("final name exists, kept")
        << "shot" << "shot.png" << "" << int(QMessageBox::No);
}

void tst_PictalX11::save()
{
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    QFETCH(QString, written);
    QFETCH(int, answer);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Not valid PNG data, so an untouched old file cannot pass for the saved picture, and it can
    // be compared byte for byte afterwards.
    const QByteArray before("not a picture");
    if (!existing.isEmpty()) {
        // The file is closed, and its content written out, at the end of this block, before the
        // dialog can look at it.
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }

    Pictal dialog;
    QVERIFY(captureWindow(dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);

    ModalAnswerer answerer;
    QString suggested, caption;
    QStringList filters;
    answerer.expect([&](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        if (!files)
            return;
        // Read before a name is typed, while the dialog still holds the suggestion.
        suggested = files->selectedFiles().value(0);
        caption = files->windowTitle();
        filters = files->nameFilters();
        // As once the dialog is activated: the name field has the keyboard focus.
        QApplication::setActiveWindow(files);
        if (auto *name = files->findChild<QLineEdit *>("fileNameEdit"))
            name->setFocus();
        QVERIFY(enterFileName(files, dir.filePath(typed)));
        // Queued, so that the dialog closes from its own event loop after this handler has
        // returned.
        QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
    });
    QString question;
    // Handlers are used up in order, the file dialog's first. One for a question that does not
    // come would remain, and allAnswered() would then fail.
    if (answer) {
        answerer.expect([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return;
            question = box->text();
            box->button(QMessageBox::StandardButton(answer))->click();
        });
    }
    dialog.findChild<QPushButton *>("btnSaveToFile")->click();
    QVERIFY(answerer.allAnswered());

    // Lies below the temporary HOME that main() sets, not in the real user's documents.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(suggested, documents + "/untitled.png");
    QCOMPARE(caption, QStringLiteral("Save As"));
    QCOMPARE(filters, QStringList({ "PNG Files (*.png)", "All Files (*)" }));
    // The question must name the full path with the suffix added, not the name as typed.
    if (answer)
        QVERIFY2(question.contains(dir.filePath(existing)), qPrintable(question));

    // After No the user is back in the review dialog and can save under another name.
    if (written.isEmpty()) {
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.isVisible());
    } else {
        QCOMPARE(finished.count(), 1);
        const QString mismatch = patternMismatch(readPng(dir.filePath(written)), PatternOuter.topLeft());
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
    // Skipped in the replaced row, where existing and written are the same. In the other rows with
    // an existing file its old bytes must still be there.
    if (!existing.isEmpty() && existing != written) {
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
    // Empty names are dropped, and the replaced row's two equal names become one. The folder must
    // then hold exactly these files: "shot.jpg" and "shot.jpg.png" in the third row.
    const QStringList expectedFiles = QStringList { existing, written }.filter(QRegularExpression(".+"));
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QStringList wanted = expectedFiles;
    wanted.removeDuplicates();
    files.sort();
    wanted.sort();
    QCOMPARE(files, wanted);
}

void tst_PictalX11::saveCancelled()
{
    Pictal dialog;
    QVERIFY(captureWindow(dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);
    ModalAnswerer answerer;
    // Rejecting through the event loop has the effect of the user's Cancel. It must leave the
    // picture in review, without a warning or a result.
    answerer.expect([](QWidget *modal) { QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection); });
    dialog.findChild<QPushButton *>("btnSaveToFile")->click();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(finished.count(), 0);
    QVERIFY(dialog.isVisible());
}

// The saving is done by a separate program run as nobody, because permission bits do not stop
// root, and the folder's owner may write to it.
void tst_PictalX11::saveIntoUnwritableFolder()
{
    QString why;
    if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // QTemporaryDir makes its folder accessible to the owner alone. The other user must be able to
    // pass through it to reach "locked", or the save would fail for another reason than the one
    // tested.
    QVERIFY(QFile::setPermissions(dir.path(), readable));
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), readable));

    // The name is handed over without a suffix; the warning has to show the final name, with
    // ".png".
    const QString target = dir.filePath("locked/shot.png");
    const TestSupport::CommandResult result = TestSupport::runCommandAsUser(
        QStringLiteral("nobody"), QStringLiteral(CORVANE_TEST_BIN_DIR "/pictalsaver"),
        { dir.filePath("locked/shot") });
    QVERIFY(result.started);
    QCOMPARE(result.exitCode, 0);
    const QString output = QString::fromLocal8Bit(result.standardOutput);
    QVERIFY2(output.contains(QStringLiteral("message: The screen shot could not be saved as %1.\n")
                                 .arg(target)), qPrintable(output + result.standardError));
    // open: 1 means that the review dialog survived the failure, answered: 1 that both the file
    // dialog and the warning came up.
    QVERIFY2(output.contains(QStringLiteral("open: 1\nanswered: 1")), qPrintable(output));
    // Hidden entries are listed too, so a temporary file left by the failed save would show.
    QCOMPARE(QDir(dir.filePath("locked")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void tst_PictalX11::print_data()
{
    QTest::addColumn<bool>("intoMissingFolder");
    QTest::newRow("to a PDF file") << false;
    QTest::newRow("to a folder that does not exist") << true;
}

void tst_PictalX11::print()
{
    QFETCH(bool, intoMissingFolder);
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        QSKIP("pdftoppm (poppler-utils) is not installed");

    QTemporaryDir dir;
    // "missing" is not created, so the printer cannot open its output file in that row.
    const QString pdf = intoMissingFolder ? dir.filePath("missing/shot.pdf") : dir.filePath("shot.pdf");
    int resolution = 0;
    Pictal::setPrintSetup([&](QPrinter *printer) {
        // Kept for turning the PDF back into pixels at the same scale; a value above 0 also proves
        // that this setup was called.
        resolution = printer->resolution();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        // Without margins the page's drawing area starts at the paper's corner, where the
        // comparison below expects the picture.
        printer->setPageMargins(QMarginsF(0, 0, 0, 0));
        return true;
    });

    Pictal dialog;
    QVERIFY(captureWindow(dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QString warning;
    ModalAnswerer answerer;
    if (intoMissingFolder) {
        answerer.expect([&](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                warning = box->text();
                box->accept();
            }
        });
    }
    dialog.findChild<QPushButton *>("btnPrint")->click();
    QVERIFY(answerer.allAnswered());
    QVERIFY(resolution > 0);

    if (intoMissingFolder) {
        QCOMPARE(warning, QStringLiteral("The screen shot could not be printed."));
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.isVisible());
        // This row leaves no PDF to examine.
        return;
    }
    QCOMPARE(finished.count(), 1);
    QProcess pdftoppm;
    // At the printer's own resolution one picture pixel becomes one page pixel. With -singlefile
    // the output is named page.png, without a page number.
    pdftoppm.start("pdftoppm", { "-r", QString::number(resolution), "-png", "-singlefile", pdf,
                                 dir.filePath("page") });
    QVERIFY(pdftoppm.waitForFinished(30000));
    QCOMPARE(pdftoppm.exitCode(), 0);
    const QImage page = readPng(dir.filePath("page.png"));
    QVERIFY(!page.isNull());
    // The picture lies unscaled at the page's top-left corner. The PDF stores it as
    // JPEG, so pixels differ a little: compare the means of 8 x 8 blocks away from the
    // sharp edges of the border, and the edges, where the border meets the white page.
    const QImage picture = dialog.picture().toImage().convertToFormat(QImage::Format_RGB32);
    // Leaves room for the points beyond the picture that are read further down.
    QVERIFY(page.width() >= picture.width() + 8 && page.height() >= picture.height() + 8);
    // The mean of one colour channel over 64 pixels, 0 being blue, 1 green and 2 red, after their
    // place in the pixel value. The block must lie wholly inside the image.
    const auto blockMean = [](const QImage &image, int left, int top, int channel) {
        int sum = 0;
        for (int y = top; y < top + 8; ++y)
            for (int x = left; x < left + 8; ++x)
                sum += (image.pixel(x, y) >> (8 * channel)) & 0xff;
        return sum / 64;
    };
    // Starts 8 pixels in and stops at least 8 before the far edge, clear of the 4-pixel border.
    // For 308 x 208, top runs from 8 to 192 and left from 8 to 288: 24 rows of 36 blocks.
    for (int top = 8; top + 16 <= picture.height(); top += 8) {
        for (int left = 8; left + 16 <= picture.width(); left += 8) {
            for (int channel = 0; channel < 3; ++channel) {
                const int want = blockMean(picture, left, top, channel);
                const int got = blockMean(page, left, top, channel);
                QVERIFY2(qAbs(want - got) <= 6, qPrintable(QStringLiteral("block at %1,%2: %3 against %4")
                                                           .arg(left).arg(top).arg(got).arg(want)));
            }
        }
    }
    // Limits rather than an exact colour, since JPEG shifts the border's green slightly.
    const auto isGreen = [](QRgb pixel) { return qGreen(pixel) > 200 && qRed(pixel) < 60 && qBlue(pixel) < 60; };
    const QPoint lastPixel(picture.width() - 1, picture.height() - 1);
    QVERIFY(isGreen(page.pixel(0, 0)));
    QVERIFY(isGreen(page.pixel(lastPixel)));
    // (305, 205) is still in the border, which covers 304 to 307 and 204 to 207. A picture printed
    // at another scale would have something else at these corners.
    QVERIFY(isGreen(page.pixel(lastPixel.x() - 2, lastPixel.y() - 2)));
    // Beyond the picture the page stays white (the rasteriser may cover one more
    // column and row with the image's edge).
    QCOMPARE(page.pixel(lastPixel + QPoint(2, 0)), qRgb(255, 255, 255));
    // Exact white is right here: the paper outside the image does not go through JPEG.
    QCOMPARE(page.pixel(lastPixel + QPoint(0, 2)), qRgb(255, 255, 255));
}

// Written out instead of QTEST_MAIN because server and environment must be ready before
// QApplication is constructed, which connects to the display. app is declared after xvfb and home
// and so is destroyed while both still exist.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    XvfbServer xvfb;
    if (!home.isValid() || !xvfb.start({ "-screen", "0", "1824x768x24" })
        || !xvfb.setMonitors({ PictalFixture::FirstMonitor, PictalFixture::SecondMonitor })) {
        std::fprintf(stderr, "Xvfb with two monitors could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The dialogs then find and leave no settings in the real home folder. XDG_CONFIG_HOME is
    // cleared below because it would take precedence over HOME for configuration.
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_SESSION_TYPE");
    qunsetenv("WAYLAND_DISPLAY");
    // The save dialog is expected to suggest a file in this folder, so it has to exist.
    QDir(home.path()).mkpath("Documents");

    QApplication app(argc, argv);
    app.setApplicationName("Corvane 2012");
    tst_PictalX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pictal_x11.moc"
