#pragma once

#include "common/refbase.h"
#include "vellicor/model/sessionnode.h"

#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractItemModel;
class QLabel;
class Session;

// The base of the connection editors. An editor shows one connection (the Session
// behind a FileNode) inside the edit dialog, which drives it through the virtual
// operations below in this order: setSession, then validateData before each save
// or test, saveToFile or testSession, and clearData after a save or on Cancel.
// Saving writes the connection file under a name made from the connection's Name;
// testing writes a copy into the user's private folder and hands it to the X
// server. The tree model is not owned and may be replaced while the editor is
// open, so it is held weakly. Failures are shown in message boxes titled with the
// editor's window title. GUI thread only.
class EditWidget : public QWidget
{
    Q_OBJECT

public:
    explicit EditWidget(QWidget *parent = nullptr);
    ~EditWidget() override;

    virtual void setSession(
        QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index);
    virtual bool saveToFile();
    virtual bool testSession();
    virtual QString typeName() const = 0;
    virtual bool validateData();
    // Writes the fields into the node's Session. False, after a message and with
    // the Session untouched, when a password cannot be protected.
    virtual bool saveData() = 0;

    // The Session of a connection node; null for none or a folder.
    static RefPtr<Session> sessionOf(const RefPtr<SessionNode> &node);

    RefPtr<SessionNode> node() const { return m_node; }
    QAbstractItemModel *model() const { return m_model; }
    QString folder() const { return m_folder; }

    // Adds label to invalidLabels (once) when text holds a character that a connection
    // file cannot hold (see isXmlText). Passwords need no check: they are stored
    // protected, as Base64.
    static void checkStorableText(QList<QLabel *> &invalidLabels, QLabel *label, QStringView text);
    // The invalid-input message over parent, titled title, listing the labels' texts;
    // true, with nothing shown, when the list is empty.
    static bool reportInvalidFields(
        QWidget *parent, const QString &title, const QList<QLabel *> &invalidLabels);

    // Removes the test copies older than maxAgeSeconds from the private folder;
    // returns how many went.
    static int removeStaleTestCopies(qint64 maxAgeSeconds = 24 * 60 * 60);

signals:
    void dataChanged();

public slots:
    void dataChanged(int);
    void dataChanged(const QString &);
    void dataChanged(bool);
    // Resets every field to the defaults of the editor's type and wipes passwords.
    virtual void clearData();

protected:
    // The common start of every editor's setSession: clears the editor, then keeps
    // model and node and finds the folder. False when the arguments are unusable.
    bool takeSession(QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index);

    // Lists the labels of the invalid required fields, if any, in the invalid-input
    // message; true when the list is empty.
    bool checkRequiredFields(const QList<QLabel *> &invalidLabels) const;

    // A message box with this editor as parent and its window title.
    int showMessage(bool modal, const QString &text, int icon, int button0, int button1 = 0) const;

private:
    void reportSaveFailure(const QString &oldPath, const QString &fileName);

    RefPtr<SessionNode> m_node;
    QPointer<QAbstractItemModel> m_model;
    QString m_folder;
};
