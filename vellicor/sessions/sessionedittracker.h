#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

// The table of open connection editors by Uuid, so that a connection is never open
// twice and an in-place rename excludes an editor. A null entry stands for a rename
// in progress. Entries keep the order they were made in. The lock guards the table
// only: every operation takes a snapshot under it and then acts, so dialogs, saves
// and message boxes that call back into the tracker cannot deadlock. An editor
// dialog is saved through its invokable "bool save()". Owned by the Connections tab;
// GUI thread.
class SessionEditTracker : public QObject
{
    Q_OBJECT

public:
    explicit SessionEditTracker(QObject *parent = nullptr);
    ~SessionEditTracker() override;

    bool raiseIfOpen(const QUuid &uuid);
    bool registerOrRaise(const QUuid &uuid, QWidget *dialog);
    bool isEmpty() const;
    QList<QUuid> openSessions() const;
    void saveAndCloseAll();
    void closeAll();

public slots:
    void editSessionFinished(const QUuid &uuid);

private:
    struct Entry {
        QUuid uuid;
        QPointer<QWidget> dialog;
        bool hasDialog = false;
    };

    int find(const QUuid &uuid) const;
    QList<Entry> takeAll();
    static void raise(QWidget *dialog);

    mutable QMutex m_mutex;
    QList<Entry> m_entries;
};
