// Shows the Connections tab on a real X display for the end-to-end test, which
// drives it with xdotool. Prints "item <path> <x> <y>" (global centre of each
// tree row) and then "ready"; the line "positions" on standard input prints them
// again, and the line "dragover" prints "over <path>" (the row the last drag move
// was over, empty when no drag is over the tree) and "ready". Reads the user's
// folders from XDG_CONFIG_HOME like the application.

#include "vellicor/sessions/sessionmodel.h"
#include "vellicor/sessions/sessionsform.h"
#include "vellicor/store/startupvalues.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QDropEvent>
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

// The row under the drag as the tree sees it: a drop lands where the tree took the last
// move, so the test lets the button go only once that move was over the target.
class DragWatcher : public QObject
{
public:
    explicit DragWatcher(SessionsForm &form) : m_form(form)
    {
        form.treeView()->viewport()->installEventFilter(this);
    }
    QString over() const { return m_over; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            const QPoint at = static_cast<QDropEvent *>(event)->position().toPoint();
            m_over = m_form.model()->pathOfIndex(m_form.treeView()->indexAt(at));
        } else if (event->type() == QEvent::DragLeave || event->type() == QEvent::Drop) {
            m_over.clear();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SessionsForm &m_form;
    QString m_over;
};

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

    DragWatcher drag(form);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &form, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        // Commands that arrive together are each answered.
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "positions") {
                printPositions(form);
            } else if (line == "dragover") {
                printf("over %s\nready\n", qPrintable(drag.over()));
                fflush(stdout);
            }
        }
    });
    QMetaObject::invokeMethod(&form, [&form] { printPositions(form); }, Qt::QueuedConnection);
    return app.exec();
}
