/*
 * Two table-driven tests check two free functions: captureModeFromArguments(), which turns an
 * argument list into a CaptureMode, and pictureRectOfWindow(), which moves a window's desktop
 * rectangle into picture coordinates. Qt Test runs a test function once per row of the _data
 * function that bears its name, and the row's columns are fetched by their names. Both functions
 * work on plain values, so the test needs no display.
 */
#include "pictal/capturemode.h"

#include <QTest>

class tst_CaptureMode : public QObject
{
    Q_OBJECT

private slots:
    void modeFromArguments_data();
    void modeFromArguments();
    void windowRectInPicture_data();
    void windowRectInPicture();
};

void tst_CaptureMode::modeFromArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CaptureMode>("mode");

    const QString program = QStringLiteral("/usr/bin/Pictal");
    QTest::newRow("no options") << QStringList { program } << CaptureMode::Rectangle;
    // Near misses: the comparison is exact and case-sensitive, so none of these counts and the
    // default remains.
    QTest::newRow("other arguments only")
        << QStringList { program, "-full", "window", "-Window", "--fullscreen", "x" }
        << CaptureMode::Rectangle;
    QTest::newRow("fullscreen") << QStringList { program, "-fullscreen" } << CaptureMode::FullScreen;
    QTest::newRow("window") << QStringList { program, "-window" } << CaptureMode::Window;
    QTest::newRow("rectangle") << QStringList { program, "-rectangle" } << CaptureMode::Rectangle;
    // The position in the list does not matter: -window stands first here, yet FullScreen wins.
    QTest::newRow("fullscreen is looked for before window")
        << QStringList { program, "-window", "-fullscreen" } << CaptureMode::FullScreen;
    QTest::newRow("window is looked for before rectangle")
        << QStringList { program, "-rectangle", "-window" } << CaptureMode::Window;
    QTest::newRow("the program path is compared too")
        << QStringList { "-window" } << CaptureMode::Window;
    QTest::newRow("a program path ending in an option is not one")
        << QStringList { "/tmp/-fullscreen" } << CaptureMode::Rectangle;
}

void tst_CaptureMode::modeFromArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(CaptureMode, mode);
    QCOMPARE(captureModeFromArguments(arguments), mode);
}

// The desktop origin is subtracted from the window's position and the size stays: in the second
// row -1000 - (-1280) gives 280 and -100 - (-200) gives 100.
void tst_CaptureMode::windowRectInPicture_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QPoint>("desktopOrigin");
    QTest::addColumn<QRect>("inPicture");

    QTest::newRow("desktop at the origin")
        << QRect(100, 50, 300, 200) << QPoint(0, 0) << QRect(100, 50, 300, 200);
    // A monitor left of and above the primary one: the picture starts at its corner.
    QTest::newRow("negative desktop origin")
        << QRect(-1000, -100, 300, 200) << QPoint(-1280, -200) << QRect(280, 100, 300, 200);
    QTest::newRow("window on the primary monitor, desktop to its left")
        << QRect(10, 20, 30, 40) << QPoint(-1920, 0) << QRect(1930, 20, 30, 40);
}

void tst_CaptureMode::windowRectInPicture()
{
    QFETCH(QRect, window);
    QFETCH(QPoint, desktopOrigin);
    QFETCH(QRect, inPicture);
    const QRect result = pictureRectOfWindow(window, desktopOrigin);
    QCOMPARE(result, inPicture);
    // Inclusive corners: right and bottom lie one short of the exclusive edge.
    QCOMPARE(result.right(), window.x() + window.width() - desktopOrigin.x() - 1);
    // In the negative-origin row this is -100 + 200 + 200 - 1 = 299, the same as 100 + 200 - 1.
    QCOMPARE(result.bottom(), window.y() + window.height() - desktopOrigin.y() - 1);
}

QTEST_GUILESS_MAIN(tst_CaptureMode)
#include "tst_capturemode.moc"
