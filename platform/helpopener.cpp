/*
 * Maps a topic text to a file in the application's help folder and opens it through the desktop. A
 * replacement, when set, takes the topic before any of this; otherwise the path is resolved, the
 * file checked and the desktop asked, and a failure at any step is logged and returned as false.
 */
#include "platform/helpopener.h"

#include "common/applicationpaths.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QUrl>

Q_LOGGING_CATEGORY(lcHelp, "corvane.platform.help")

namespace
{

// A local static is built on first use, so it is ready even for a caller that runs during static
// initialization.
std::function<bool(const QString &)> &standIn()
{
    static std::function<bool(const QString &)> s_standIn;
    return s_standIn;
}

// A message box needs a QApplication; without one, the log alone carries the text.
bool fail(QString *errorText, const QString &text)
{
    qCWarning(lcHelp, "%s", qPrintable(text));
    // A caller that takes the text tells the user in its own window: one box, not two.
    if (errorText)
        *errorText = text;
    else if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::warning(nullptr, QCoreApplication::applicationName(), text);
    return false;
}

} // namespace

QString HelpOpener::topicFilePath(const QString &topic)
{
    const qsizetype separator = topic.indexOf(QStringLiteral("::"));
    if (separator < 0)
        return QString();
    const QString inside = fromStoredPath(topic.mid(separator + 2));
    const QString help = QDir::cleanPath(applicationDirectory() + QStringLiteral("/help"));
    // Cleaning resolves ".." before the prefix test, which would otherwise pass "help/../x". The
    // slash in the prefix also keeps out a sibling such as "help2".
    const QString file = QDir::cleanPath(help + QLatin1Char('/') + inside);
    // The topic is a constant of the program, but it must still stay below help/.
    if (!file.startsWith(help + QLatin1Char('/')))
        return QString();
    return file;
}

bool HelpOpener::openTopic(const QString &topic, QString *errorText)
{
    // The replacement's result is returned as it is: no file is looked up and errorText stays
    // untouched.
    if (standIn())
        return standIn()(topic);
    const QString file = topicFilePath(topic);
    if (file.isEmpty())
        return fail(errorText, QStringLiteral("'%1' names no help topic.").arg(topic));
    if (!QFileInfo(file).isFile())
        return fail(errorText,
            QStringLiteral("The help topic %1 is not installed.")
                .arg(QDir::toNativeSeparators(file)));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        return fail(errorText,
            QStringLiteral("No program could open the help topic %1.")
                .arg(QDir::toNativeSeparators(file)));
    return true;
}

void HelpOpener::setStandIn(std::function<bool(const QString &)> replacement)
{
    standIn() = std::move(replacement);
}
