#include "vellicor/shell/firstexposure.h"

#include <QWidget>
#include <QtTest>

// Start-up measurements take the moment the main window is on screen: the action runs
// once, after the window was exposed, never for a window that was only created.
class TestFirstExposure : public QObject
{
    Q_OBJECT

private slots:
    void runsOnceAfterExposure();
};

void TestFirstExposure::runsOnceAfterExposure()
{
    QWidget window;
    window.resize(200, 100);
    window.winId();
    int runs = 0;
    bool exposedThen = false;
    whenFirstExposed(window.windowHandle(), [&] {
        ++runs;
        exposedThen = window.windowHandle()->isExposed();
    });
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);

    window.show();
    QTRY_COMPARE(runs, 1);
    QVERIFY(exposedThen);

    window.hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
}

QTEST_MAIN(TestFirstExposure)
#include "tst_firstexposure.moc"
