#pragma once

#include "tests/support/xvfbserver.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// One private Xvfb with the WinIME stand-in in front of it, and the programs of a test:
// `ime` connects through the stand-in, XIM clients reach Xvfb directly.
class ImeRig final
{
public:
    ImeRig();
    ~ImeRig();

    // Starts Xvfb and the stand-in (extra stand-in arguments such as --auth-name). False
    // with the reason in error() when either did not come up.
    [[nodiscard]] bool start(const QStringList &standInArguments = {});
    QString error() const { return m_error; }

    // Ends the stand-in, which closes every connection through it.
    void stopStandIn();

    QString xvfbDisplay() const { return m_xvfb.display(); }
    QString standInDisplay() const { return m_standInDisplay; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The environment of the programs: C.UTF-8, the input method "XIME" for clients.
    QProcessEnvironment environment() const;

    // Starts ime on the stand-in's display with extra arguments and environment.
    void startIme(const QStringList &arguments = {}, const QProcessEnvironment &extra = {});
    QProcess &ime() { return m_ime; }
    // Ends ime and returns what it wrote on standard error.
    QByteArray stopIme();

    // Waits until the root window lists the server name in XIM_SERVERS.
    [[nodiscard]] bool waitForImServer(const QString &name = QStringLiteral("XIME"));

    // The stand-in's log so far, one request or event a line.
    QList<QByteArray> log() const;
    // Waits (at most ten seconds) for a log line starting with prefix; returns it.
    QByteArray waitForLog(const QByteArray &prefix, const QByteArray &containing = {}) const;
    // Sends one control command and returns the stand-in's answer ("ok" or "error ...").
    QByteArray command(const QByteArray &line);

private:
    QTemporaryDir m_dir;
    XvfbServer m_xvfb;
    QProcess m_standIn;
    QProcess m_ime;
    QString m_standInDisplay;
    QString m_error;
};

// An XIM client of the tests (ximclient) started on the rig's Xvfb; its lines of output.
class XimClient final
{
public:
    XimClient(ImeRig &rig, const QStringList &arguments, const QProcessEnvironment &extra = {});
    ~XimClient();
    // Waits for a line that starts with prefix; empty on timeout or exit.
    QByteArray waitForLine(const QByteArray &prefix, int timeoutMs = 20000);
    QList<QByteArray> lines() const { return m_lines; }
    QProcess &process() { return m_process; }

private:
    void readLines();
    QProcess m_process;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
};
