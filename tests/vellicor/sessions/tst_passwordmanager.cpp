#include "modaldriver.h"
#include "sessionfixture.h"

#include "platform/dataprotection.h"
#include "vellicor/model/sessionnode.h"
#include "vellicor/sessions/passwordmanager.h"
#include "vellicor/sessions/passwordselectsessionsdialog.h"
#include "vellicor/sessions/passwordupdatedialog.h"
#include "vellicor/sessions/sessionedittracker.h"
#include "vellicor/sessions/sessionmodel.h"
#include "vellicor/sessions/settingsaccess.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>

using namespace Fixture;

class tst_PasswordManager : public QObject
{
    Q_OBJECT

private:
    QString path(const QString &rel) const { return m_dir->filePath(rel); }
    static QString protect(const QString &text, bool machine = false)
    {
        QByteArray blob;
        if (!protectData(text.toUtf8(), "SSH password", &blob, machine))
            qFatal("cannot protect");
        return QString::fromLatin1(blob.toBase64());
    }
    static QString reveal(const QString &stored, bool *machine = nullptr)
    {
        const QByteArray blob = QByteArray::fromBase64(stored.toLatin1());
        if (machine)
            *machine = blob.size() > 5 && blob.at(5) == 1;
        QByteArray clear;
        QString description;
        if (!unprotectData(blob, &clear, &description))
            return "<undecryptable>";
        return QString::fromUtf8(clear);
    }
    QString storedPassword(const QString &rel) const
    {
        RefPtr<Session> s = Session::create();
        if (!s->load(path(rel)))
            return "<unreadable>";
        QString password;
        if (!settingsPassword(s->settings(), &password))
            return "<none>";
        return password;
    }
    QStringList checkedNames(const PasswordManager &manager) const
    {
        QStringList names;
        SessionModel *model = manager.model();
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex i = model->index(r, 0, parent);
                if (i.data(SessionModel::TypeRole).toInt() == 1
                    && i.data(Qt::CheckStateRole).toInt() == 2)
                    names.append(i.data().toString());
                walk(i);
            }
        };
        walk(QModelIndex());
        names.sort();
        return names;
    }
    // "folder=state" for every folder below the root, and the root as "/".
    QStringList folderStates(const PasswordManager &manager) const
    {
        QStringList states;
        SessionModel *model = manager.model();
        const QString base = path("user");
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex i = model->index(r, 0, parent);
                if (i.data(SessionModel::TypeRole).toInt() != 0)
                    continue;
                const QString rel = model->pathOfIndex(i).mid(base.size());
                states.append((rel.isEmpty() ? "/" : rel.mid(1)) + "="
                    + QString::number(i.data(Qt::CheckStateRole).toInt()));
                walk(i);
            }
        };
        walk(QModelIndex());
        return states;
    }
    void check(PasswordManager &manager, const QString &rel)
    {
        SessionModel *model = manager.model();
        QVERIFY(model->setData(model->indexForPath(path(rel)), Qt::Checked, Qt::CheckStateRole));
    }
    QList<SessionDirectory> roots() const
    {
        return {SessionDirectory(path("user"), "My Connections", false)};
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QUuid m_a;

private slots:
    void init();
    void purgesTypesWithoutPassword();
    void expandedFoldersFollowTheTab();
    void select_data();
    void select();
    void selectSetsFolders_data();
    void selectSetsFolders();
    void clear_data();
    void clear();
    void update();
    void openEditorsAreLeftAlone();
    void updateDialogRules_data();
    void updateDialogRules();
    void selectDialogRules();
};

void tst_PasswordManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    const QString key = path("machine/machine.key");
    QVERIFY(QDir().mkpath(path("machine")));
    QFile file(key);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(32, '\x5a'));
    file.close();
    QCOMPARE(chmod(QFile::encodeName(key).constData(), 0644), 0);
    qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(key));

    m_a = writeSession(path("user/a.cvne"), "ssh", "A", ssh("h", "alice", protect("old")));
    writeSession(path("user/b.cvne"), "ssh", "B", ssh("h", "alice"));
    writeSession(path("user/c.cvne"), "telnet", "C", telnet("h", "bob", protect("old")));
    writeSession(path("user/Sub/d.cvne"), "rexec", "D", rexec("h", "alice", protect("other")));
    writeSession(path("user/Sub/e.cvne"), "ssh", "E", ssh("h", "carol", QString(), true));
    writeSession(path("user/f.cvne"), "ssh", "F", ssh("h", "dave", protect("\u00e9t\u00e9")));
    writeSession(path("user/cmd.cvne"), "command", "Cmd", command("xterm"));
    writeSession(path("user/r.cvne"), "rsh", "R", rsh("h", "alice"));
    writeSession(path("user/Only/x.cvne"), "xdmcp", "X", xdmcp(0, {}));
}

void tst_PasswordManager::purgesTypesWithoutPassword()
{
    PasswordManager manager(roots(), nullptr, nullptr);
    SessionModel *model = manager.model();
    QVERIFY(!model->indexForPath(path("user/cmd.cvne")).isValid());
    QVERIFY(!model->indexForPath(path("user/r.cvne")).isValid());
    const QModelIndex only = model->indexForPath(path("user/Only"));
    QVERIFY(only.isValid());
    QCOMPARE(model->rowCount(only), 0);
    QVERIFY(model->indexForPath(path("user/Sub/e.cvne")).isValid());
}

void tst_PasswordManager::expandedFoldersFollowTheTab()
{
    const QSet<QString> expanded {"/My Connections", "/My Connections/Sub"};
    PasswordManager manager(roots(), &expanded, nullptr);
    auto *tree = manager.findChild<QTreeView *>("tvSessions");
    QVERIFY(tree);
    SessionModel *model = manager.model();
    QVERIFY(tree->isExpanded(model->index(0, 0)));
    QVERIFY(tree->isExpanded(model->indexForPath(path("user/Sub"))));
    QVERIFY(!tree->isExpanded(model->indexForPath(path("user/Only"))));
}

void tst_PasswordManager::select_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<bool>("notStored");
    QTest::addColumn<QStringList>("checked");

    QTest::newRow("login") << "alice" << "" << false << QStringList {"A", "B", "D"};
    QTest::newRow("old password") << "" << "old" << false << QStringList {"A", "C"};
    QTest::newRow("not stored") << "" << "" << true << QStringList {"B", "E"};
    QTest::newRow("login and old password") << "alice" << "old" << false << QStringList {"A"};
    QTest::newRow("login and not stored") << "alice" << "" << true << QStringList {"B"};
    QTest::newRow("unknown login and a password") << "nobody" << "old" << false << QStringList {};
    QTest::newRow("password matching nothing") << "" << "nope" << false << QStringList {};
    QTest::newRow("non-ASCII password") << "" << "\u00e9t\u00e9" << false << QStringList {"F"};
    QTest::newRow("login is case-sensitive") << "Alice" << "" << false << QStringList {};
}

void tst_PasswordManager::select()
{
    QFETCH(QString, login);
    QFETCH(QString, oldPassword);
    QFETCH(bool, notStored);
    QFETCH(QStringList, checked);

    PasswordManager manager(roots(), nullptr, nullptr);
    check(manager, "user/c.cvne");
    manager.setCriteria(login, oldPassword, notStored);
    manager.checkFilteredItems();
    QCOMPARE(checkedNames(manager), checked);
    auto *clearButton = manager.findChild<QPushButton *>("btnClear");
    QCOMPARE(clearButton->isEnabled(), !checked.isEmpty());
}

// Folders show what they hold, however deep, as checking one connection at a time
// left them; an empty folder counts as unchecked. What was checked before is cleared.
void tst_PasswordManager::selectSetsFolders_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("notStored");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("folders");

    QTest::newRow("not stored")
        << "" << true << QStringList {"B", "E", "G", "I", "J"}
        << QStringList {"/=1", "All=2", "All/Two=2", "Deep=1", "Deep/Inner=1",
               "Deep/Inner/Empty=0", "Only=0", "Sub=1"};
    QTest::newRow("one deep connection")
        << "gail" << false << QStringList {"G"}
        << QStringList {"/=1", "All=0", "All/Two=0", "Deep=1", "Deep/Inner=1",
               "Deep/Inner/Empty=0", "Only=0", "Sub=0"};
    QTest::newRow("a whole folder")
        << "ivy" << false << QStringList {"I", "J"}
        << QStringList {"/=1", "All=2", "All/Two=2", "Deep=0", "Deep/Inner=0",
               "Deep/Inner/Empty=0", "Only=0", "Sub=0"};
    QTest::newRow("nothing")
        << "nobody" << false << QStringList {}
        << QStringList {"/=0", "All=0", "All/Two=0", "Deep=0", "Deep/Inner=0",
               "Deep/Inner/Empty=0", "Only=0", "Sub=0"};
}

void tst_PasswordManager::selectSetsFolders()
{
    QFETCH(QString, login);
    QFETCH(bool, notStored);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, folders);

    writeSession(path("user/All/i.cvne"), "ssh", "I", ssh("h", "ivy"));
    writeSession(path("user/All/Two/j.cvne"), "ssh", "J", ssh("h", "ivy"));
    writeSession(path("user/Deep/Inner/g.cvne"), "ssh", "G", ssh("h", "gail"));
    writeSession(path("user/Deep/h.cvne"), "ssh", "H", ssh("h", "hal", protect("old")));
    QVERIFY(QDir().mkpath(path("user/Deep/Inner/Empty")));

    PasswordManager manager(roots(), nullptr, nullptr);
    check(manager, "user/c.cvne");
    check(manager, "user/Only");
    manager.setCriteria(login, QString(), notStored);
    manager.checkFilteredItems();
    QCOMPARE(checkedNames(manager), checked);
    QCOMPARE(folderStates(manager), folders);
    QCOMPARE(manager.findChild<QPushButton *>("btnUpdate")->isEnabled(), !checked.isEmpty());

    manager.clearCheckedItems();
    QCOMPARE(checkedNames(manager), QStringList());
    QVERIFY(!folderStates(manager).join(' ').contains(QRegularExpression("=[12]")));
    QVERIFY(!manager.findChild<QPushButton *>("btnUpdate")->isEnabled());
}

void tst_PasswordManager::clear_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void tst_PasswordManager::clear()
{
    QFETCH(bool, yes);
    const QString before = storedPassword("user/a.cvne");
    PasswordManager manager(roots(), nullptr, nullptr);
    check(manager, "user/a.cvne");
    check(manager, "user/b.cvne");
    check(manager, "user/c.cvne");
    QStringList asked;
    whenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        asked.append(w->windowTitle());
        yes ? dialog->accept() : dialog->reject();
    });
    QTest::mouseClick(manager.findChild<QPushButton *>("btnClear"), Qt::LeftButton);
    QCOMPARE(asked, QStringList {"Clear Passwords"});
    // B had nothing stored: unchecked and left out whatever the answer.
    QCOMPARE(checkedNames(manager), yes ? QStringList() : (QStringList() << "A" << "C"));
    QCOMPARE(storedPassword("user/a.cvne"), yes ? QString() : before);
    QCOMPARE(storedPassword("user/c.cvne").isEmpty(), yes);
    QCOMPARE(reveal(storedPassword("user/Sub/d.cvne")), QString("other"));
}

void tst_PasswordManager::update()
{
    PasswordManager manager(roots(), nullptr, nullptr);
    check(manager, "user/a.cvne");
    check(manager, "user/Sub");
    whenModal([](QWidget *w) {
        w->findChild<QLineEdit *>("txtPassword")->setText("fresh");
        w->findChild<QLineEdit *>("txtConfirmPassword")->setText("fresh");
        QTest::mouseClick(w->findChild<QPushButton *>("btnOk"), Qt::LeftButton);
    });
    QTest::mouseClick(manager.findChild<QPushButton *>("btnUpdate"), Qt::LeftButton);
    QCOMPARE(checkedNames(manager), QStringList {});
    bool machine = true;
    QCOMPARE(reveal(storedPassword("user/a.cvne"), &machine), QString("fresh"));
    QVERIFY(!machine);
    QCOMPARE(reveal(storedPassword("user/Sub/e.cvne"), &machine), QString("fresh"));
    QVERIFY(machine);
    QCOMPARE(reveal(storedPassword("user/Sub/d.cvne")), QString("fresh"));
    QCOMPARE(reveal(storedPassword("user/c.cvne")), QString("old"));
}

void tst_PasswordManager::openEditorsAreLeftAlone()
{
    SessionEditTracker tracker;
    QVERIFY(tracker.registerOrRaise(m_a, nullptr));
    const QString before = storedPassword("user/a.cvne");
    PasswordManager manager(roots(), nullptr, &tracker);
    check(manager, "user/a.cvne");
    check(manager, "user/c.cvne");
    MessageRecorder recorder;
    whenModal([](QWidget *w) {
        if (auto *d = qobject_cast<QDialog *>(w); d && !qobject_cast<QMessageBox *>(w))
            d->accept();
    });
    QTest::mouseClick(manager.findChild<QPushButton *>("btnClear"), Qt::LeftButton);
    QCOMPARE(recorder.texts,
        QStringList {"These connections are open in an editor and were left unchanged:\nA"});
    QCOMPARE(storedPassword("user/a.cvne"), before);
    QTRY_VERIFY(storedPassword("user/c.cvne").isEmpty());
}

void tst_PasswordManager::updateDialogRules_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("machineKey");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("match") << "pw" << "pw" << true << "" << true;
    QTest::newRow("both empty") << "" << "" << true << "" << true;
    QTest::newRow("mismatch") << "pw" << "px" << true
                              << "Password and Confirm Password fields do not match." << false;
    QTest::newRow("machine key missing") << "pw" << "pw" << false << "Unable to encrypt password."
                                         << false;
}

void tst_PasswordManager::updateDialogRules()
{
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(bool, machineKey);
    QFETCH(QString, message);
    QFETCH(bool, accepted);

    if (!machineKey)
        qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(path("machine/none.key")));
    MessageRecorder recorder;
    QString machine = "kept";
    QString user = "kept";
    PasswordUpdateDialog dialog(&machine, &user);
    dialog.show();
    auto *first = dialog.findChild<QLineEdit *>("txtPassword");
    auto *second = dialog.findChild<QLineEdit *>("txtConfirmPassword");
    first->setText(password);
    second->setText(confirm);
    QTest::mouseClick(dialog.findChild<QPushButton *>("btnOk"), Qt::LeftButton);
    QCOMPARE(recorder.texts, message.isEmpty() ? QStringList() : QStringList {message});
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    QCOMPARE(machine == "kept", !accepted);
    if (accepted) {
        QCOMPARE(reveal(machine), password);
        QCOMPARE(reveal(user), password);
    }
    // Fields are wiped once the texts matched, whatever protection did.
    QCOMPARE(first->text().isEmpty(), password == confirm);
    QCOMPARE(dialog.isVisible(), !accepted);
}

void tst_PasswordManager::selectDialogRules()
{
    PasswordSelectSessionsDialog dialog;
    auto *login = dialog.findChild<QLineEdit *>("txtLogin");
    auto *old = dialog.findChild<QLineEdit *>("txtOldPassword");
    auto *notStored = dialog.findChild<QCheckBox *>("chkNotStored");
    auto *select = dialog.findChild<QPushButton *>("btnSelect");
    QVERIFY(!select->isEnabled());
    old->setText("x");
    QVERIFY(!notStored->isEnabled());
    QVERIFY(select->isEnabled());
    QCOMPARE(dialog.oldPassword(), QString("x"));
    old->clear();
    QVERIFY(notStored->isEnabled());
    QVERIFY(!select->isEnabled());
    notStored->setChecked(true);
    QVERIFY(!old->isEnabled());
    QVERIFY(select->isEnabled());
    QVERIFY(dialog.isNotStored());
    QCOMPARE(dialog.oldPassword(), QString());
    notStored->setChecked(false);
    login->setText("alice");
    QVERIFY(select->isEnabled());
    QCOMPARE(dialog.login(), QString("alice"));
}

QTEST_MAIN(tst_PasswordManager)
#include "tst_passwordmanager.moc"
