/*
 * Keeps an entry per connection Uuid while its editor is open or a rename runs, and brings the
 * open dialog forward instead of admitting a second one. Entries leave through
 * editSessionFinished, or together when takeAll empties the table before the dialogs are closed.
 * Dialogs are called after the mutex is released.
 */
#include "sessionedittracker.h"

#include <QMutexLocker>

SessionEditTracker::SessionEditTracker(QObject *parent)
    : QObject(parent)
{
}

SessionEditTracker::~SessionEditTracker() = default;

// The caller must hold m_mutex, which is not recursive and so cannot be locked again here.
int SessionEditTracker::find(const QUuid &uuid) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).uuid == uuid)
            return i;
    }
    return -1;
}

void SessionEditTracker::raise(QWidget *dialog)
{
    if (!dialog)
        return;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

bool SessionEditTracker::raiseIfOpen(const QUuid &uuid)
{
    QPointer<QWidget> dialog;
    {
        QMutexLocker lock(&m_mutex);
        const int i = find(uuid);
        if (i < 0)
            return false;
        dialog = m_entries.at(i).dialog;
    }
    // With no dialog behind the entry this does nothing, yet true still tells the caller that the
    // connection is taken.
    raise(dialog);
    return true;
}

// True lets the caller go on; false means that the Uuid already has a dialog entry.
bool SessionEditTracker::registerOrRaise(const QUuid &uuid, QWidget *dialog)
{
    QPointer<QWidget> existing;
    {
        QMutexLocker lock(&m_mutex);
        const int i = find(uuid);
        if (i < 0) {
            m_entries.append({uuid, dialog, dialog != nullptr});
            existing = dialog;
        } else if (m_entries.at(i).hasDialog) {
            existing = m_entries.at(i).dialog;
            lock.unlock();
            raise(existing);
            return false;
        } else {
            // A rename is running: leave its entry alone.
            return true;
        }
    }
    raise(existing);
    return true;
}

bool SessionEditTracker::isEmpty() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.isEmpty();
}

QList<QUuid> SessionEditTracker::openSessions() const
{
    QMutexLocker lock(&m_mutex);
    QList<QUuid> result;
    for (const Entry &entry : m_entries)
        result.append(entry.uuid);
    return result;
}

QList<SessionEditTracker::Entry> SessionEditTracker::takeAll()
{
    QMutexLocker lock(&m_mutex);
    QList<Entry> entries;
    // Emptying the table first means that a dialog reporting back while it closes cannot change
    // the list being walked.
    entries.swap(m_entries);
    return entries;
}

void SessionEditTracker::saveAndCloseAll()
{
    for (const Entry &entry : takeAll()) {
        if (!entry.dialog)
            continue;
        bool saved = false;
        // The result does not matter: the dialog is closed either way.
        QMetaObject::invokeMethod(entry.dialog, "save", Qt::DirectConnection,
            Q_RETURN_ARG(bool, saved));
        // Tested again, as saving may have destroyed the dialog, which clears the QPointer.
        if (entry.dialog)
            entry.dialog->close();
    }
}

void SessionEditTracker::closeAll()
{
    for (const Entry &entry : takeAll()) {
        if (entry.dialog)
            entry.dialog->close();
    }
}

void SessionEditTracker::editSessionFinished(const QUuid &uuid)
{
    QMutexLocker lock(&m_mutex);
    const int i = find(uuid);
    if (i >= 0)
        m_entries.removeAt(i);
}
