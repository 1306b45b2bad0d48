/*
 * Loads XDMCP sessions into their editor and checks how the hosts field, the host list dialogs and
 * the monitor list react to mode changes, edits and screens. open() relies on the model that
 * initTestCase creates, and the editors it returns all use that model. The program is also its own
 * helper: started with --list-monitors it prints the monitor entries and exits, which lets
 * monitorsByScreens look at each screen layout from a separate process.
 */
#include "editorfixture.h"

#include "tests/support/xvfbserver.h"
#include "vellicor/editors/xdmcpeditwidget.h"
#include "vellicor/model/xdmcpsessionsettings.h"
#include "vellicor/shell/listeditor.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <iostream>

using namespace EditorFixture;

// The XDMCP editor's own behaviour: switching the mode re-cuts the hosts field, list
// dialogs stay open beside the editor, and the monitor list follows the screens.
class tst_XdmcpEditWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void modeSwitches_data();
    void modeSwitches();
    void listDialogs();
    void broadcastListHoldsTen();
    void monitorsByScreens_data();
    void monitorsByScreens();

private:
    std::unique_ptr<XdmcpEditWidget> open(int mode, const QStringList &hosts);

    QTemporaryDir m_home;
    QTemporaryDir m_folder;
    // Declared after the folder, so that it is destroyed before the directory is removed.
    std::unique_ptr<FolderModel> m_model;
};

void tst_XdmcpEditWidget::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateFolders(m_home);
    m_model = std::make_unique<FolderModel>(m_folder.path());
}

// Puts the mode and hosts into the session before the editor loads it. The caller owns the editor,
// which is not shown yet and borrows m_model.
std::unique_ptr<XdmcpEditWidget> tst_XdmcpEditWidget::open(int mode, const QStringList &hosts)
{
    RefPtr<FileNode> node = newConnection("xdmcp", "x");
    XdmcpSessionSettings settings = node->session()->xdmcpSettings();
    settings.setMode(mode);
    settings.setHosts(hosts);
    node->session()->settings() = QVariant::fromValue(settings);
    auto editor = std::make_unique<XdmcpEditWidget>();
    editor->setSession(m_model.get(), node, m_model->folderIndex());
    return editor;
}

void tst_XdmcpEditWidget::modeSwitches_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("modes"); // chosen one after another
    QTest::addColumn<QString>("hosts");
    QTest::addColumn<bool>("listButton");
    // Indirect takes a single host, so the rest is cut and the list button goes off.
    QTest::newRow("query to indirect keeps the first")
        << 1 << "a;b;c" << QStringList { "Indirect" } << "a" << false;
    // What was cut is gone: Query gets the remaining "a" and only the list button comes back.
    QTest::newRow("and back to query does not bring the others back")
        << 1 << "a;b;c" << QStringList { "Indirect", "Query" } << "a" << true;
    // Broadcast takes ten hosts at most, so 11 and 12 fall off the end.
    QTest::newRow("query to broadcast keeps ten")
        << 1 << "1;2;3;4;5;6;7;8;9;10;11;12" << QStringList { "Broadcast" }
        << "1;2;3;4;5;6;7;8;9;10" << true;
    // The text is split at the semicolons and each part trimmed: " a ; ;b" gives "a", an empty
    // part and "b", and the empty one is dropped.
    QTest::newRow("blank entries go, blanks around entries too")
        << 1 << " a ; ;b" << QStringList { "Broadcast" } << "a;b" << true;
}

void tst_XdmcpEditWidget::modeSwitches()
{
    QFETCH(int, stored);
    QFETCH(QString, typed);
    QFETCH(QStringList, modes);
    QFETCH(QString, hosts);
    QFETCH(bool, listButton);
    auto editor = open(stored, {});
    auto *field = editor->findChild<QLineEdit *>("editHosts");
    auto *mode = editor->findChild<QComboBox *>("cboXdmcpMode");
    field->setText(typed);
    // Attached once the text is in, so that only the mode switches are counted.
    QSignalSpy changes(editor.get(), qOverload<>(&EditWidget::dataChanged));
    // Modes are picked by their visible text, which keeps the test free of their order in the box.
    // A text that is not there gives -1, which selects nothing.
    for (const QString &text : modes)
        mode->setCurrentIndex(mode->findText(text));
    QCOMPARE(field->text(), hosts);
    QCOMPARE(editor->findChild<QToolButton *>("btnHosts")->isEnabled(), listButton);
    QVERIFY(field->isEnabled());
    // Re-cutting is the editor's own doing, not an edit.
    QCOMPARE(changes.size(), 0);
}

void tst_XdmcpEditWidget::listDialogs()
{
    auto editor = open(1, { "alpha", "beta" });
    editor->show();
    auto *button = editor->findChild<QToolButton *>("btnHosts");
    auto *field = editor->findChild<QLineEdit *>("editHosts");
    QSignalSpy changes(editor.get(), qOverload<>(&EditWidget::dataChanged));
    button->click();
    // The first click returned without waiting for its dialog, so a second one can open another
    // list beside it.
    button->click();
    QList<ListEditor *> lists = editor->findChildren<ListEditor *>();
    QCOMPARE(lists.size(), 2);
    for (ListEditor *list : lists) {
        QVERIFY(list->isVisible());
        QVERIFY(!list->isModal());
        QCOMPARE(list->items(), (QStringList { "alpha", "beta" }));
    }
    // The editor stays usable while both are open.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // Both lists were filled before this, so accepting one replaces "gamma" with the items of that
    // list.
    field->setText("gamma");

    // The items are cleaned on the way back: the blanks around "two" go and the empty item is
    // dropped, leaving "one;two".
    lists.at(0)->setItems({ "one", " two ", "" });
    lists.at(0)->accept();
    QCOMPARE(field->text(), QStringLiteral("one;two"));
    // The accepted list accounts for the one report; setting the field from code added none.
    QCOMPARE(changes.size(), 1);
    lists.at(1)->reject();
    QCOMPARE(field->text(), QStringLiteral("one;two"));
    QCOMPARE(changes.size(), 1);
    // The closed lists delete themselves through the event loop, so their number is polled.
    QTRY_COMPARE(editor->findChildren<ListEditor *>().size(), 0);
}

void tst_XdmcpEditWidget::broadcastListHoldsTen()
{
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QString::number(i);
    auto editor = open(0, {});
    editor->findChild<QLineEdit *>("editHosts")->setText(twelve.join(';'));
    QSignalSpy changes(editor.get(), qOverload<>(&EditWidget::dataChanged));
    editor->findChild<QToolButton *>("btnHosts")->click();
    ListEditor *list = editor->findChild<ListEditor *>();
    QVERIFY(list);
    // The field holds two hosts more than broadcast takes, so the list gets 1 to 10 and, being
    // full, has its Add button off.
    QCOMPARE(list->items(), twelve.mid(0, 10));
    QVERIFY(!list->findChild<QAbstractButton *>("btnAdd")->isEnabled());
    // OK reports a change even when nothing was edited.
    list->accept();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(editor->findChild<QLineEdit *>("editHosts")->text(), twelve.mid(0, 10).join(';'));
}

void tst_XdmcpEditWidget::monitorsByScreens_data()
{
    QTest::addColumn<int>("screens");
    QTest::addColumn<QString>("items");
    // A single screen gets no "All" entry. With several, "All" stands before the numbers.
    QTest::newRow("one screen") << 1 << "Use Configured,1";
    QTest::newRow("three screens") << 3 << "Use Configured,All,1,2,3";
}

// The monitors are counted when the editor is built, so each screen layout needs
// its own X server and its own process.
void tst_XdmcpEditWidget::monitorsByScreens()
{
    QFETCH(int, screens);
    QFETCH(QString, items);
    QStringList arguments;
    // The server counts its screens from 0, while the editor's list counts from 1.
    for (int screen = 0; screen < screens; ++screen)
        arguments << "-screen" << QString::number(screen) << "640x480x24";
    XvfbServer xvfb;
    if (!xvfb.start(arguments))
        QSKIP("Xvfb could not be started");
    QProcess probe;
    // Only the child process gets the new display and platform; this one keeps its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", xvfb.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    probe.setProcessEnvironment(environment);
    // Starts this same executable again; the argument makes main() print the list instead of
    // running the tests.
    probe.start(QCoreApplication::applicationFilePath(), { "--list-monitors" });
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    // Trimmed, because the child ends its line with a newline.
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), items);
}

int main(int argc, char **argv)
{
    // Checked before the test's application is built, which is why main() is written out here.
    // Other arguments fall through to QTest.
    if (argc == 2 && qstrcmp(argv[1], "--list-monitors") == 0) {
        QApplication app(argc, argv);
        // No session is loaded: building the editor alone fills the monitor box.
        XdmcpEditWidget editor;
        auto *combo = editor.findChild<QComboBox *>("cboMonitor");
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        std::cout << qPrintable(items.join(',')) << std::endl;
        return 0;
    }
    QApplication app(argc, argv);
    tst_XdmcpEditWidget test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xdmcpeditwidget.moc"
