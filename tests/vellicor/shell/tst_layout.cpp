/*
 * Opens the whole settings window on a virtual X server and measures it, one row per tab. tabs()
 * selects the page, lets it settle, then has checkWidget() walk the widget tree for children
 * outside their parents and checkLayout() walk the layouts for overlaps. Both add readable lines
 * to one list, so a failing row reports all its faults together. main() has to prepare the display
 * before Qt starts, which is why it replaces the usual test macro.
 */
#include "configfixture.h"

#include "vellicor/shell/settingstab.h"
#include "vellicor/shell/tabbedview.h"
#include "vellicor/store/useroptionsmediator.h"

#include "common/applicationpaths.h"
#include "tests/support/xvfbserver.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QTabWidget>
#include <QtTest>

namespace
{

QString describe(const QWidget *widget)
{
    return QStringLiteral("%1 '%2'").arg(QLatin1String(widget->metaObject()->className()),
                                         widget->objectName());
}

// Internal parts of Qt's own widgets are Qt's business; the walk looks at ours.
bool isOwnPart(const QWidget *widget)
{
    return !widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_"));
}

// A child's geometry is given in its parent's coordinates, so it can be compared directly with the
// parent's rect(). Hidden children are skipped with all they contain. Children that aren't ours
// are not judged but still walked, as they may hold widgets of ours.
void checkWidget(const QWidget *widget, QStringList &faults)
{
    for (const QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isVisible())
            continue;
        if (isOwnPart(child) && !widget->rect().contains(child->geometry()))
            faults.append(QStringLiteral("%1 lies outside %2").arg(describe(child), describe(widget)));
        checkWidget(child, faults);
    }
}

// Compares the visible widgets placed directly in one layout. A nested layout is handled by its
// own call with its own list, so its widgets are not compared with those of the outer one.
void checkLayout(const QLayout *layout, QStringList &faults)
{
    QList<const QWidget *> widgets;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget(); widget && widget->isVisible())
            widgets.append(widget);
        else if (QLayout *inner = item->layout())
            checkLayout(inner, faults);
    }
    for (qsizetype i = 0; i < widgets.size(); ++i)
        for (qsizetype j = i + 1; j < widgets.size(); ++j)
            if (widgets[i]->geometry().intersects(widgets[j]->geometry()))
                faults.append(QStringLiteral("%1 overlaps %2").arg(describe(widgets[i]),
                                                                   describe(widgets[j])));
}
} // namespace

// The main window at its default size on a real X display: every tab's widgets lie
// inside their parents and no two of one layout overlap. A screenshot of each tab is
// left in the build folder for review.
class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void tabs_data();
    void tabs();
};

void TestLayout::tabs_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"Window", "Network", "Input", "Font", "Security"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestLayout::tabs()
{
    QFETCH(QString, name);
    ConfigFixture fixture;
    UserOptionsMediator options(fixture.folder() + "/Vellicor.uo");
    TabbedView view(&fixture.config(), &options);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *tabs = view.findChild<QTabWidget *>("tabs");
    int tab = -1;
    // Looked up by title, so the rows do not depend on the order of the tabs.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == name)
            tab = i;
    QVERIFY(tab >= 0);
    tabs->setCurrentIndex(tab);
    // Lets the event loop lay out and paint the newly selected page before its geometry is read.
    QTest::qWait(50);

    QStringList faults;
    QWidget *page = tabs->currentWidget();
    checkWidget(page, faults);
    for (const QLayout *layout : page->findChildren<QLayout *>())
        if (layout->parentWidget() && layout->parentWidget()->isVisible())
            checkLayout(layout, faults);
    const QString folder = QStringLiteral(CORVANE_TEST_BIN_DIR "/../test-artifacts/vellicor-shell");
    QDir().mkpath(folder);
    // Saved before the faults are checked, so a failing tab leaves its picture too.
    QVERIFY(view.grab().save(QStringLiteral("%1/%2.png").arg(folder, name)));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    // The form's default size, or the tabs' minimum where this platform's fonts need
    // more.
    QVERIFY(view.width() >= 425 && view.height() >= 480);
    QVERIFY(view.width() >= page->minimumSizeHint().width());
}

// Qt picks its platform plugin and connects to the display when QApplication is constructed, so
// the server must be running and both variables set before that. The server object is declared
// first and therefore destroyed after the application.
int main(int argc, char **argv)
{
    XvfbServer xvfb;
    if (!xvfb.start({ QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24") })) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    setApplicationDirectory(QStringLiteral(CORVANE_BIN_DIR));
    TestLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout.moc"
