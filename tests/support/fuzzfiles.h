#pragma once

// Helpers of the file fuzz targets: a private folder for the files of one fuzzing
// process (in memory where the system has /dev/shm: every input is written and
// replaced there), and whole-file reads and writes.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? void() : FuzzFiles::fail(#condition, __FILE__, __LINE__))

namespace FuzzFiles
{

// Ends the run as a finding, naming the property that failed; libFuzzer reports the input.
inline void fail(const char *property, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, property);
    std::abort();
}

inline const QString &folder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/corvane-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/corvane-fuzz-XXXXXX"));
    static const QString path = dir.path();
    FUZZ_CHECK(dir.isValid());
    return path;
}

inline QString path(const char *name)
{
    return folder() + QLatin1Char('/') + QLatin1String(name);
}

inline void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    FUZZ_CHECK(
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
}

inline QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two saves of the same content: shows both when they differ.
inline void checkSameBytes(
    const QByteArray &first, const QByteArray &second, const char *file, int line)
{
    if (first == second)
        return;
    std::fprintf(
        stderr, "--- first\n%s\n--- second\n%s\n---\n", first.constData(), second.constData());
    fail("the same bytes", file, line);
}

// Removes every file the last input left, and what the last input's objects left queued:
// the folder watchers' reports are dropped (each input rereads its files itself), deferred
// deletes run.
inline void clear()
{
    QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir dir(folder());
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

} // namespace FuzzFiles
