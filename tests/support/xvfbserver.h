#pragma once

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

// A private Xvfb for a test. Xvfb picks the first free display itself (-displayfd)
// and names it once it accepts clients, so parallel tests never race for a number.
// The server dies with the test process, and is stopped on destruction.
class XvfbServer final
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Extra arguments such as {"-screen", "0", "800x600x24"}. False when Xvfb is
    // missing or did not come up within ten seconds.
    [[nodiscard]] bool start(const QStringList &extraArguments = {});
    void stop();

    // Splits the one root window into monitors (RandR 1.5 through xrandr), which Qt
    // reports as the screens of one virtual desktop; the first is the primary. Call
    // after start. False when xrandr is missing or failed.
    [[nodiscard]] bool setMonitors(const QList<QRect> &monitors);

    // ":N" once started, else empty.
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};
