#include "vellicor/sessions/sessionedittracker.h"

#include <QDialog>
#include <QPointer>
#include <QTest>

// Stands in for the connection editor: saves through the invokable the tracker
// calls, and may call back into the tracker while it saves.
class FakeEditor : public QDialog
{
    Q_OBJECT

public:
    FakeEditor(SessionEditTracker *tracker, bool succeed)
        : m_tracker(tracker)
        , m_succeed(succeed)
    {
    }
    Q_INVOKABLE bool save()
    {
        ++saves;
        // Re-entering the tracker from inside its operation must not deadlock.
        openWhileSaving = m_tracker->openSessions().size();
        return m_succeed;
    }

    int saves = 0;
    qsizetype openWhileSaving = -1;

private:
    SessionEditTracker *m_tracker;
    bool m_succeed;
};

class tst_SessionEditTracker : public QObject
{
    Q_OBJECT

private slots:
    void registerRaiseAndFinish();
    void renameEntryIsLeftAlone();
    void keepsInsertionOrder();
    void saveAndCloseAllClosesFailedSaves();
    void closeAllEmptiesTheTable();
};

void tst_SessionEditTracker::registerRaiseAndFinish()
{
    SessionEditTracker tracker;
    const QUuid a = QUuid::createUuid();
    QVERIFY(tracker.isEmpty());
    QVERIFY(!tracker.raiseIfOpen(a));

    FakeEditor first(&tracker, true);
    FakeEditor second(&tracker, true);
    QVERIFY(tracker.registerOrRaise(a, &first));
    QVERIFY(first.isVisible());
    QVERIFY(!tracker.registerOrRaise(a, &second));
    QVERIFY(!second.isVisible());
    first.hide();
    QVERIFY(tracker.raiseIfOpen(a));
    QVERIFY(first.isVisible());

    tracker.editSessionFinished(a);
    QVERIFY(tracker.isEmpty());
    tracker.editSessionFinished(a);
    QVERIFY(tracker.registerOrRaise(a, &second));
}

void tst_SessionEditTracker::renameEntryIsLeftAlone()
{
    SessionEditTracker tracker;
    const QUuid a = QUuid::createUuid();
    QVERIFY(tracker.registerOrRaise(a, nullptr));
    FakeEditor editor(&tracker, true);
    QVERIFY(tracker.registerOrRaise(a, &editor));
    QVERIFY(!editor.isVisible());
    QVERIFY(tracker.raiseIfOpen(a));
    QCOMPARE(tracker.openSessions(), QList<QUuid> {a});
}

void tst_SessionEditTracker::keepsInsertionOrder()
{
    SessionEditTracker tracker;
    QList<QUuid> uuids;
    for (int i = 0; i < 50; ++i) {
        uuids.append(QUuid::createUuid());
        QVERIFY(tracker.registerOrRaise(uuids.last(), nullptr));
    }
    QCOMPARE(tracker.openSessions(), uuids);
}

void tst_SessionEditTracker::saveAndCloseAllClosesFailedSaves()
{
    SessionEditTracker tracker;
    FakeEditor good(&tracker, true);
    FakeEditor bad(&tracker, false);
    QVERIFY(tracker.registerOrRaise(QUuid::createUuid(), &good));
    QVERIFY(tracker.registerOrRaise(QUuid::createUuid(), nullptr));
    QVERIFY(tracker.registerOrRaise(QUuid::createUuid(), &bad));
    tracker.saveAndCloseAll();
    QCOMPARE(good.saves, 1);
    QCOMPARE(bad.saves, 1);
    QCOMPARE(good.openWhileSaving, 0);
    QVERIFY(!good.isVisible());
    QVERIFY(!bad.isVisible());
    QVERIFY(tracker.isEmpty());
}

void tst_SessionEditTracker::closeAllEmptiesTheTable()
{
    SessionEditTracker tracker;
    auto *editor = new FakeEditor(&tracker, true);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FakeEditor> guard(editor);
    QVERIFY(tracker.registerOrRaise(QUuid::createUuid(), editor));
    tracker.closeAll();
    QVERIFY(tracker.isEmpty());
    QTRY_VERIFY(!guard);
}

QTEST_MAIN(tst_SessionEditTracker)
#include "tst_sessionedittracker.moc"
