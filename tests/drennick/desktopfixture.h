#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A user's desktop for Drennick in a temporary folder: runtime, cache, data and config
// folders; an association of text/plain and application/pdf with a recording opener
// (tests/doubles/recording-opener) that xdg-open runs; the fake lp first in PATH.
// xdg-utils run in their generic mode, which wants a display name but never connects.
class DesktopFixture
{
public:
    DesktopFixture();

    // Empty when the fixture is ready, else what went wrong.
    QString problem() const { return m_problem; }

    // The environment with the fixture's folders, for a daemon started as a program.
    QProcessEnvironment environment() const;
    // Puts the same into this process's environment, for a daemon in the test.
    void apply() const;

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString lockFile() const { return path(QStringLiteral("run/corvane/Drennick.lock")); }
    QString openRecord() const { return path(QStringLiteral("opened.txt")); }
    QString lpRecord() const { return path(QStringLiteral("printed.txt")); }

    // The arguments a recorder got, one per element; empty while it has not run.
    static QStringList recorded(const QString &recordFile);

    // A file's bytes; empty when it cannot be read.
    static QByteArray fileContent(const QString &path);

    // Every stored upload, as paths below the uploads folder, sorted.
    QStringList storedFiles() const;
    // Every entry (files and folders) below the uploads folder.
    int uploadEntries() const;
    void clearRecords() const;

private:
    QTemporaryDir m_dir;
    QString m_problem;
};
