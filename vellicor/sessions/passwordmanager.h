#pragma once

#include "vellicor/store/sessiondirectory.h"

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSet>

#include <memory>

namespace Ui
{
class PasswordManagerClass;
}
class SessionEditTracker;
class SessionModel;
class SessionNode;

// The modal "Password Manager": lists the connections that can carry a password
// (its own model in password-list mode, loaded from the files), selects them by
// login, current password or no stored password, and clears or updates their
// stored passwords, saving each file at once. Connections open in an editor (the
// tab's tracker, not owned) are left alone. GUI thread.
class PasswordManager final : public QDialog
{
    Q_OBJECT

public:
    PasswordManager(const QList<SessionDirectory> &roots, const QSet<QString> *expandedPaths,
        SessionEditTracker *tracker, QWidget *parent = nullptr);
    ~PasswordManager() override;

    SessionModel *model() const { return m_model; }
    // Criteria as the selection dialog hands them over (tests set them directly).
    void setCriteria(const QString &login, const QString &oldPassword, bool notStored);

public slots:
    void checkFilteredItems();
    void clearCheckedItems();

private slots:
    void on_btnClear_clicked();
    void on_btnUpdate_clicked();
    void on_btnSelectSessions_clicked();
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void expanded(const QModelIndex &index);
    void purgeNoPasswordItems();

private:
    struct Target {
        SessionNode *node;
        int row;
    };
    QList<SessionNode *> checkedNodes() const;
    // The checked connections to act on; unchecks those left out.
    QList<Target> collectTargets(bool needStoredPassword);
    bool applyPassword(const QList<Target> &targets, const QString &machine, const QString &user,
        const QString &failureText);
    void resizeColumns();
    void updateButtons();

    std::unique_ptr<Ui::PasswordManagerClass> m_ui;
    QPointer<SessionModel> m_model;
    const QSet<QString> *m_expandedPaths;
    QPointer<SessionEditTracker> m_tracker;
    QString m_login;
    QString m_oldPassword;
    bool m_notStored = false;
};
