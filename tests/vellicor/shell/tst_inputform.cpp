/*
 * Checks the keyboard and mouse settings form against real configuration values: a fixture
 * supplies the values, the form shows them, the test operates its widgets by object name, and the
 * saved result is compared. Two things are shared by the whole run: the temporary application
 * folder that initTestCase() fills, and the process-wide XKB registry. The registry makes the
 * order of the tests matter, since the failed read has to be tested before the successful one.
 * Much of the rest guards one rule: a stored value the form can't display must survive a save
 * until the user picks something else.
 */
#include "configfixture.h"

#include "vellicor/shell/inputform.h"
#include "vellicor/shell/xkbregistry.h"
#include "vellicor/store/configmediator.h"

#include "common/applicationpaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QtTest>

// The tab reads the registry and the keyboard files below the application folder: a
// temporary one with the build's registry (Debian's) and two keyboard files.
class TestInputForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registryMissingReported();
    // Qt Test runs the slots in the order of declaration. This one needs the registry still unread
    // and leaves it loaded for the tests below.
    void registryReadAfterTheWindow();
    void roundTrip_data();
    void roundTrip();
    void modesOutOfRange_data();
    void modesOutOfRange();
    void keyboardFiles();
    void enablingRules();
    void defaultsQuestion_data();
    void defaultsQuestion();

private:
    static void choose(QComboBox *combo, const QString &name);
    QTemporaryDir m_appDir;
};

void TestInputForm::initTestCase()
{
    const QString registry = QStringLiteral(CORVANE_BIN_DIR "/xkb/rules/xorg.xml");
    // A skip inside initTestCase() skips all the tests of the class, so none of them has to check
    // for the registry again.
    if (!QFile::exists(registry))
        QSKIP("The build found no XKB registry (package xkb-data)");
    QVERIFY(QDir(m_appDir.path()).mkpath(QStringLiteral("xkb/rules")));
    QVERIFY(QDir(m_appDir.path()).mkpath(QStringLiteral("kbd")));
    // The link gets the absolute path with other links resolved, so it holds from inside the
    // temporary folder wherever the build's own entry points.
    QVERIFY(QFile::link(QFileInfo(registry).canonicalFilePath(),
                        m_appDir.filePath(QStringLiteral("xkb/rules/xorg.xml"))));
    const auto writeFile = [this](const QString &name, const QByteArray &text) {
        QFile file(m_appDir.filePath(QStringLiteral("kbd/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    writeFile(QStringLiteral("one.xkb"), "[main]\ndesc=First keyboard\n");
    writeFile(QStringLiteral("two.xkb"), "[main]\ndesc=Second keyboard\n");
    // This file and the next must stay out of the form's list: one has no desc, the other has a
    // desc but not the .xkb ending. keyboardFiles() expects just the first two.
    writeFile(QStringLiteral("nodesc.xkb"), "[main]\nother=1\n");
    writeFile(QStringLiteral("not-a-keyboard.txt"), "[main]\ndesc=Not listed\n");
    setApplicationDirectory(m_appDir.path());
}

// The program fills the lists once its window shows; a registry it cannot read is
// reported then. First here: the registry is read once per process.
void TestInputForm::registryMissingReported()
{
    QTemporaryDir empty;
    setApplicationDirectory(empty.path());
    // A failing check returns from the function early; the guard still puts the prepared folder
    // back, so the later tests find their registry and keyboard files.
    const auto restore = qScopeGuard([this] { setApplicationDirectory(m_appDir.path()); });
    BoxAnswers answers;
    ConfigFixture fixture;
    InputForm form(fixture.config().inputValues());
    form.fillListsInBackground();
    // The lists are filled from the event loop after the call has returned, so the check has to
    // keep processing events until the message turns up.
    QTRY_COMPARE(answers.texts().size(), 1);
    QVERIFY(answers.texts().first().startsWith("Unable to read XKB confirmation file"));
    auto *models = form.findChild<QComboBox *>("cboModel");
    // Without a registry the model list still offers its fixed first entry, so the combo stays
    // usable.
    QCOMPARE(models->count(), 1);
    QCOMPARE(models->itemText(0), QStringLiteral("AUTO DETECT"));
    QVERIFY(!XkbRegistry::instance().isLoaded());
}

void TestInputForm::registryReadAfterTheWindow()
{
    XkbRegistry &registry = XkbRegistry::instance();
    QVERIFY(!registry.isLoaded());
    BoxAnswers answers;
    ConfigFixture fixture;
    InputForm form(fixture.config().inputValues());
    auto *models = form.findChild<QComboBox *>("cboModel");
    auto *layouts = form.findChild<QComboBox *>("cboLayout");
    // Construction alone leaves the lists empty; it is the call below that gets them filled.
    QCOMPARE(models->count(), 0);
    form.fillListsInBackground();
    // Both conditions are awaited, because a loaded registry does not yet prove that the combo has
    // been filled from it.
    QTRY_VERIFY(registry.isLoaded() && models->count() > 0);
    // The extra item is the fixed entry at index 0, which is why the first key of the registry's
    // map is expected at index 1.
    QCOMPARE(models->count(), registry.models().size() + 1);
    QCOMPARE(models->itemText(1), registry.models().firstKey());
    QCOMPARE(layouts->count(), registry.layouts().size() + 1);
    // Showing the form must not fill the lists a second time; the count would grow if it appended
    // the models again.
    form.show();
    QCOMPARE(models->count(), registry.models().size() + 1);
    QVERIFY(answers.texts().isEmpty());
}

// Picks an item the way a user does. An empty name means index 0; otherwise an item matches when
// its text ends with the name in brackets, as "(de)" for de, or when its data equals the name, and
// the last match wins. A name that isn't listed fails the test and leaves the combo as it was.
void TestInputForm::choose(QComboBox *combo, const QString &name)
{
    int index = 0;
    if (!name.isEmpty()) {
        index = -1;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).endsWith(QStringLiteral("(%1)").arg(name))
                || combo->itemData(i).toString() == name)
                index = i;
    }
    QVERIFY2(index >= 0, qPrintable(name));
    combo->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt reserves for choices by the user, so
    // it is sent by hand for code that listens to that signal.
    emit combo->activated(index);
}

// The snippet is configuration XML put into the fixture, the actions are clicks or "kind:name"
// choices that roundTrip() interprets, and the expected strings are a path and its value after
// saving, with @ marking an attribute.
void TestInputForm::roundTrip_data()
{
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("changedAfterLoad");
    QTest::addColumn<QStringList>("expected");

    const QString known = QStringLiteral(
        "<Xkb enableXKeyboardExtension=\"true\" model=\"pc105\" layout=\"us\" variant=\"intl\"/>");
    QTest::newRow("known keyboard shown and kept")
        << known << QStringList{"numlock"} << false
        << QStringList{"/Configuration/Xkb/@model=pc105", "/Configuration/Xkb/@layout=us",
                       "/Configuration/Xkb/@variant=intl", "/Configuration/EmulateNumLock=false"};
    // The NumLock click gives the form something to save without touching the keyboard combos, so
    // the three unknown names must come through the save unchanged.
    QTest::newRow("unknown model, layout and variant survive NumLock")
        << "<Xkb enableXKeyboardExtension=\"true\" model=\"nosuchmodel\" layout=\"nosuchlayout\" "
           "variant=\"nosuchvariant\"/>"
        << QStringList{"numlock"} << false
        << QStringList{"/Configuration/Xkb/@model=nosuchmodel",
                       "/Configuration/Xkb/@layout=nosuchlayout",
                       "/Configuration/Xkb/@variant=nosuchvariant",
                       "/Configuration/EmulateNumLock=false"};
    QTest::newRow("unknown model replaced when the user picks one")
        << "<Xkb enableXKeyboardExtension=\"true\" model=\"nosuchmodel\" layout=\"us\"/>"
        << QStringList{"model:pc104"} << false
        << QStringList{"/Configuration/Xkb/@model=pc104", "/Configuration/Xkb/@layout=us"};
    // Nothing follows the colon, so choose() gets an empty name and selects index 0, which is
    // stored as an empty model.
    QTest::newRow("picking AUTO DETECT clears the model")
        << known << QStringList{"model:"} << false
        << QStringList{"/Configuration/Xkb/@model=", "/Configuration/Xkb/@layout=us"};
    // A variant belongs to its layout: intl was chosen for us and must not be stored together with
    // de.
    QTest::newRow("another layout clears the variant")
        << known << QStringList{"layout:de"} << false
        << QStringList{"/Configuration/Xkb/@layout=de", "/Configuration/Xkb/@variant="};
    QTest::newRow("another layout and a variant of it")
        << known << QStringList{"layout:de", "variant:nodeadkeys"} << false
        << QStringList{"/Configuration/Xkb/@layout=de", "/Configuration/Xkb/@variant=nodeadkeys"};
    QTest::newRow("unlisted keyboard file survives")
        << "<Xkb enableXKeyboardExtension=\"false\"/><KbdFileName>missing.xkb</KbdFileName>"
        << QStringList{"numlock"} << false
        << QStringList{"/Configuration/KbdFileName=missing.xkb"};
    // The folder holds one.xkb, and names are compared with case, so ONE.xkb selects nothing in
    // the list. The stored spelling still has to be kept.
    QTest::newRow("keyboard file in other case is not listed but survives")
        << "<Xkb enableXKeyboardExtension=\"false\"/><KbdFileName>ONE.xkb</KbdFileName>"
        << QStringList{"numlock"} << false << QStringList{"/Configuration/KbdFileName=ONE.xkb"};
    QTest::newRow("listed keyboard file changed by the user")
        << "<Xkb enableXKeyboardExtension=\"false\"/><KbdFileName>one.xkb</KbdFileName>"
        << QStringList{"kbd:two.xkb"} << false << QStringList{"/Configuration/KbdFileName=two.xkb"};
    QTest::newRow("mouse and alt keys")
        << "" << QStringList{"wheel-keys", "simulation-on", "leftalt"} << false
        << QStringList{"/Configuration/MouseWheel=keys", "/Configuration/ButtonSimulation=on",
                       "/Configuration/LeftAltToX=true"};
    // Switching the extension off must not erase the model, so switching it on again finds the
    // earlier choice.
    QTest::newRow("XKB switched off")
        << known << QStringList{"xkb"} << false
        << QStringList{"/Configuration/Xkb/@enableXKeyboardExtension=false",
                       "/Configuration/Xkb/@model=pc105"};
}

void TestInputForm::roundTrip()
{
    QFETCH(QString, snippet);
    QFETCH(QStringList, actions);
    QFETCH(bool, changedAfterLoad);
    QFETCH(QStringList, expected);

    ConfigFixture fixture(snippet);
    InputForm form(fixture.config().inputValues());
    fixture.connectSaves(form);
    // The spy is connected before show(), because showing the form is what emits the first
    // formChanged() examined below.
    QSignalSpy changes(&form, &SettingsTab::formChanged);
    form.show();
    QCOMPARE(form.isFormChanged(), changedAfterLoad);
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().at(0).toBool(), changedAfterLoad);

    for (const QString &action : actions) {
        // Takes what follows the first colon: "layout:de" gives "de", while "numlock" gives an
        // empty string that its branch ignores.
        const QString argument = action.section(QLatin1Char(':'), 1);
        if (action == QLatin1String("numlock"))
            form.findChild<QCheckBox *>("chkEmulateNumLock")->click();
        else if (action == QLatin1String("leftalt"))
            form.findChild<QCheckBox *>("chkLeftAltToX")->click();
        else if (action == QLatin1String("xkb"))
            form.findChild<QCheckBox *>("chkEnableXKeyboardExtension")->click();
        else if (action == QLatin1String("wheel-keys"))
            form.findChild<QRadioButton *>("rbMouseWheelKeys")->click();
        else if (action == QLatin1String("simulation-on"))
            form.findChild<QRadioButton *>("rbSimulationOn")->click();
        else if (action.startsWith(QLatin1String("model:")))
            choose(form.findChild<QComboBox *>("cboModel"), argument);
        else if (action.startsWith(QLatin1String("layout:")))
            choose(form.findChild<QComboBox *>("cboLayout"), argument);
        else if (action.startsWith(QLatin1String("variant:")))
            choose(form.findChild<QComboBox *>("cboVariant"), argument);
        else if (action.startsWith(QLatin1String("kbd:")))
            choose(form.findChild<QComboBox *>("cboKeyboardFile"), argument);
        else
            QFAIL(qPrintable(action));
    }
    // The comparison returns a description of what differs, and an empty string when all expected
    // values were found.
    const QString wrong = fixture.applyAndCompare(form, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // A save makes the saved state the new reference, so the form must no longer count as changed.
    QVERIFY(!form.isFormChanged());
}

// Neither 7 nor -1 belongs to one of the radio buttons. The rows tell an untouched form, which
// must keep such a number, from a deliberate choice, which replaces it: Auto turns 7 into 0.
void TestInputForm::modesOutOfRange_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("afterSave");

    QTest::newRow("untouched keeps the stored value") << "" << 7 << 7;
    QTest::newRow("a choice replaces it") << "rbSimulationAuto" << 7 << 0;
    QTest::newRow("negative kept") << "" << -1 << -1;
}

void TestInputForm::modesOutOfRange()
{
    QFETCH(QString, radio);
    QFETCH(int, stored);
    QFETCH(int, afterSave);

    ConfigFixture fixture;
    InputValues *values = fixture.config().inputValues();
    // The numbers are written into the values before the form is built, so the form meets them
    // when it loads.
    values->ButtonSimulation = stored;
    values->MouseWheel = stored;
    InputForm form(values);
    form.show();
    // For an unknown number the form falls back to a default button in both groups. That fallback
    // is display only and must not mark the form as changed, or merely opening it would ask for a
    // save.
    QVERIFY(form.findChild<QRadioButton *>("rbSimulationOff")->isChecked());
    QVERIFY(form.findChild<QRadioButton *>("rbMouseWheelButtons")->isChecked());
    QVERIFY(!form.isFormChanged());
    if (!radio.isEmpty()) {
        form.findChild<QRadioButton *>(radio)->click();
        QVERIFY(form.isFormChanged());
    }
    QVERIFY(form.saveState());
    QCOMPARE(values->ButtonSimulation, afterSave);
    // The wheel buttons are not clicked in any row, so the wheel mode keeps its odd number even
    // when the button simulation beside it is replaced.
    QCOMPARE(values->MouseWheel, stored);
}

// The form is neither shown nor told to fill its lists here, so the keyboard files have to be
// listed by the constructor already.
void TestInputForm::keyboardFiles()
{
    ConfigFixture fixture;
    InputForm form(fixture.config().inputValues());
    auto *files = form.findChild<QComboBox *>("cboKeyboardFile");
    QCOMPARE(files->itemText(0), QStringLiteral("AUTO DETECT"));
    QStringList shown;
    for (int i = 1; i < files->count(); ++i) {
        shown.append(files->itemText(i));
        // The item data identifies the file while the text shows its description; the tooltip
        // repeats the data, so the user can tell which file is meant.
        QCOMPARE(files->itemData(i, Qt::ToolTipRole), files->itemData(i));
    }
    // Sorted before comparing, so the test does not depend on the order in which the files were
    // listed.
    shown.sort();
    QCOMPARE(shown, QStringList({"First keyboard", "Second keyboard"}));
}

// The XKB combos and the keyboard file are alternatives: the check box enables one side and
// disables the other.
void TestInputForm::enablingRules()
{
    ConfigFixture fixture(QStringLiteral("<Xkb enableXKeyboardExtension=\"true\"/>"));
    InputForm form(fixture.config().inputValues());
    form.show();
    auto *xkb = form.findChild<QCheckBox *>("chkEnableXKeyboardExtension");
    const auto enabled = [&form](const char *name) {
        return form.findChild<QWidget *>(QLatin1String(name))->isEnabled();
    };
    QVERIFY(enabled("cboModel") && enabled("cboLayout") && enabled("cboVariant"));
    QVERIFY(!enabled("cboKeyboardFile"));
    xkb->click();
    QVERIFY(!enabled("cboModel") && !enabled("cboLayout") && !enabled("cboVariant"));
    QVERIFY(enabled("cboKeyboardFile") && enabled("lblKeyboardFile"));
    // The variant list holds the empty item and the layout's variants, none selected.
    auto *layout = form.findChild<QComboBox *>("cboLayout");
    // The layout combo is disabled at this point, but choose() sets the index and emits the signal
    // itself, so the variants are refilled all the same.
    choose(layout, QStringLiteral("us"));
    auto *variant = form.findChild<QComboBox *>("cboVariant");
    QCOMPARE(variant->currentIndex(), -1);
    QVERIFY(variant->count() > 1);
    QCOMPARE(variant->itemText(0), QString());
}

void TestInputForm::defaultsQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("resets");
    QTest::newRow("Yes resets") << int(QMessageBox::Yes) << 1;
    QTest::newRow("No changes nothing") << int(QMessageBox::No) << 0;
    QTest::newRow("Escape changes nothing") << int(QMessageBox::NoButton) << 0;
}

// Calls the button's slot by name on a form that isn't shown. The call is direct within one
// thread, so the question has been answered and the signals counted by the time it returns. Yes
// gives one reset and one change signal, the other answers give none, and the question appears
// once in all three rows.
void TestInputForm::defaultsQuestion()
{
    QFETCH(int, answer);
    QFETCH(int, resets);

    ConfigFixture fixture;
    InputForm form(fixture.config().inputValues());
    BoxAnswers boxes({answer});
    QSignalSpy reset(&form, &SettingsTab::resetToDefaults);
    QSignalSpy changed(&form, &SettingsTab::formChanged);
    QMetaObject::invokeMethod(&form, "on_btnDefaults_clicked");
    QCOMPARE(reset.count(), resets);
    QCOMPARE(changed.count(), resets);
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY(boxes.texts().first().startsWith(
        QStringLiteral("You are about to restore the default settings for this form.")));
}

QTEST_MAIN(TestInputForm)
#include "tst_inputform.moc"
