#pragma once

#include "tests/pictal/pattern.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <functional>

class QFileDialog;
class QWidget;

// The desktop the X11 tests run on: one root over two monitors side by side, the
// second shorter, and a pattern window across the boundary between them.
namespace PictalFixture
{
inline const QRect FirstMonitor(0, 0, 1024, 768);
inline const QRect SecondMonitor(1024, 0, 800, 600);
inline const QRect Desktop(0, 0, 1824, 768);
inline constexpr int PatternBorder = 4;
inline const QRect PatternInside(904, 104, 300, 200);
inline const QRect PatternOuter = PatternInside.adjusted(-PatternBorder, -PatternBorder,
                                                         PatternBorder, PatternBorder);

// The colour the pattern window shows at a desktop point of its outer rectangle.
QRgb expectedPixel(const QPoint &desktopPoint);

// "" when picture, whose top-left pixel lies at desktop point origin, shows the pattern
// window exactly; else where it first differs.
QString patternMismatch(const QImage &picture, const QPoint &origin);

// Starts patternwindow on the current display at PatternOuter; its X window id is
// returned through *window. Empty on success, else why not.
QString startPatternWindow(QProcess &process, QString *window);

// Types path into a file dialog's name field, as a user would; false when the dialog has
// none. QFileDialog::selectFile() leaves that field alone while it has the keyboard focus,
// which comes whenever the dialog happens to be activated.
bool enterFileName(QFileDialog *dialog, const QString &path);

// Runs xdotool with arguments on the current display; false when it failed.
bool xdotool(const QStringList &arguments);
} // namespace PictalFixture

// Answers the application's modal dialogs as they come up, one handler each, in order,
// so that a test can click buttons that open them without blocking.
class ModalAnswerer final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(QWidget *modal)>;
    explicit ModalAnswerer(QObject *parent = nullptr);
    void expect(Handler handler) { m_handlers.append(std::move(handler)); }
    bool allAnswered() const { return m_handlers.isEmpty(); }

private:
    void poll();

    QTimer m_timer;
    QList<Handler> m_handlers;
    QPointer<QWidget> m_last;
};
