/*
 * Builds a throwaway desktop on disk and reads back what happened in it. The constructor lays out
 * folders and helper files, and stops at the first failure by setting m_problem, which has to be
 * checked before anything else is used. environment() and apply() then point a daemon at these
 * folders, and the remaining methods inspect the records and uploads left there.
 */
#include "desktopfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace
{

// A short write counts as failure, since the byte count must equal the content size; an existing
// file is replaced.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

} // namespace

DesktopFixture::DesktopFixture()
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    const QString doubles = QStringLiteral(CORVANE_SOURCE_DIR "/tests/doubles");
    QDir root(m_dir.path());
    for (const char *folder : { "run/corvane", "cache", "data/applications", "config", "bin" })
        root.mkpath(QLatin1String(folder));
    // mkpath leaves the mode to the umask, so owner-only access (0700) is set explicitly.
    QFile::setPermissions(path(QStringLiteral("run/corvane")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray desktop = "[Desktop Entry]\nType=Application\nName=Recording opener\nExec="
        + QFile::encodeName(doubles)
        + "/recording-opener %f\nMimeType=text/plain;application/pdf;\n";
    // The name after each type must match the desktop file written below data/applications, or the
    // association finds no opener.
    const QByteArray defaults = "[Default Applications]\n"
                                "text/plain=drennick-test-opener.desktop\n"
                                "application/pdf=drennick-test-opener.desktop\n";
    if (!writeFile(path(QStringLiteral("data/applications/drennick-test-opener.desktop")), desktop)
        || !writeFile(path(QStringLiteral("config/mimeapps.list")), defaults)
        || !QFile::link(doubles + QStringLiteral("/fake-lp"), path(QStringLiteral("bin/lp"))))
        m_problem = QStringLiteral("the fixture's files cannot be written in %1").arg(m_dir.path());
}

QProcessEnvironment DesktopFixture::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The old PATH is kept behind the fixture's bin, giving "<folder>/bin:/usr/bin:...", so lp
    // resolves to the link while other tools are still found.
    environment.insert(QStringLiteral("PATH"),
        path(QStringLiteral("bin")) + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("RECORDING_OPENER_FILE"), openRecord());
    environment.insert(QStringLiteral("FAKE_LP_RECORD"), lpRecord());
    return environment;
}

void DesktopFixture::apply() const
{
    const QProcessEnvironment wanted = environment();
    for (const QString &name : wanted.keys())
        qputenv(name.toLocal8Bit().constData(), wanted.value(name).toLocal8Bit());
    // Setting variables cannot drop one that this process already has, so the removal made in
    // environment() is repeated here.
    qunsetenv("WAYLAND_DISPLAY");
}

QStringList DesktopFixture::recorded(const QString &recordFile)
{
    QFile file(recordFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "a\nb\n" splits into "a", "b" and an empty string, which is dropped. An empty file likewise
    // gives an empty list.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray DesktopFixture::fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList DesktopFixture::storedFiles() const
{
    QStringList files;
    QDirIterator it(path(QStringLiteral("cache/corvane/Drennick")), QDir::Files | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // Directory iteration has no defined order; sorting makes results comparable. Each path starts
    // with the fixture's folder, and a missing uploads folder gives an empty list.
    files.sort();
    return files;
}

// Folders count too: one file inside one subfolder gives 2, so 0 means that not even an empty
// folder was left.
int DesktopFixture::uploadEntries() const
{
    int count = 0;
    QDirIterator it(path(QStringLiteral("cache/corvane/Drennick")),
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

void DesktopFixture::clearRecords() const
{
    QFile::remove(openRecord());
    QFile::remove(lpRecord());
}
