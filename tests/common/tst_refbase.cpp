/*
 * Checks the reference count kept in RefBase and the RefPtr holders that raise and lower it. The
 * test objects report their own destruction, through the shared counter s_destroyed or a flag of
 * the caller's, so each test can tell that an object went exactly when its last holder did. The
 * cases run from single holders over assignment, swap and casts to two threads at once.
 */
#include "common/refbase.h"

#include <QObject>
#include <QTest>

#include <thread>
#include <vector>

namespace
{

// Raised by each Counted destructor, also for Derived and for objects on the stack.
int s_destroyed = 0;

class Counted : public RefBase
{
public:
    ~Counted() override { ++s_destroyed; }
};

// The counted part as second base, as a QObject-derived record has it.
class SecondBase : public QObject, public RefBase
{
public:
    // The flag must outlive the object, because the destructor writes to it.
    explicit SecondBase(int *flag)
        : m_flag(flag)
    {
    }
    ~SecondBase() override { *m_flag = 1; }

    char padding[64] = {};

private:
    int *m_flag;
};

class Derived : public Counted
{
};

} // namespace

class TestRefBase : public QObject
{
    Q_OBJECT

private slots:
    // Holders still alive at the end of a test destroy their objects after its last check, so the
    // counter has to start again from zero.
    void init() { s_destroyed = 0; }

    void newObjectHasNoReference()
    {
        Counted counted;
        QCOMPARE(counted.referenceCount(), 0);
    }

    void firstHolderCountsOne()
    {
        RefPtr<Counted> p(new Counted);
        QCOMPARE(p->referenceCount(), 1);
    }

    void copiesShareAndDeleteOnce()
    {
        {
            RefPtr<Counted> a(new Counted);
            {
                // The inner scope ends b first: the count goes from 2 back to 1 and the object
                // must survive until a goes too.
                RefPtr<Counted> b(a);
                QCOMPARE(a->referenceCount(), 2);
                QCOMPARE(b.get(), a.get());
            }
            QCOMPARE(s_destroyed, 0);
            QCOMPARE(a->referenceCount(), 1);
        }
        QCOMPARE(s_destroyed, 1);
    }

    void selfAssignmentKeepsObject()
    {
        RefPtr<Counted> a(new Counted);
        RefPtr<Counted> &alias = a;
        // If assignment dropped the old reference before taking the new one, the count would reach
        // 0 here and the object would be deleted while still in use.
        a = alias;
        QCOMPARE(s_destroyed, 0);
        QCOMPARE(a->referenceCount(), 1);

        RefPtr<Counted> b(a);
        // Two different holders of the same object: a gives up one reference and takes one, so the
        // count stays at 2.
        a = b;
        QCOMPARE(a->referenceCount(), 2);
    }

    void assigningNullReleases()
    {
        RefPtr<Counted> a(new Counted);
        RefPtr<Counted> b(a);
        // The object lives on through b; only the release of b, the second holder, destroys it.
        a = RefPtr<Counted>();
        QCOMPARE(s_destroyed, 0);
        QVERIFY(!a);
        b = nullptr;
        QCOMPARE(s_destroyed, 1);
    }

    void assignmentReleasesOldHoldsNew()
    {
        RefPtr<Counted> a(new Counted);
        RefPtr<Counted> b(new Counted);
        Counted *second = b.get();
        // The first object loses its only holder and is destroyed, while the second now has two.
        a = b;
        QCOMPARE(s_destroyed, 1);
        QCOMPARE(second->referenceCount(), 2);
    }

    void swapChangesNoCount()
    {
        RefPtr<Counted> a(new Counted);
        RefPtr<Counted> b(new Counted);
        // The third holder makes the counts unequal, 1 and 2, so a swap that mixed them up would
        // show.
        RefPtr<Counted> c(b);
        Counted *first = a.get();
        Counted *second = b.get();
        a.swap(b);
        QCOMPARE(a.get(), second);
        QCOMPARE(b.get(), first);
        QCOMPARE(first->referenceCount(), 1);
        QCOMPARE(second->referenceCount(), 2);
        QCOMPARE(s_destroyed, 0);
    }

    void nullHolderDoesNothing()
    {
        {
            RefPtr<Counted> empty;
            QVERIFY(!empty);
            QVERIFY(empty == nullptr);
            // Both static calls must accept null, since no object is there to count.
            RefPtr<Counted>::addRef(nullptr);
            RefPtr<Counted>::release(nullptr);
        }
        QCOMPARE(s_destroyed, 0);
    }

    void manualReferences()
    {
        RefPtr<Counted> a(new Counted);
        Counted *raw = a.get();
        // The manual reference keeps the object alive once a lets go, so raw stays valid until the
        // matching release() below.
        RefPtr<Counted>::addRef(raw);
        a = nullptr;
        QCOMPARE(s_destroyed, 0);
        QCOMPARE(raw->referenceCount(), 1);
        RefPtr<Counted>::release(raw);
        QCOMPARE(s_destroyed, 1);
    }

    void deletesThroughSecondBase()
    {
        int destroyed = 0;
        {
            // Releasing the last reference must run the full SecondBase destructor and free the
            // object from its true start, although the count sits in a base further in.
            RefPtr<SecondBase> p(new SecondBase(&destroyed));
            // The count lives in the RefBase part, which is not at the start of the object.
            QVERIFY(static_cast<void *>(static_cast<RefBase *>(p.get()))
                != static_cast<void *>(p.get()));
        }
        QCOMPARE(destroyed, 1);
    }

    void derivedConvertsToBase()
    {
        RefPtr<Derived> derived(new Derived);
        RefPtr<Counted> base = derived;
        QCOMPARE(derived->referenceCount(), 2);
        // The cast back yields a further holder rather than a bare pointer, which brings the count
        // to 3.
        RefPtr<Derived> back = dynamicRefCast<Derived>(base);
        QCOMPARE(back.get(), derived.get());
        QCOMPARE(derived->referenceCount(), 3);
        derived = nullptr;
        back = nullptr;
        base = nullptr;
        QCOMPARE(s_destroyed, 1);
    }

    void copyOfObjectStartsUncounted()
    {
        RefPtr<Counted> a(new Counted);
        // The copy has no holders of its own: had it taken over the count of 1, it would claim a
        // reference that nobody would drop.
        Counted copy(*a);
        QCOMPARE(copy.referenceCount(), 0);
    }

    // Two threads take and drop references to one object; the count must come out even.
    void countSurvivesTwoThreads()
    {
        RefPtr<Counted> shared(new Counted);
        // Each round takes one reference and drops it again. The holder in shared keeps its own
        // throughout, so the count moves between 1 and 3 and must never reach 0.
        auto churn = [&shared] {
            for (int i = 0; i < 100000; ++i) {
                RefPtr<Counted> local(shared);
                local = nullptr;
            }
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back(churn);
        for (auto &t : threads)
            t.join();
        // A single lost update among the 200,000 rounds would leave a count other than 1 or
        // destroy the object early.
        QCOMPARE(shared->referenceCount(), 1);
        QCOMPARE(s_destroyed, 0);
    }
};

QTEST_GUILESS_MAIN(TestRefBase)
#include "tst_refbase.moc"
