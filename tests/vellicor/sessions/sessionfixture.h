/*
 * Builds settings of each session type as a QVariant, which writeSession() stores in a Session and
 * saves, and answers the message boxes that code under test puts up. A failed write ends the test
 * program through qFatal(), so callers have no result to check. MessageRecorder works through the
 * single show hook of TMessageBox and holds it for as long as it lives.
 */
#pragma once

// Connection trees on disk for the Connections tab's tests: real files written by
// the connection writer, in a temporary folder.

#include "vellicor/model/commandsessionsettings.h"
#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/model/tesselsessionsettings.h"
#include "vellicor/model/xdmcpsessionsettings.h"
#include "vellicor/store/tmessagebox.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>

namespace Fixture
{

// Missing parent folders are created first. The module name and the type of the settings are not
// compared, so they can be made to disagree. The returned id is that of the saved session.
inline QUuid writeSession(const QString &path, const QString &module, const QString &name,
    const QVariant &settings)
{
    RefPtr<Session> s = Session::create();
    s->module() = module;
    s->name() = name;
    s->settings() = settings;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!s->save(path))
        qFatal("cannot write fixture %s", qPrintable(path));
    return s->uuid();
}

// Settings of a type with host, login and password.
template <typename T>
QVariant withLogin(const QString &host, const QString &login, const QString &password, bool shared)
{
    T v;
    v.setHost(host);
    v.setLogin(login);
    v.setPassword(password);
    v.setPasswordIsShared(shared);
    return QVariant::fromValue(v);
}

inline QVariant ssh(const QString &host, const QString &login, const QString &password = {},
    bool shared = false)
{
    return withLogin<SshSessionSettings>(host, login, password, shared);
}

inline QVariant telnet(const QString &host, const QString &login, const QString &password = {})
{
    return withLogin<TelnetSessionSettings>(host, login, password, false);
}

inline QVariant rexec(const QString &host, const QString &login, const QString &password = {})
{
    return withLogin<RexecSessionSettings>(host, login, password, false);
}

inline QVariant command(const QString &target)
{
    CommandSessionSettings v;
    v.setTarget(target);
    return QVariant::fromValue(v);
}

// Takes no password, so it sets its fields itself instead of using withLogin(), which sets one.
inline QVariant rsh(const QString &host, const QString &login)
{
    RshSessionSettings v;
    v.setHost(host);
    v.setLogin(login);
    return QVariant::fromValue(v);
}

inline QVariant xdmcp(int mode, const QStringList &hosts)
{
    XdmcpSessionSettings v;
    v.setMode(mode);
    v.setHosts(hosts);
    return QVariant::fromValue(v);
}

// Replaces an existing file. A short write counts as a failure too, since write() returns the
// number of bytes written, or -1.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Records every message box and answers modal ones with the given button, so
// that nothing blocks. Non-modal boxes are closed at once.
class MessageRecorder
{
public:
    // The hook keeps a pointer to this object, so the recorder must stay where it is and outlive
    // the boxes it records. Use one at a time: a second would take over the hook, and its
    // destructor would empty it for both.
    explicit MessageRecorder(int answer = QMessageBox::Ok)
    {
        TMessageBox::setShowHook([this, answer](QMessageBox *box) {
            texts.append(box->text());
            titles.append(box->windowTitle());
            QPointer<QMessageBox> guard(box);
            // Put off until the event loop runs, so that a box run with exec() is already waiting
            // when it is answered. The box is the timer's context and is guarded as well, because
            // it may be deleted before then.
            QTimer::singleShot(0, box, [guard, answer] {
                if (!guard)
                    return;
                // A box without the wanted button is closed with -1, so that its exec() still
                // returns.
                if (QAbstractButton *b = guard->button(QMessageBox::StandardButton(answer)))
                    b->click();
                else
                    guard->done(-1);
            });
        });
    }
    ~MessageRecorder() { TMessageBox::setShowHook({}); }

    QStringList texts;
    QStringList titles;
};

} // namespace Fixture
