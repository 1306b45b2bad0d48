/*
 * Tests the network settings form, covering the display address mode, the display number and the
 * sound authorisation. The values come from a configuration fixture, the form shows them, and the
 * test works its widgets and saves. roundTrip() follows accepted input into the configuration,
 * while invalidOverride() checks that a refused address leaves the values alone. The remaining
 * tests look at what the form shows while it is open, which must agree with what it would store.
 */
#include "configfixture.h"

#include "vellicor/shell/networkform.h"
#include "vellicor/store/configmediator.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

class TestNetworkForm : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void invalidOverride_data();
    void invalidOverride();
    void portLabel_data();
    void portLabel();
    void soundDisablesAuthorisation();
};

void TestNetworkForm::roundTrip_data()
{
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("changedAfterLoad");
    QTest::addColumn<QStringList>("expected");

    // The netmask mode has to pass through a save caused by another field, here the display
    // number. The next row shows that it gives way once a mode is clicked.
    QTest::newRow("netmask survives a display number change")
        << "<DisplayAddressMode override=\"10.0.0.1\">netmask</DisplayAddressMode>"
        << QStringList{"display:5"} << false
        << QStringList{"/Configuration/DisplayAddressMode=netmask",
                       "/Configuration/BaseDisplayNumber=5"};
    QTest::newRow("netmask replaced when the user picks Automatic")
        << "<DisplayAddressMode>netmask</DisplayAddressMode>" << QStringList{"rbAutomatic"} << false
        << QStringList{"/Configuration/DisplayAddressMode=auto"};
    // The blanks after the colon are part of the argument, so the edit really holds them and the
    // trimming has to happen when the form saves.
    QTest::newRow("override address stored trimmed")
        << "" << QStringList{"rbOverride", "address:  host.example  "} << false
        << QStringList{"/Configuration/DisplayAddressMode=override",
                       "/Configuration/DisplayAddressMode/@override=host.example"};
    // Leaving the override mode must not lose its address: it is still stored as the attribute,
    // ready for a return to that mode.
    QTest::newRow("RIZaraz keeps the hidden address")
        << "<DisplayAddressMode override=\"10.0.0.1\">override</DisplayAddressMode>"
        << QStringList{"rbRIZaraz"} << false
        << QStringList{"/Configuration/DisplayAddressMode=rizaraz",
                       "/Configuration/DisplayAddressMode/@override=10.0.0.1"};
    QTest::newRow("sound off keeps the authorisation choice")
        << "<SoundAuthorisationMode>prompt</SoundAuthorisationMode>"
        << QStringList{"cbEnableSound"} << false
        << QStringList{"/Configuration/SoundEnabled=false",
                       "/Configuration/SoundAuthorisationMode=prompt"};
    QTest::newRow("ESound authorisation") << "" << QStringList{"rbESoundAccess"} << false
                                          << QStringList{"/Configuration/SoundAuthorisationMode=esdauth"};
}

void TestNetworkForm::roundTrip()
{
    QFETCH(QString, snippet);
    QFETCH(QStringList, actions);
    QFETCH(bool, changedAfterLoad);
    QFETCH(QStringList, expected);

    ConfigFixture fixture(snippet);
    NetworkForm form(fixture.config().networkValues());
    fixture.connectSaves(form);
    form.show();
    QCOMPARE(form.isFormChanged(), changedAfterLoad);
    for (const QString &action : actions) {
        // Without a colon the argument is empty and the whole action is the object name of a
        // button to click. The lookup by QAbstractButton covers check boxes and radio buttons
        // alike.
        const QString argument = action.section(QLatin1Char(':'), 1);
        if (action.startsWith(QLatin1String("display:")))
            form.findChild<QSpinBox *>("sbDisplayNumber")->setValue(argument.toInt());
        else if (action.startsWith(QLatin1String("address:")))
            form.findChild<QLineEdit *>("txtOverrideAddress")->setText(argument);
        else
            form.findChild<QAbstractButton *>(action)->click();
    }
    const QString wrong = fixture.applyAndCompare(form, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestNetworkForm::invalidOverride_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("Invalid value entered for Override.");
    QTest::newRow("empty") << "" << invalid;
    QTest::newRow("blanks only") << "   " << invalid;
    // The configuration file could not be read back with it.
    QTest::newRow("escape character") << "10.0.0.1\x1b" << invalid;
    // The NUL is appended as a QChar, because a plain character literal would end at it when
    // converted to a QString.
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) << invalid;
}

void TestNetworkForm::invalidOverride()
{
    QFETCH(QString, address);
    QFETCH(QString, message);

    ConfigFixture fixture;
    NetworkValues *values = fixture.config().networkValues();
    // A copy rather than a second pointer, so the comparison at the end can detect a partial save
    // into the form's own values.
    const NetworkValues before = *values;
    NetworkForm form(values);
    form.show();
    // Choosing the override mode is what enables the address edit, and it makes the address count
    // when saving.
    form.findChild<QRadioButton *>("rbOverride")->click();
    QVERIFY(form.findChild<QLineEdit *>("txtOverrideAddress")->isEnabled());
    form.findChild<QLineEdit *>("txtOverrideAddress")->setText(address);
    BoxAnswers boxes({QMessageBox::Ok});
    QSignalSpy saved(&form, &SettingsTab::stateSaved);
    // A refused save returns false, reports the reason once and sends no stateSaved(), so
    // listeners don't write the configuration.
    QVERIFY(!form.saveState());
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(saved.count(), 0);
    QVERIFY(*values == before);
}

void TestNetworkForm::portLabel_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("label");
    // The port is 6000 plus the display number, the usual X11 numbering, so 999 gives 6999.
    QTest::newRow("0") << 0 << "(TCP port: 6000)";
    QTest::newRow("999") << 999 << "(TCP port: 6999)";
}

void TestNetworkForm::portLabel()
{
    QFETCH(int, number);
    QFETCH(QString, label);
    ConfigFixture fixture(QStringLiteral("<BaseDisplayNumber>%1</BaseDisplayNumber>").arg(number));
    NetworkForm form(fixture.config().networkValues());
    form.show();
    QCOMPARE(form.findChild<QLabel *>("lblTCPPort")->text(), label);
    // Computing the label while loading must not count as an edit by the user.
    QVERIFY(!form.isFormChanged());
}

void TestNetworkForm::soundDisablesAuthorisation()
{
    ConfigFixture fixture;
    NetworkForm form(fixture.config().networkValues());
    form.show();
    auto *group = form.findChild<QGroupBox *>("grpSoundAuthorisation");
    QVERIFY(group->isEnabled());
    form.findChild<QCheckBox *>("cbEnableSound")->click();
    QVERIFY(!group->isEnabled());
    // Disabling the group leaves its selected button checked, so the choice is still there to be
    // saved while sound is off.
    QVERIFY(form.findChild<QRadioButton *>("rbAllAccess")->isChecked());
}

QTEST_MAIN(TestNetworkForm)
#include "tst_networkform.moc"
