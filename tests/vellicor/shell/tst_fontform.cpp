/*
 * Drives the font path form through its own widgets and judges it by the visible rows, the values
 * behind it or the XML it saves. Relative folders that do not exist are hidden in the list but
 * stay in the model and in the file, so row numbers here count hidden rows too. Each test builds a
 * ConfigFixture and then a form over its font values. The application folder is set before all of
 * them, because relative entries are looked up there.
 */
#include "configfixture.h"

#include "vellicor/shell/fontform.h"
#include "vellicor/shell/fontserverdialog.h"
#include "vellicor/store/configmediator.h"

#include "common/applicationpaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// The application folder is a temporary one holding the folders "fonts/misc" and
// "present"; other relative folders are missing there.
class TestFontForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loading();
    void roundTrip_data();
    void roundTrip();
    void removeSelectsVisibleNeighbour_data();
    void removeSelectsVisibleNeighbour();
    void moveSkipsHiddenRows();
    void serverDialogRefusesEmptyHost();
    void unstorablePathRefused();

private:
    QListView *list(FontForm &form) { return form.findChild<QListView *>("lstFontPaths"); }
    QStringList visibleRows(FontForm &form);
    void answerServerDialog(const QString &host, const QString &port);
    QTemporaryDir m_appDir;
};

void TestFontForm::initTestCase()
{
    QVERIFY(QDir(m_appDir.path()).mkpath(QStringLiteral("fonts/misc")));
    QVERIFY(QDir(m_appDir.path()).mkpath(QStringLiteral("present")));
    setApplicationDirectory(m_appDir.path());
}

QStringList TestFontForm::visibleRows(FontForm &form)
{
    QStringList rows;
    QAbstractItemModel *model = list(form)->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (!list(form)->isRowHidden(row))
            rows.append(model->index(row, 0).data().toString());
    return rows;
}

// Call this before the click that opens the dialog. The click does not return while the modal
// dialog is open, and the timer fires inside the dialog's own event loop.
void TestFontForm::answerServerDialog(const QString &host, const QString &port)
{
    QTimer::singleShot(0, this, [host, port] {
        auto *dialog = qobject_cast<FontServerDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->findChild<QLineEdit *>("editHostName")->setText(host);
        dialog->findChild<QLineEdit *>("editPort")->setText(port);
        auto *okay = dialog->findChild<QPushButton *>("btnOkay");
        // A disabled button means the input was refused. The dialog is then rejected, as otherwise
        // the click that opened it would never return.
        if (okay->isEnabled())
            okay->click();
        else
            dialog->reject();
    });
}

void TestFontForm::loading()
{
    // The default font path, as written on Windows.
    ConfigFixture fixture;
    FontForm form(fixture.config().fontValues());
    // Only "fonts/misc" exists in the application folder, so the other two entries are kept but
    // not shown.
    const QStringList normalized{"fonts/misc", "fonts/75dpi", "fonts/citifont"};
    QCOMPARE(fixture.config().fontValues()->FontPath, normalized);
    QCOMPARE(visibleRows(form), QStringList{"fonts/misc"});
    // Bringing the path into this form while loading must not count as a change by the user.
    QVERIFY(!form.isFormChanged());
}

void TestFontForm::roundTrip_data()
{
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");

    // One entry of each kind: an existing relative folder, a missing one, a name that only looks
    // like a font server, and an absolute path. With four entries present, an added one is element
    // 5.
    const QString path = QStringLiteral(
        "<FontPath><FontPathElement>present</FontPathElement>"
        "<FontPathElement>missing</FontPathElement>"
        "<FontPathElement>TCP/upper:7100</FontPathElement>"
        "<FontPathElement>/usr/share/fonts</FontPathElement></FontPath>");
    // A count of 5 with "missing" still second shows that hidden entries are saved in their
    // places. The new server gets the lower case "tcp/" prefix.
    QTest::newRow("server appended")
        << path << "server:fonts.example:7101"
        << QStringList{"count(/Configuration/FontPath/FontPathElement)=5",
                       "/Configuration/FontPath/FontPathElement[2]=missing",
                       "/Configuration/FontPath/FontPathElement[5]=tcp/fonts.example:7101"};
    // The chooser returns the full path below the application folder, and the file must hold just
    // "present". The same entry is already first in the list, so a duplicate is accepted.
    QTest::newRow("folder inside the application folder stored relative")
        << path << "folder:present"
        << QStringList{"/Configuration/FontPath/FontPathElement[5]=present"};
    QTest::newRow("folder elsewhere stored absolute")
        << path << "folder:/usr/share"
        << QStringList{"/Configuration/FontPath/FontPathElement[5]=/usr/share"};
    // The snippet has no ReplaceNUL element, so one click on the box must write true. The third
    // entry must keep its capitals.
    QTest::newRow("NUL replacement") << path << "nul"
                                     << QStringList{"/Configuration/ReplaceNUL=true",
                                                    "/Configuration/FontPath/FontPathElement[3]=TCP/upper:7100"};
}

void TestFontForm::roundTrip()
{
    QFETCH(QString, snippet);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);

    ConfigFixture fixture(snippet);
    FontForm form(fixture.config().fontValues());
    fixture.connectSaves(form);
    // Capital TCP/ is a folder: relative, missing, hidden.
    QCOMPARE(visibleRows(form), QStringList({"present", "/usr/share/fonts"}));
    // "server:fonts.example:7101" leaves "fonts.example:7101", which is split again into host and
    // port. For "nul" the argument is empty and not used.
    const QString argument = action.section(QLatin1Char(':'), 1);
    if (action.startsWith(QLatin1String("server:"))) {
        answerServerDialog(argument.section(QLatin1Char(':'), 0, 0),
                           argument.section(QLatin1Char(':'), 1));
        form.findChild<QPushButton *>("btnFontServer")->click();
    } else if (action.startsWith(QLatin1String("folder:"))) {
        const QString folder =
            QDir::isAbsolutePath(argument) ? argument : m_appDir.filePath(argument);
        // Stands in for the folder dialog, so the button's click returns at once with this folder.
        form.setFolderChooser([folder](QWidget *, const QString &) { return folder; });
        form.findChild<QPushButton *>("btnPath")->click();
    } else {
        form.findChild<QCheckBox *>("cbReplaceNUL")->click();
    }
    const QString wrong = fixture.applyAndCompare(form, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Both numbers are model rows, currentAfter counted once the row is gone, with -1 for no current
// row. Absolute paths such as "/a" are shown although nobody creates them, while the relative
// "missing" is hidden.
void TestFontForm::removeSelectsVisibleNeighbour_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("currentAfter");

    QTest::newRow("last row: nearest visible above")
        << QStringList{"/a", "missing", "/b"} << 2 << 0;
    QTest::newRow("followed by hidden only: visible above")
        << QStringList{"/a", "/b", "missing"} << 1 << 0;
    // Without "/b" the list is "/a", "missing", "/c". The hidden row 1 is passed over and "/c" at
    // row 2 becomes current, since a visible row below is preferred to one above.
    QTest::newRow("hidden then visible below") << QStringList{"/a", "/b", "missing", "/c"} << 1 << 2;
    QTest::newRow("only visible row: no current")
        << QStringList{"missing", "/a", "missing2"} << 1 << -1;
    QTest::newRow("next visible takes the place") << QStringList{"/a", "/b", "/c"} << 0 << 0;
}

void TestFontForm::removeSelectsVisibleNeighbour()
{
    QFETCH(QStringList, entries);
    QFETCH(int, removed);
    QFETCH(int, currentAfter);

    ConfigFixture fixture;
    // Set before the form is built, because the form fills its list from these values then.
    fixture.config().fontValues()->FontPath = entries;
    FontForm form(fixture.config().fontValues());
    list(form)->setCurrentIndex(list(form)->model()->index(removed, 0));
    form.findChild<QPushButton *>("btnRemove")->click();
    QCOMPARE(list(form)->model()->rowCount(), entries.size() - 1);
    QCOMPARE(list(form)->currentIndex().row(), currentAfter);
    // With no visible row left to select, there is nothing to remove and the button must be off.
    QCOMPARE(form.findChild<QPushButton *>("btnRemove")->isEnabled(), currentAfter >= 0);
}

void TestFontForm::moveSkipsHiddenRows()
{
    ConfigFixture fixture;
    // Rows 1 and 3 are visible, and hidden ones lie before, between and after them.
    fixture.config().fontValues()->FontPath = {"missing0", "/a", "missing", "/b", "missing2"};
    FontForm form(fixture.config().fontValues());
    auto *up = form.findChild<QToolButton *>("btnUp");
    auto *down = form.findChild<QToolButton *>("btnDown");
    list(form)->setCurrentIndex(list(form)->model()->index(1, 0));
    // The hidden row 0 above does not count as a place to move to.
    QVERIFY(!up->isEnabled());
    QVERIFY(down->isEnabled());
    down->click();
    // The two visible entries change places across the hidden one, which stays at row 2. The
    // selection follows "/a" to row 3.
    const QStringList moved{"missing0", "/b", "missing", "/a", "missing2"};
    QCOMPARE(qobject_cast<QStringListModel *>(list(form)->model())->stringList(), moved);
    QCOMPARE(list(form)->currentIndex().row(), 3);
    QVERIFY(!down->isEnabled());
    QVERIFY(up->isEnabled());
    QCOMPARE(form.previousVisibleRow(3), 1);
    QCOMPARE(form.nextVisibleRow(3), -1);
    // A start of -1 searches from the top. Row 6 lies beyond the five rows and gives -1, not the
    // last visible row.
    QCOMPARE(form.nextVisibleRow(-1), 1);
    QCOMPARE(form.previousVisibleRow(6), -1);
}

// The port is valid, so the empty host alone must keep the dialog's button disabled.
// answerServerDialog() then rejects the dialog, and the list has to stay as it was.
void TestFontForm::serverDialogRefusesEmptyHost()
{
    ConfigFixture fixture;
    FontForm form(fixture.config().fontValues());
    const int rows = list(form)->model()->rowCount();
    answerServerDialog(QString(), QStringLiteral("7100"));
    form.findChild<QPushButton *>("btnFontServer")->click();
    QCOMPARE(list(form)->model()->rowCount(), rows);
    QVERIFY(!form.isFormChanged());
}

// A font path the configuration file cannot hold is invalid input; the record stays.
void TestFontForm::unstorablePathRefused()
{
    ConfigFixture fixture;
    FontValues *values = fixture.config().fontValues();
    FontForm form(values);
    form.show();
    const FontValues before = *values;
    QAbstractItemModel *model = list(form)->model();
    // The row goes straight into the model, as the test needs a text that no real folder has to
    // carry.
    QVERIFY(model->insertRow(0));
    // The escape character 0x1b is not allowed in XML 1.0, not even as a character reference.
    QVERIFY(model->setData(model->index(0, 0), QStringLiteral("/usr/share/fonts\x1b[0m")));
    // Must exist before saveState(), which shows its message box and would otherwise wait for
    // someone to close it.
    BoxAnswers boxes({QMessageBox::Ok});
    QVERIFY(!form.saveState());
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Invalid value entered for Font Path.")});
    QVERIFY(*values == before);
}

QTEST_MAIN(TestFontForm)
#include "tst_fontform.moc"
