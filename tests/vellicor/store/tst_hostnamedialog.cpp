/*
 * Drives a HostNameDialog through its child widgets, found by object name, and checks when the OK
 * button is enabled. Text gets in by two ways that behave differently: setHostName() takes any
 * text and only the button tells whether it is acceptable, while typed keys that can lead to no
 * acceptable text are refused. The remaining tests cover the help signal and what the buttons do
 * to the dialog's result and visibility.
 */
#include "vellicor/store/hostnamedialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestHostNameDialog : public QObject
{
    Q_OBJECT

private:
    // Gives null if the form has no child of that name. form() checks both lookups before it uses
    // them; the other tests rely on them.
    static QLineEdit *edit(HostNameDialog &d) { return d.findChild<QLineEdit *>("editHost"); }
    static QPushButton *ok(HostNameDialog &d) { return d.findChild<QPushButton *>("btnOK"); }

private slots:
    void form()
    {
        HostNameDialog d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Please enter a host name"));
        QVERIFY(edit(d));
        QVERIFY(ok(d));
        QVERIFY(!ok(d)->isEnabled());
        QVERIFY(edit(d)->text().isEmpty());
    }

    void patternTexts()
    {
        // The first label may start with a digit but later labels must start with a letter. That
        // is why "10" passes as a host name and "10.1" does not.
        QCOMPARE(HostNameDialog::hostNamePattern(),
            QStringLiteral("[a-zA-Z0-9]([a-zA-Z0-9\\-]*[a-zA-Z0-9])?(\\.[a-zA-Z]([a-zA-Z0-9\\-]*"
                           "[a-zA-Z0-9])?)*\\.?"));
        // The first part runs from 1 to 255 and the other three from 0 to 255, without leading
        // zeros.
        QCOMPARE(HostNameDialog::ipv4Pattern(),
            QStringLiteral("([1-9]|([1-9][0-9])|(1[0-9][0-9])|(2[0-4][0-9])|(25[0-5]))(\\.([0-9]|"
                           "([1-9][0-9])|(1[0-9][0-9])|(2[0-4][0-9])|(25[0-5]))){3}"));
        // Exactly eight groups without leading zeros; the "::" short form does not match.
        QCOMPARE(HostNameDialog::ipv6Pattern(),
            QStringLiteral("([0-9a-fA-F]|([1-9a-fA-F][0-9a-fA-F]{0,3}))(:([0-9a-fA-F]|([1-9a-fA-F]"
                           "[0-9a-fA-F]{0,3}))){7}"));
    }

    void setHostName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("ipv4") << "10.1.2.3" << true;
        QTest::newRow("single label") << "myhost" << true;
        QTest::newRow("inner hyphen") << "a-b.c" << true;
        QTest::newRow("dotted") << "myhost.lan" << true;
        QTest::newRow("final point") << "myhost.lan." << true;
        QTest::newRow("ipv6 full") << "fe80:0:0:0:200:f8ff:fe21:67cf" << true;
        QTest::newRow("ipv6 upper case") << "FE80:0:0:0:200:F8FF:FE21:67CF" << true;
        QTest::newRow("ipv4 max") << "255.255.255.255" << true;
        QTest::newRow("leading hyphen") << "-myhost" << false;
        QTest::newRow("trailing hyphen") << "myhost-" << false;
        QTest::newRow("label starts with digit") << "myhost.1lan" << false;
        QTest::newRow("ipv4 first part zero") << "0.1.2.3" << false;
        QTest::newRow("ipv4 part over 255") << "10.1.2.256" << false;
        QTest::newRow("ipv4 leading zero") << "10.01.2.3" << false;
        QTest::newRow("ipv6 shortened") << "fe80::200:f8ff:fe21:67cf" << false;
        QTest::newRow("ipv6 leading zeros") << "fe80:0000:0:0:200:f8ff:fe21:67cf" << false;
        QTest::newRow("ipv6 five digits") << "fe80:0:0:0:200:f8ff:fe21:67cf0" << false;
        QTest::newRow("ipv6 seven groups") << "fe80:0:0:0:200:f8ff:fe21" << false;
        QTest::newRow("blank inside") << "my host" << false;
        QTest::newRow("empty") << "" << false;
    }

    void setHostName()
    {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        HostNameDialog d;
        // Starting from an acceptable text turns OK on, so a row that expects false proves that
        // the second call turns it off again.
        d.setHostName(QStringLiteral("myhost"));
        QVERIFY(ok(d)->isEnabled());
        d.setHostName(text);
        // The text is kept as given even when it is not acceptable.
        QCOMPARE(d.hostName(), text);
        QCOMPARE(ok(d)->isEnabled(), acceptable);
    }

    void typing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("okStates"); // one '1' or '0' per key press
        // "1", "10" and "10." pass as host names, the last through the optional final point. From
        // "10.1" to "10.1.2." nothing matches, and the full address matches again.
        QTest::newRow("ipv4 by hand") << "10.1.2.3"
                                      << "10.1.2.3"
                                      << "11100001";
        // The refused hyphen leaves the field empty, so OK stays off until "a" arrives.
        QTest::newRow("leading hyphen refused") << "-ab"
                                                << "ab"
                                                << "011";
        // After "ab." the digit is dropped and the text stays "ab.", still acceptable, so OK never
        // goes off.
        QTest::newRow("second label digit refused") << "ab.1c"
                                                    << "ab.c"
                                                    << "11111";
        QTest::newRow("blank refused") << "a b"
                                       << "ab"
                                       << "111";
        QTest::newRow("ipv4 over 255 refused") << "10.1.2.256"
                                               << "10.1.2.25"
                                               << "1110000111";
    }

    void typing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, okStates);
        HostNameDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        edit(d)->setFocus();
        // One key at a time, so that every text on the way is judged and not just the final one.
        // okStates needs as many characters as typed, refused keys included.
        for (int i = 0; i < typed.size(); ++i) {
            QTest::keyClick(edit(d), typed.at(i).toLatin1());
            QVERIFY2(ok(d)->isEnabled() == (okStates.at(i) == QLatin1Char('1')),
                qPrintable(QStringLiteral("after '%1' with text '%2'")
                               .arg(typed.left(i + 1), edit(d)->text())));
        }
        QCOMPARE(d.hostName(), kept);
    }

    void helpKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("F1") << int(Qt::Key_F1);
        QTest::newRow("Help") << int(Qt::Key_Help);
    }

    void helpKeys()
    {
        QFETCH(int, key);
        HostNameDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        edit(d)->setFocus();
        QSignalSpy help(&d, &HostNameDialog::helpClicked);
        // The key goes to the line edit, which has the focus, and must still reach the dialog.
        QTest::keyClick(edit(d), Qt::Key(key));
        QCOMPARE(help.count(), 1);
        QVERIFY(d.isVisible());
        // Rejected is also 0, so it takes the visibility check above to show that the dialog was
        // not closed.
        QCOMPARE(d.result(), 0);
    }

    void buttons()
    {
        HostNameDialog d;
        QSignalSpy help(&d, &HostNameDialog::helpClicked);
        d.show();
        QTest::mouseClick(d.findChild<QPushButton *>("btnHelp"), Qt::LeftButton);
        QCOMPARE(help.count(), 1);
        QVERIFY(d.isVisible());

        // A click on a disabled button does nothing, so OK needs an acceptable text first.
        d.setHostName(QStringLiteral("myhost.lan"));
        QTest::mouseClick(ok(d), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());

        // The result is still Accepted from the first round, so Rejected below can only come from
        // Cancel. Cancelling does not clear the text.
        d.show();
        QTest::mouseClick(d.findChild<QPushButton *>("btnCancel"), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(d.hostName(), QStringLiteral("myhost.lan"));
    }
};

QTEST_MAIN(TestHostNameDialog)
#include "tst_hostnamedialog.moc"
