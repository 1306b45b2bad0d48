/*
 * Shows and hides real windows that carry a GeometrySaver event filter and compares their geometry
 * with the rectangles held in a UserOptionsMediator. Hiding a window stores its rectangle under
 * the window's name, and a later show under the same name applies it if it touches the desktop.
 * init() and cleanup() run around every test function and data row, so no stored rectangle carries
 * over from one to the next.
 */
#include "vellicor/store/geometrysaver.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

class tst_GeometrySaver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstShowKeepsPlace();
    void restore_data();
    void restore();
    void hideAndShowInOneRun();
    void otherObjectsPassThrough();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserOptionsMediator> m_options;
};

void tst_GeometrySaver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_options = std::make_unique<UserOptionsMediator>(m_dir->filePath("Vellicor.uo"));
}

void tst_GeometrySaver::cleanup()
{
    // The options go first because their file path lies inside the directory removed next.
    m_options.reset();
    m_dir.reset();
}

static QWidget *makeWindow(UserOptionsMediator *options, const QString &name)
{
    auto *window = new QWidget;
    window->installEventFilter(new GeometrySaver(options, name, window));
    return window;
}

void tst_GeometrySaver::firstShowKeepsPlace()
{
    std::unique_ptr<QWidget> window(makeWindow(m_options.get(), "TabbedView"));
    window->setGeometry(30, 40, 200, 100);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->geometry(), QRect(30, 40, 200, 100));
    // Showing alone must store nothing; the rectangle appears only after the hide below.
    QVERIFY(!m_options->windowStates().contains("TabbedView"));
    window->hide();
    QCOMPARE(m_options->windowState("TabbedView"), QRect(30, 40, 200, 100));
}

void tst_GeometrySaver::restore_data()
{
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<bool>("applied");
    QTest::newRow("inside") << QRect(10, 20, 300, 200) << true;
    // QRect::right() is left + width - 1. On a desktop 800 wide from 0 it is 799, so this
    // rectangle starts at 800, the first column outside.
    QTest::newRow("wholly right of the desktop")
        << QRect(desktop.right() + 1, 0, 300, 200) << false;
    QTest::newRow("wholly above") << QRect(0, -500, 300, 200) << false;
    // An overlap of a single pixel is enough, and the window is not pulled further in.
    QTest::newRow("one pixel inside, not moved")
        << QRect(desktop.right(), desktop.bottom(), 300, 200) << true;
    QTest::newRow("null rectangle") << QRect() << false;
}

void tst_GeometrySaver::restore()
{
    QFETCH(QRect, stored);
    QFETCH(bool, applied);
    m_options->setWindowState("SessionWizard", stored);
    std::unique_ptr<QWidget> window(makeWindow(m_options.get(), "SessionWizard"));
    // Differs from every stored row, so the final comparison can tell a restored window from an
    // untouched one.
    const QRect start(50, 60, 120, 80);
    window->setGeometry(start);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->geometry(), applied ? stored : start);
}

void tst_GeometrySaver::hideAndShowInOneRun()
{
    std::unique_ptr<QWidget> window(makeWindow(m_options.get(), "TabbedView"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->setGeometry(70, 80, 250, 150);
    // The platform may apply a new geometry late. Hiding before it has arrived would store the old
    // rectangle.
    QTRY_COMPARE(window->geometry(), QRect(70, 80, 250, 150));
    window->hide();
    // Moved while hidden, so that only the stored rectangle can bring the window back to 70,80.
    window->setGeometry(0, 0, 100, 100);
    window->show();
    QCOMPARE(window->geometry(), QRect(70, 80, 250, 150));
}

void tst_GeometrySaver::otherObjectsPassThrough()
{
    // A plain QObject has no geometry. The filter must return false, so that the events travel on,
    // and must store nothing.
    QObject object;
    GeometrySaver saver(m_options.get(), "Nothing", &object);
    object.installEventFilter(&saver);
    QEvent show(QEvent::Show);
    QCOMPARE(saver.eventFilter(&object, &show), false);
    QEvent hide(QEvent::Hide);
    QCOMPARE(saver.eventFilter(&object, &hide), false);
    QVERIFY(m_options->windowStates().isEmpty());
}

QTEST_MAIN(tst_GeometrySaver)
#include "tst_geometrysaver.moc"
