// Shows the Connections tab on a real X display for the end-to-end test, which
// drives it with xdotool. Prints "item <path> <x> <y>" (global centre of each
// tree row) and then "ready"; the line "positions" on standard input prints them
// again. Reads the user's folders from XDG_CONFIG_HOME like the application.

#include "vellicor/sessions/sessionmodel.h"
#include "vellicor/sessions/sessionsform.h"
#include "vellicor/store/startupvalues.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTreeView>

#include <cstdio>

#include <unistd.h>

namespace
{

void printPositions(SessionsForm &form)
{
    QTreeView *tree = form.treeView();
    SessionModel *model = form.model();
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            const QRect rect = tree->visualRect(index);
            if (rect.isValid()) {
                const QPoint centre = tree->viewport()->mapToGlobal(
                    QPoint(rect.left() + 40, rect.center().y()));
                printf("item %s %d %d\n", qPrintable(model->pathOfIndex(index)), centre.x(),
                    centre.y());
            }
            walk(index);
        }
    };
    walk(QModelIndex());
    printf("ready\n");
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    UserOptionsMediator options(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Vellicor.uo");
    StartupValues record;
    SessionsForm form(&record, &options);
    form.setGeometry(0, 0, 600, 500);
    form.show();
    form.activateWindow();
    form.treeView()->expandAll();
    QObject::connect(&form, &SessionsForm::modelReloaded, &form,
        [&form] { form.treeView()->expandAll(); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &form, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        if (QByteArray(line).startsWith("positions"))
            printPositions(form);
    });
    QMetaObject::invokeMethod(&form, [&form] { printPositions(form); }, Qt::QueuedConnection);
    return app.exec();
}
