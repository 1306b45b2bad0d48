#include "programstart.h"

#include "commander.h"

#include "common/applicationpaths.h"
#include "common/language.h"
#include "common/productconstants.h"
#include "platform/crashfilter.h"
#include "platform/singleinstance.h"
#include "vellicor/editors/editwidget.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTranslator>

#include <cstdio>

namespace
{
Q_LOGGING_CATEGORY(lcStart, "corvane.shell.start")

constexpr int EditFailed = 255;
constexpr int OtherInstanceSignalled = 1;

QIcon windowIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64})
        icon.addFile(QStringLiteral(":/images/Resources/Vellicor-%1x%1.png").arg(size),
                     QSize(size, size), QIcon::Normal, QIcon::Off);
    return icon;
}

int runEditMode(const QStringList &arguments, qsizetype editIndex)
{
    if (editIndex + 1 >= arguments.size() || !QFile::exists(arguments.at(editIndex + 1)))
        return EditFailed;
    // The connection editor is not part of this build yet.
    std::fprintf(stderr, "Vellicor: editing a single connection is not available in this build.\n");
    return EditFailed;
}
} // namespace

bool loadTranslation(QTranslator &translator, const QString &localeName)
{
    // QTranslator shortens the name at its last "_" or "." until a file is found.
    return translator.load(
        applicationFilePath(QStringLiteral("translations/Corvane_%1.qm").arg(localeName)));
}

bool hasSessionsOption(const QStringList &arguments)
{
    static const QRegularExpression sessions(
        QRegularExpression::anchoredPattern(QStringLiteral("(--|/)sessions")));
    for (const QString &argument : arguments)
        if (sessions.match(argument).hasMatch())
            return true;
    return false;
}

int runVellicor(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(ProductConstants::VellicorApplicationName));

    QTranslator translator;
    if (!loadTranslation(translator, translationLocaleName()))
        qCDebug(lcStart, "No translation for %s", qPrintable(translationLocaleName()));
    QCoreApplication::installTranslator(&translator);

    QApplication::setWindowIcon(windowIcon());

    QString crashError;
    if (!installCrashFilter(&crashError))
        qCWarning(lcStart, "Crash filter not installed: %s", qPrintable(crashError));

    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype editIndex = arguments.indexOf(QStringLiteral("--edit"), 1);
    if (editIndex > 0)
        return runEditMode(arguments, editIndex);

    pid_t running = 0;
    if (findRunningInstance(QLatin1String(ProductConstants::VellicorProgram), &running)
        && signalRunningInstance(running))
        return OtherInstanceSignalled;

    // Test copies of connections are left for the X server to read; a day on,
    // nothing reads them any more.
    EditWidget::removeStaleTestCopies();

    const bool showSessions = hasSessionsOption(arguments);
    Commander commander(showSessions);
    InstanceListener listener;
    QObject::connect(&listener, &InstanceListener::raiseRequested, &commander,
                     &Commander::raiseWindow);
    QString listenError;
    if (!listener.listen(&listenError))
        qCWarning(lcStart, "Later starts cannot reach this one: %s", qPrintable(listenError));
    return app.exec();
}
