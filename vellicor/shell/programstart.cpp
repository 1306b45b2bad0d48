#include "programstart.h"

#include "commander.h"
#include "firstframe.h"
#include "pngicon.h"
#include "startwarmup.h"
#include "tabbedview.h"

#include "common/applicationpaths.h"
#include "common/language.h"
#include "common/productconstants.h"
#include "platform/crashfilter.h"
#include "platform/knownfolders.h"
#include "platform/singleinstance.h"
#include "vellicor/editors/editwidget.h"
#include "vellicor/editors/sessioneditdialog.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sessionnode.h"
#include "vellicor/sessions/sessionmodel.h"
#include "vellicor/store/configmediator.h"
#include "vellicor/store/sessiondirectory.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScopeGuard>
#include <QStyle>
#include <QTranslator>

#include <algorithm>
#include <future>
#include <memory>

namespace
{
Q_LOGGING_CATEGORY(lcStart, "corvane.shell.start")

constexpr int EditFailed = 255;
constexpr int OtherInstanceSignalled = 1;

QString windowIconImage(int size)
{
    return QStringLiteral(":/images/Resources/Vellicor-%1x%1.png").arg(size);
}

QIcon windowIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64})
        icon.addPixmap(QPixmap::fromImage(pngImage(windowIconImage(size))));
    return icon;
}

// Fusion draws each group box's frame with this picture, loaded by name at every paint.
QString fusionGroupBoxImage()
{
    return QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
}

// The pictures of the main window: the window icon, the tabs', the Window tab's styles,
// the group boxes' frame.
QStringList firstWindowImages()
{
    QStringList images{windowIconImage(16), windowIconImage(32), windowIconImage(64)};
    for (const char *name : {"sessions16", "window16", "display16", "input16", "font16",
                             "security16", "standard_96", "no_decoration_96", "full_screen_96"})
        images.append(QStringLiteral(":/images/Resources/%1.png").arg(QLatin1String(name)));
    images.append(fusionGroupBoxImage());
    return images;
}

// Just before the window shows, so that its first paint loads no image plugin.
void prepareFirstPaint()
{
    QApplication::setWindowIcon(windowIcon());
    if (QApplication::style()->name() == QLatin1String("fusion"))
        cachePixmapOfFile(fusionGroupBoxImage(),
                          QPixmap::fromImage(pngImage(fusionGroupBoxImage())));
}

// The tree the Connections tab shows: the configured folders by display name, then
// the user's own.
QList<SessionDirectory> connectionFolders()
{
    const QString configName = QLatin1String(ProductConstants::ServerConfigFileName);
    ConfigMediator config({applicationFilePath(configName), localDataPath(configName)},
                          userDataPath(configName));
    QList<SessionDirectory> folders = config.startupValues()->SessionDirectories;
    std::stable_sort(folders.begin(), folders.end());
    folders.append(SessionDirectory(userDataPath(QStringLiteral("Sessions")),
                                    QCoreApplication::translate("SessionsForm", "My Connections"),
                                    false));
    return folders;
}

int runEditMode(QApplication &app, const QStringList &arguments, qsizetype editIndex)
{
    if (editIndex + 1 >= arguments.size())
        return EditFailed;
    const QString path = arguments.at(editIndex + 1);
    if (!QFile::exists(path))
        return EditFailed;
    const RefPtr<Session> session = Session::create();
    if (!session->load(path) || session->uuid().isNull()) {
        qCWarning(lcStart, "Cannot read the connection %s", qPrintable(path));
        return EditFailed;
    }

    auto *dialog = new SessionEditDialog(nullptr, 1);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAttribute(Qt::WA_QuitOnClose);
    auto *model = new SessionModel(connectionFolders(), dialog);

    // By path first: another file carrying the same Uuid must not be opened instead.
    const QModelIndex index = model->indexForPath(QFileInfo(path).absoluteFilePath());
    const RefPtr<SessionNode> node(model->nodeOfIndex(index));
    const RefPtr<Session> found = EditWidget::sessionOf(node);
    if (!found || found->uuid() != session->uuid()) {
        qCWarning(lcStart, "The connection %s is not in a connection folder", qPrintable(path));
        delete dialog;
        return EditFailed;
    }

    // Queued: quit() before the event loop runs would be lost.
    QObject::connect(dialog, &QDialog::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    bool refused = false;
    const QMetaObject::Connection refusal
        = QObject::connect(dialog, &QDialog::finished, &app, [&refused] { refused = true; });
    dialog->open(model, QPersistentModelIndex(index.parent()), node);
    QObject::disconnect(refusal);
    if (refused) {
        // The editor turned the file down before it was ever shown.
        delete dialog;
        return EditFailed;
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return QApplication::exec();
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
    // Plain comparisons: a regular expression would be compiled on the way to the window.
    return std::any_of(arguments.cbegin(), arguments.cend(), [](const QString &argument) {
        return argument == QLatin1String("--sessions") || argument == QLatin1String("/sessions");
    });
}

namespace
{
int runApplication(QApplication &app, std::future<pid_t> &runningInstance, StartWarmUp &warmUp)
{
    QCoreApplication::setApplicationName(QLatin1String(ProductConstants::VellicorApplicationName));

    QTranslator translator;
    if (!loadTranslation(translator, translationLocaleName()))
        qCDebug(lcStart, "No translation for %s", qPrintable(translationLocaleName()));
    QCoreApplication::installTranslator(&translator);

    QString crashError;
    if (!installCrashFilter(&crashError))
        qCWarning(lcStart, "Crash filter not installed: %s", qPrintable(crashError));

    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype editIndex = arguments.indexOf(QStringLiteral("--edit"), 1);
    if (editIndex > 0) {
        QApplication::setWindowIcon(windowIcon());
        warmUp.loadImagePlugins();
        return runEditMode(app, arguments, editIndex);
    }

    const pid_t running = runningInstance.get();
    if (running > 0 && signalRunningInstance(running))
        return OtherInstanceSignalled;

    // Only now: a start that hands over to another instance shows no window. The icon and
    // the style's picture are set once the window is built, when they are read and need no
    // waiting; no image plugin loads on the way to the window.
    const bool showSessions = hasSessionsOption(arguments);
    Commander commander(showSessions, prepareFirstPaint);
    // While the window waits for its first expose, the worker has nothing left to do.
    populateFirstFrame(commander.view(), [&warmUp](std::function<void()> task) {
        warmUp.run(std::move(task));
    });
    InstanceListener listener;
    QObject::connect(&listener, &InstanceListener::raiseRequested, &commander,
                     &Commander::raiseWindow);
    QString listenError;
    if (!listener.listen(&listenError))
        qCWarning(lcStart, "Later starts cannot reach this one: %s", qPrintable(listenError));
    return app.exec();
}
} // namespace

int runVellicor(int argc, char **argv)
{
    StartWarmUp warmUp;
    // Plain system calls over every process of the machine: done while the application
    // connects to the display.
    auto scan = std::make_shared<std::packaged_task<pid_t()>>([] {
        pid_t pid = 0;
        return findRunningInstance(QLatin1String(ProductConstants::VellicorProgram), &pid) ? pid : 0;
    });
    std::future<pid_t> runningInstance = scan->get_future();
    warmUp.run([scan] { (*scan)(); });
    QApplication app(argc, argv);
    // Before the session bus on the worker: the window takes the pictures first.
    readPngImagesAhead(firstWindowImages(), [&warmUp](std::function<void()> task) {
        warmUp.run(std::move(task));
    });
    // A second instance ends at once, maybe while the pictures are still being read.
    const auto endReadAhead = qScopeGuard([] { endPngReadAhead(); });
    warmUp.applicationCreated();
    const int code = runApplication(app, runningInstance, warmUp);
    warmUp.wait();
    return code;
}
