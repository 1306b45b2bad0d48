/*
 * Opens message boxes through TMessageBox::message() and looks at them from a show hook, which
 * receives each box while the call is still running. For modal calls the hook sets up a timer that
 * presses a key or clicks a button, since the call does not return before the box is answered.
 * Non-modal calls return 0 at once, and the hook reads the box or keeps a pointer to it. The hook
 * is shared by the whole class, so it is reset after each test.
 */
#include "vellicor/store/tmessagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

// Marks every text of one context, so that a test sees which context a text came from.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "TMessageBox") == 0)
            return QStringLiteral("T:") + QString::fromUtf8(sourceText);
        // A null string means no translation, so texts of other contexts stay as they are.
        return QString();
    }
    // No file is loaded, so the base class would report an empty translator and
    // installTranslator() would return false.
    bool isEmpty() const override { return false; }
};

class tst_TMessageBox : public QObject
{
    Q_OBJECT

private slots:
    // The hooks capture locals of the test function by reference and must not outlive it.
    void cleanup() { TMessageBox::setShowHook({}); }
    void answers_data();
    void answers();
    void nonModalReturnsAtOnce();
    void buttonTextsFromOwnContext();
    void iconsAndTitle_data();
    void iconsAndTitle();
};

void tst_TMessageBox::answers_data()
{
    QTest::addColumn<int>("button0");
    QTest::addColumn<int>("button1");
    QTest::addColumn<int>("button2");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");

    // Codes are Qt's standard button values plus two flags: 0x100 marks the answer to Return,
    // 0x200 the answer to Escape. So 0x700 is OK (0x400) with both.
    QTest::newRow("error box, Escape") << 0x700 << 0 << 0 << "Escape" << 0x400;
    QTest::newRow("error box, Return") << 0x700 << 0 << 0 << "Return" << 0x400;
    // Without flags the only button still answers Escape.
    QTest::newRow("short notice, Escape") << 0x400 << 0 << 0 << "Escape" << 0x400;
    QTest::newRow("yes/no, Escape") << 0x4000 << 0x10300 << 0 << "Escape" << 0x10000;
    QTest::newRow("yes/no, Return takes default") << 0x4000 << 0x10300 << 0 << "Return" << 0x10000;
    QTest::newRow("yes/no, click Yes") << 0x4000 << 0x10300 << 0 << "click 4000" << 0x4000;
    // The flags sit on different buttons: 0x10100 is No for Return, 0x400200 is Cancel for Escape.
    QTest::newRow("unsaved, Escape cancels")
        << 0x4000 << 0x10100 << 0x400200 << "Escape" << 0x400000;
    QTest::newRow("unsaved, Return takes No")
        << 0x4000 << 0x10100 << 0x400200 << "Return" << 0x10000;
    QTest::newRow("unsaved, click Yes") << 0x4000 << 0x10100 << 0x400200 << "click 4000" << 0x4000;
    QTest::newRow("abort/retry/ignore, Escape")
        << 0x40000 << 0x80100 << 0x100200 << "Escape" << 0x100000;
    QTest::newRow("abort/retry/ignore, click Abort")
        << 0x40000 << 0x80100 << 0x100200 << "click 40000" << 0x40000;
    QTest::newRow("to all, click No to all") << 0x8000 << 0x20000 << 0 << "click 20000" << 0x20000;
}

void tst_TMessageBox::answers()
{
    QFETCH(int, button0);
    QFETCH(int, button1);
    QFETCH(int, button2);
    QFETCH(QString, action);
    QFETCH(int, expected);

    QPointer<QMessageBox> shown;
    // Has to be set before message(), which blocks until the box is closed.
    TMessageBox::setShowHook([&](QMessageBox *box) {
        shown = box;
        // Answered from the box's own event loop, once it runs.
        QTimer::singleShot(0, box, [box, action] {
            // "click 4000" is read as hexadecimal 0x4000, the Yes button. If the box lacks the
            // button, done(-1) ends it and the comparison fails instead of waiting.
            if (action == "Escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (action == "Return")
                QTest::keyClick(box, Qt::Key_Return);
            else if (QAbstractButton *b = box->button(
                         QMessageBox::StandardButton(action.section(' ', 1).toInt(nullptr, 16))))
                b->click();
            else
                box->done(-1);
        });
        // Never block: give up on a box nobody answered.
        QTimer::singleShot(10000, box, [box] { box->done(-2); });
    });
    const int result
        = TMessageBox::message(true, nullptr, "Title", "Text", 4, button0, button1, button2);
    // Compared as hexadecimal text so that a failure reads like the table above.
    QCOMPARE(QString::number(result, 16), QString::number(expected, 16));
    QTRY_VERIFY(!shown); // deleted on close
}

void tst_TMessageBox::nonModalReturnsAtOnce()
{
    QPointer<QMessageBox> shown;
    TMessageBox::setShowHook([&](QMessageBox *box) { shown = box; });
    // 0 is no button code; it says that there is no answer yet.
    QCOMPARE(TMessageBox::message(false, nullptr, "App - Saving", "Failed", 3, 0x700), 0);
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    QVERIFY(!shown->isModal());
    QVERIFY(shown->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(shown->defaultButton(), shown->button(QMessageBox::Ok));
    QCOMPARE(shown->escapeButton(), shown->button(QMessageBox::Ok));
    // The box outlives the call and is deleted some time after closing, so the pointer is polled
    // until it turns null.
    shown->close();
    QTRY_VERIFY(!shown);
}

void tst_TMessageBox::buttonTextsFromOwnContext()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QStringList texts;
    TMessageBox::setShowHook([&](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            texts.append(button->text());
        box->close();
    });
    // Three calls with three buttons each cover the nine texts expected below.
    TMessageBox::message(false, nullptr, "T", "T", 2, 0x4000, 0x10100, 0x400200);
    TMessageBox::message(false, nullptr, "T", "T", 2, 0x40000, 0x80000, 0x100000);
    TMessageBox::message(false, nullptr, "T", "T", 2, 0x8000, 0x20000, 0x400);
    QCoreApplication::removeTranslator(&translator);
    // The order of buttons in a box depends on the platform, so the texts are sorted first.
    texts.sort();
    QCOMPARE(texts,
        (QStringList { "T:Abort", "T:Cancel", "T:Ignore", "T:No", "T:No to all", "T:OK", "T:Retry",
            "T:Yes", "T:Yes to all" }));
}

void tst_TMessageBox::iconsAndTitle_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("icon");
    QTest::newRow("information") << 1 << int(QMessageBox::Information);
    QTest::newRow("warning") << 2 << int(QMessageBox::Warning);
    QTest::newRow("critical") << 3 << int(QMessageBox::Critical);
    QTest::newRow("question") << 4 << int(QMessageBox::Question);
    // A code outside the known ones gives a box without an icon, not an error.
    QTest::newRow("unknown") << 9 << int(QMessageBox::NoIcon);
}

void tst_TMessageBox::iconsAndTitle()
{
    QFETCH(int, code);
    QFETCH(int, icon);
    QWidget parent;
    parent.setWindowTitle("Parent");
    // No icon has the value -1, so a hook that never ran fails the comparison.
    int seenIcon = -1;
    QString title, text;
    QWidget *seenParent = nullptr;
    // Everything is copied out here because the box is closed in the hook and may be gone when
    // message() returns.
    TMessageBox::setShowHook([&](QMessageBox *box) {
        seenIcon = box->icon();
        title = box->windowTitle();
        text = box->text();
        seenParent = box->parentWidget();
        box->close();
    });
    TMessageBox::message(false, &parent, "Parent", "Body", code, 0x700);
    QCOMPARE(seenIcon, icon);
    QCOMPARE(title, QString("Parent"));
    QCOMPARE(text, QString("Body"));
    QCOMPARE(seenParent, &parent);
}

QTEST_MAIN(tst_TMessageBox)
#include "tst_tmessagebox.moc"
