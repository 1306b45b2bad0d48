#pragma once

#include "mediator.h"

#include <QDateTime>
#include <QMap>
#include <QRect>
#include <QSet>

#include <memory>

class FileSystemWatcher;

// The per-user options of a program in a ".uo" file (root UserOptions): the
// application's own "Vellicor.uo" (kind 0) or the X server's "XServer.uo" (kind 1).
// Reads the file when made and whenever it changes on disk; users change the members
// in memory; the file is written when the application is about to quit. GUI thread.
class UserOptionsMediator : public Mediator
{
    Q_OBJECT

public:
    enum Kind : int { ApplicationKind = 0, ServerKind = 1 };

    explicit UserOptionsMediator(const QString &path, QObject *parent = nullptr);
    // A store of the X server's options; nothing in the application makes one.
    UserOptionsMediator(const QString &path, Kind kind, QObject *parent = nullptr);
    ~UserOptionsMediator() override;

    int kind() const { return m_kind; }
    QString path() const { return m_path; }

    QSet<QString> &expandedSessionPaths() { return m_expandedSessionPaths; }
    QMap<QString, QRect> &windowStates() { return m_windowStates; }
    int &keyboardRemapAbortedDontShowAgain() { return m_keyboardRemapAbortedDontShowAgain; }
    int &sessionSavePassword() { return m_sessionSavePassword; }
    int &sessionStatusCloseOnComplete() { return m_sessionStatusCloseOnComplete; }
    QDateTime &lastUpdate() { return m_lastUpdate; }
    bool &dontShowQuickConnect() { return m_dontShowQuickConnect; }
    bool &createAutostart() { return m_createAutostart; }
    bool &dontShowTesselWarningDlg() { return m_dontShowTesselWarningDlg; }

    bool isExpandedPath(QString path) const;
    void addExpandedPath(QString path);

    // Throws ArgumentException ("name") when nothing is stored under name.
    QRect &windowState(const QString &name);
    void setWindowState(const QString &name, const QRect &rect);

    static QString rectToString(const QRect &rect);
    static QRect rectFromString(const QString &text);

public slots:
    void reloadFromFile();
    void saveToFile() override;

protected slots:
    void fileChanged(const QString &path) override;

private:
    void construct();
    void readFile();
    void readApplicationOptions();
    void readServerOptions();
    bool writeApplicationOptions();
    bool writeServerOptions();
    void saveAtQuit();

    int m_kind = ApplicationKind;
    QString m_path;
    std::unique_ptr<FileSystemWatcher> m_watcher;
    QSet<QString> m_expandedSessionPaths;
    QMap<QString, QRect> m_windowStates;
    int m_keyboardRemapAbortedDontShowAgain = 0;
    int m_sessionSavePassword = 0;
    int m_sessionStatusCloseOnComplete = 2;
    QDateTime m_lastUpdate;
    bool m_dontShowQuickConnect = false;
    bool m_createAutostart = true;
    bool m_dontShowTesselWarningDlg = false;
    bool m_quitting = false;
};
