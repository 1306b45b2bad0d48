#pragma once

#include "elementtree.h"

#include "common/refbase.h"

#include <QDomDocument>
#include <QObject>
#include <QUuid>
#include <QVariant>

class CommandSessionSettings;
class RexecSessionSettings;
class RLoginSessionSettings;
class RshSessionSettings;
class SshSessionSettings;
class TelnetSessionSettings;
class XdmcpSessionSettings;
class TesselSessionSettings;

// One stored connection: the contents of one connection file (".cvne"). Holds the
// launch options, the identity and exactly one typed settings value, and keeps the
// document it was read from so that a save leaves unknown elements in place.
// Made only by create(), owned through RefPtr; GUI thread only. load() and save()
// report failure by their result and never throw.
class Session final : public QObject, public RefBase
{
    Q_OBJECT

public:
    enum NewInstance : int {
        NewInstanceNever,
        NewInstanceNeeded,
        NewInstanceAlways,
        NewInstancePrompt
    };
    enum WindowMode : int {
        WindowModeSingle,
        WindowModeMultiple,
        WindowModeBoth,
        WindowModeDefault
    };
    enum ShowStatus : int {
        ShowStatusAlways,
        ShowStatusOnOutput,
        ShowStatusOnLikelyError,
        ShowStatusOnError
    };

    ~Session() override;

    [[nodiscard]] static RefPtr<Session> create();

    QUuid &uuid() { return m_uuid; }
    const QUuid &uuid() const { return m_uuid; }
    QString &name() { return m_name; }
    const QString &name() const { return m_name; }
    QString &module() { return m_module; }
    const QString &module() const { return m_module; }
    NewInstance &newInstance() { return m_newInstance; }
    NewInstance newInstance() const { return m_newInstance; }
    WindowMode &windowMode() { return m_windowMode; }
    WindowMode windowMode() const { return m_windowMode; }
    bool &hideOnStart() { return m_hideOnStart; }
    bool hideOnStart() const { return m_hideOnStart; }
    ShowStatus &showStatus() { return m_showStatus; }
    ShowStatus showStatus() const { return m_showStatus; }
    QVariant &settings() { return m_settings; }
    const QVariant &settings() const { return m_settings; }

    // Each returns a copy of the settings as its type; when another type (or nothing)
    // is held, the held value is converted (or defaults are made) and kept first.
    CommandSessionSettings commandSettings();
    RexecSessionSettings rexecSettings();
    RLoginSessionSettings rloginSettings();
    RshSessionSettings rshSettings();
    SshSessionSettings sshSettings();
    TelnetSessionSettings telnetSettings();
    XdmcpSessionSettings xdmcpSettings();
    TesselSessionSettings tesselSettings();

    // Reads the connection file at path. False when it cannot be opened, is not
    // well-formed or has no Session root; the kept document is then unchanged.
    [[nodiscard]] bool load(const QString &path);
    // The same for the file named name in the folder open as directory (a descriptor, or
    // AT_FDCWD), which is path: a tree read opens each file from its folder rather than
    // walking the whole path again.
    [[nodiscard]] bool load(const QString &path, int directory, const char *name);
    // Writes into the kept document and replaces the file at path in one move. False
    // when the file cannot be written or the settings do not match the module; the
    // file at path is then untouched.
    [[nodiscard]] bool save(const QString &path);

    // True when both were loaded from the same bytes and hold the same values: the
    // same file read twice, neither changed nor saved since. A tree kept on screen
    // keeps such a connection rather than take the fresh copy.
    bool readsAs(const Session &other) const;

    // The kept document, as the last load or save left it.
    const QDomDocument &document() const;

    static QString newInstanceToString(int value);
    static QString windowModeToString(int value);
    static QString showStatusToString(int value);
    static NewInstance newInstanceFromString(const QString &text);
    static WindowMode windowModeFromString(const QString &text);
    static ShowStatus showStatusFromString(const QString &text);

private:
    Session();
    void readSettings(const ElementTree::Element &settings);
    [[nodiscard]] bool writeSettings(QDomElement settings);

    // After a load the document is kept as the file's bytes and parsed again only
    // when asked for: a tree of a large library would otherwise hold thousands of
    // documents. m_source is empty whenever m_document is current.
    void ensureDocument() const;

    mutable QDomDocument m_document;
    mutable QByteArray m_source;
    // The bytes of the last load; null once saved (or never loaded).
    QByteArray m_loaded;
    QUuid m_uuid;
    QString m_name;
    QString m_module;
    NewInstance m_newInstance = NewInstanceNever;
    WindowMode m_windowMode = WindowModeDefault;
    bool m_hideOnStart = false;
    ShowStatus m_showStatus = ShowStatusOnLikelyError;
    QVariant m_settings;
};
