/*
 * Puts a known picture on the desktop and checks captures of it. startPatternWindow() runs the
 * painter at fixed rectangles, and patternMismatch() computes the expected colours with the same
 * pattern_pixel() the painter uses. Both return an empty string on success and a reason otherwise.
 * The remaining helpers operate other programs and dialogs, with ModalAnswerer handling modal
 * windows from a timer.
 */
#include "pictalfixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

namespace PictalFixture
{

// Anything outside the inner rectangle counts as border, so callers first check that the point
// lies in PatternOuter. A point 6 right and 10 down from the inner corner gives red 5, green 10,
// blue 8, or 0xff050a08.
QRgb expectedPixel(const QPoint &desktopPoint)
{
    if (!PatternInside.contains(desktopPoint))
        return 0xff000000u | PATTERN_BORDER_PIXEL;
    const QPoint inside = desktopPoint - PatternInside.topLeft();
    return 0xff000000u | pattern_pixel(inside.x(), inside.y());
}

QString patternMismatch(const QImage &picture, const QPoint &origin)
{
    if (picture.isNull())
        return QStringLiteral("no picture");
    // In this format pixel() returns an alpha of 0xff, which matches the expected values.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            // A point outside the window's outer rectangle is always a mismatch. The 0 merely
            // fills the message.
            const QRgb expected = PatternOuter.contains(at) ? expectedPixel(at) : 0;
            if (!PatternOuter.contains(at) || image.pixel(x, y) != expected)
                return QStringLiteral("at %1,%2 of the desktop: %3, expected %4")
                    .arg(at.x()).arg(at.y())
                    .arg(image.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected, 8, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

QString startPatternWindow(QProcess &process, QString *window)
{
    process.start(QStringLiteral(CORVANE_TEST_BIN_DIR "/patternwindow"),
                  { QString::number(PatternOuter.x()), QString::number(PatternOuter.y()),
                    QString::number(PatternInside.width()), QString::number(PatternInside.height()),
                    QString::number(PatternBorder) });
    if (!process.waitForStarted(10000))
        return QStringLiteral("patternwindow did not start");
    QByteArray line;
    // The line may arrive in pieces, so reading goes on until the line break.
    while (!line.contains('\n')) {
        if (!process.waitForReadyRead(10000))
            return QStringLiteral("patternwindow did not come up: ") + process.readAllStandardError();
        line += process.readAllStandardOutput();
    }
    const auto match = QRegularExpression(QStringLiteral("^ready (\\d+)")).match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return QStringLiteral("patternwindow said ") + QString::fromLatin1(line);
    *window = match.captured(1);
    return QString();
}

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(20000)) {
        // Killed and then awaited, so that no running process is left when the QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool enterFileName(QFileDialog *dialog, const QString &path)
{
    // The object name belongs to Qt's own file dialog, so a native dialog yields false here.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return false;
    edit->setText(path);
    return true;
}
} // namespace PictalFixture

ModalAnswerer::ModalAnswerer(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    // A modal exec() runs its own event loop, in which this timer keeps firing, so a blocked
    // caller can still be answered.
    m_timer.start(10);
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // Comparing with the last window keeps one dialog from using up two handlers while it stays
    // open.
    if (!modal || modal == m_last || m_handlers.isEmpty() || !modal->isVisible())
        return;
    // The window is noted and its handler removed before the call, because the handler may open
    // another modal window and poll() then runs again inside it.
    m_last = modal;
    const Handler handler = m_handlers.takeFirst();
    handler(modal);
}
