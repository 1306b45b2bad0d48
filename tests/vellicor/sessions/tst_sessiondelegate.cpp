#include "sessionfixture.h"

#include "vellicor/model/dirnode.h"
#include "vellicor/sessions/sessiondelegate.h"
#include "vellicor/sessions/sessionedittracker.h"
#include "vellicor/sessions/sessionmodel.h"

#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>

using namespace Fixture;

class tst_SessionDelegate : public QObject
{
    Q_OBJECT

private:
    QString path(const QString &rel) const { return m_dir->filePath(rel); }
    QModelIndex at(const QString &rel) const { return m_model->indexForPath(path(rel)); }
    void commit(const QModelIndex &index, const QString &text)
    {
        QLineEdit editor;
        editor.setText(text);
        m_delegate->setModelData(&editor, m_model.get(), index);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionModel> m_model;
    std::unique_ptr<SessionEditTracker> m_tracker;
    std::unique_ptr<SessionDelegate> m_delegate;
    QUuid m_alpha;

private slots:
    void init();
    void renameConnection_data();
    void renameConnection();
    void renameFolder_data();
    void renameFolder();
    void newFolderIsMadeOnCommit();
    void editorExcludesOpenDialog();
};

void tst_SessionDelegate::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_alpha = writeSession(path("root/alpha.cvne"), "ssh", "Alpha", ssh("h", "u"));
    writeSession(path("root/a_b_c.cvne"), "ssh", "Other", ssh("h", "u"));
    QVERIFY(QDir().mkpath(path("root/Lab")));
    QVERIFY(QDir().mkpath(path("root/Tools")));
    m_model = std::make_unique<SessionModel>(
        QList<SessionDirectory> {SessionDirectory(path("root"), "Root", false)});
    m_tracker = std::make_unique<SessionEditTracker>();
    m_delegate = std::make_unique<SessionDelegate>(m_tracker.get());
}

void tst_SessionDelegate::renameConnection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("messages");

    QTest::newRow("plain") << "Beta" << "Beta.cvne" << "Beta" << 0;
    QTest::newRow("unsafe characters meet a taken name")
        << "a/b:c" << "a_b_c~1.cvne" << "a/b:c" << 0;
    QTest::newRow("same text") << "Alpha" << "alpha.cvne" << "Alpha" << 0;
    QTest::newRow("empty text") << "" << "alpha.cvne" << "Alpha" << 0;
    QTest::newRow("path too long") << QString(260, 'x') << "alpha.cvne" << "Alpha" << 1;
}

void tst_SessionDelegate::renameConnection()
{
    QFETCH(QString, text);
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(int, messages);

    MessageRecorder recorder;
    const QModelIndex index = at("root/alpha.cvne");
    SessionNode *node = m_model->nodeOfIndex(index);
    commit(index, text);
    QCOMPARE(recorder.texts.size(), messages);
    QCOMPARE(node->name(), file);
    QCOMPARE(node->session()->name(), name);
    QVERIFY(QFileInfo::exists(path("root/" + file)));
    RefPtr<Session> reread = Session::create();
    QVERIFY(reread->load(path("root/" + file)));
    QCOMPARE(reread->name(), name);
    QCOMPARE(reread->uuid(), m_alpha);
    if (file != "alpha.cvne")
        QVERIFY(!QFileInfo::exists(path("root/alpha.cvne")));
}

void tst_SessionDelegate::renameFolder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");

    const QString invalid = "The following fields have invalid input:\n\nName";
    QTest::newRow("plain") << "Bench" << "Bench" << "";
    QTest::newRow("unchanged") << "Lab" << "Lab" << "";
    QTest::newRow("sibling's name")
        << "Tools" << "Lab"
        << "Cannot rename Lab: A file with the name you specified already\nexists. Specify a "
           "different folder name.";
    QTest::newRow("slash") << "x/y" << "Lab" << invalid;
    QTest::newRow("backslash") << "x\\y" << "Lab" << invalid;
    QTest::newRow("dot") << "." << "Lab" << invalid;
    QTest::newRow("dot dot") << ".." << "Lab" << invalid;
}

void tst_SessionDelegate::renameFolder()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    QFETCH(QString, message);

    MessageRecorder recorder;
    QSignalSpy selected(m_delegate.get(), &SessionDelegate::selectFolder);
    commit(at("root/Lab"), text);
    QCOMPARE(recorder.texts, message.isEmpty() ? QStringList() : QStringList {message});
    QVERIFY(QFileInfo(path("root/" + folder)).isDir());
    QVERIFY(QFileInfo(path("root/Tools")).isDir());
    QCOMPARE(QDir(path("root")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    QCOMPARE(selected.count(), folder != "Lab" ? 1 : 0);
}

void tst_SessionDelegate::newFolderIsMadeOnCommit()
{
    MessageRecorder recorder;
    const QModelIndex root = m_model->index(0, 0);
    const RefPtr<SessionNode> made = DirNode::create("New Folder", SessionNode::NewFolderMenuFlags);
    m_model->insertNode(root, made);
    commit(m_model->indexOfNode(made.get()), "New Folder");
    QVERIFY(QFileInfo(path("root/New Folder")).isDir());

    // An invalid name for a folder that exists only in the tree takes it away.
    const RefPtr<SessionNode> other = DirNode::create("Other", SessionNode::NewFolderMenuFlags);
    m_model->insertNode(root, other);
    const int rows = m_model->rowCount(root);
    commit(m_model->indexOfNode(other.get()), "..");
    QCOMPARE(m_model->rowCount(root), rows - 1);
    QCOMPARE(recorder.texts.size(), 1);
}

void tst_SessionDelegate::editorExcludesOpenDialog()
{
    QWidget parent;
    const QModelIndex index = at("root/alpha.cvne");
    QDialog dialog;
    QVERIFY(m_tracker->registerOrRaise(m_alpha, &dialog));
    QVERIFY(!m_delegate->createEditor(&parent, QStyleOptionViewItem(), index));
    QCOMPARE(m_tracker->openSessions(), QList<QUuid> {m_alpha});
    m_tracker->editSessionFinished(m_alpha);

    QSignalSpy finished(m_delegate.get(), &SessionDelegate::editSessionFinished);
    connect(m_delegate.get(), &SessionDelegate::editSessionFinished, m_tracker.get(),
        &SessionEditTracker::editSessionFinished);
    QWidget *editor = m_delegate->createEditor(&parent, QStyleOptionViewItem(), index);
    QVERIFY(editor);
    QVERIFY(m_tracker->raiseIfOpen(m_alpha));
    m_delegate->setEditorData(editor, index);
    QCOMPARE(qobject_cast<QLineEdit *>(editor)->selectedText(), QString("Alpha"));
    delete editor;
    QVERIFY(finished.count() >= 1);
    QCOMPARE(finished.first().first().toUuid(), m_alpha);
    QVERIFY(m_tracker->isEmpty());
}

QTEST_MAIN(tst_SessionDelegate)
#include "tst_sessiondelegate.moc"
