#pragma once

#include "configvalues.h"
#include "mediator.h"

#include <QDomDocument>
#include <QStringList>

#include <memory>

class FileSystemWatcher;

// The store of the X server configuration "XServer.config". Merges the built-in
// defaults with the system copies (read in order) and the user's copy (read last, the
// only file written); the settings tabs edit the current values in place and ask for a
// save, which writes only the keys that changed. Reloads everything whenever one of
// its files changes on disk. Keys and elements it does not know survive in the user's
// copy. GUI thread only.
class ConfigMediator : public Mediator
{
    Q_OBJECT

public:
    ConfigMediator(
        const QStringList &systemPaths, const QString &userPath, QObject *parent = nullptr);
    ~ConfigMediator() override;

    StartupValues *startupValues() { return &m_values[Current].startup; }
    WindowValues *windowValues() { return &m_values[Current].window; }
    NetworkValues *networkValues() { return &m_values[Current].network; }
    InputValues *inputValues() { return &m_values[Current].input; }
    FontValues *fontValues() { return &m_values[Current].font; }
    SecurityValues *securityValues() { return &m_values[Current].security; }
    MiscValues *miscValues() { return &m_values[Current].misc; }

    // The three records: the defaults merged with the system copies, the current values
    // and the snapshot as last read or saved.
    enum Record { Defaults = 0, Current = 1, Snapshot = 2 };
    const ConfigValues &values(Record record) const { return m_values[record]; }

    // Where an unreadable user copy is moved before a save would replace it.
    QString badCopyPath() const;

public slots:
    void saveToFile() override;
    void saveToFile(Mediator::StateTypes stateType);
    void resetToDefaults(Mediator::StateTypes stateType = Mediator::AllStates) override;

protected slots:
    void fileChanged(const QString &path) override;

private:
    // Reads one document into a record; keys that are absent leave their fields as they were.
    static void readDocument(const QDomDocument &document, ConfigValues &values);
    // Writes into root the keys of groups whose current value differs from the snapshot;
    // defaults decides whether a cleared Xkb element can go.
    void writeChangedKeys(Mediator::StateTypes groups, const ConfigValues &current,
        const ConfigValues &snapshot, const ConfigValues &defaults, QDomElement &root);
    void loadDefaults();
    void loadFile(const QString &path, int level);
    void parseDocument(const QDomDocument &document, int level);
    void copyDefaults(Mediator::StateTypes groups);
    void copySnapshot();
    void watchFiles();
    bool isOurFile(const QString &path) const;
    bool saveUserDocument();

    ConfigValues m_values[3];
    QStringList m_systemPaths;
    QString m_userPath;
    std::unique_ptr<FileSystemWatcher> m_watcher;
    QDomDocument m_userDocument;
    // The user's copy exists but is not well-formed: never overwrite it in place.
    bool m_userCopyUnreadable = false;
};
