/*
 * Runs xdotool and the wmdelete helper as short-lived child processes on a given display; all
 * three public functions end in runOn(), and waitForWindow() repeats a search until it succeeds.
 */
#include "xdriver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace XDriver
{

namespace
{

bool runOn(const QString &display, const QString &program, const QStringList &arguments,
    QByteArray *output)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    // Also false when the tool could not be started. On failure *output keeps its old value.
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return false;
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}

} // namespace

bool xdotool(const QString &display, const QStringList &arguments, QByteArray *output)
{
    return runOn(display, QStringLiteral("xdotool"), arguments, output);
}

QString waitForWindow(const QString &display, const QString &title, int timeoutMs)
{
    // xdotool treats the name as a regular expression, so the title is escaped, and anchored to
    // exclude longer titles.
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    QByteArray found;
    // A search without a match fails or prints nothing, and either way it is tried again.
    const bool shown = QTest::qWaitFor(
        [&] {
            return xdotool(display,
                       { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), pattern },
                       &found)
                && !found.trimmed().isEmpty();
        },
        timeoutMs);
    // xdotool prints one id per line: "123\n456\n" gives "123".
    return shown ? QString::fromLatin1(found.trimmed()).section(QLatin1Char('\n'), 0, 0)
                 : QString();
}

bool closeWindow(const QString &display, const QString &window)
{
    return runOn(display, QStringLiteral(CORVANE_TEST_BIN_DIR "/wmdelete"), { window }, nullptr);
}

} // namespace XDriver
