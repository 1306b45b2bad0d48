/*
 * Checks the value behaviour of SessionDirectory: equality looks at path and name but not at the
 * configured flag, and sorting goes by name with capitals first.
 */
#include "vellicor/store/sessiondirectory.h"

#include <QList>
#include <QTest>

#include <algorithm>

class TestSessionDirectory : public QObject
{
    Q_OBJECT

private slots:
    void equality_data();
    void equality();
    void ordering();
};

void TestSessionDirectory::equality_data()
{
    QTest::addColumn<SessionDirectory>("a");
    QTest::addColumn<SessionDirectory>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("flag takes no part") << SessionDirectory("%HOME%/s", "Lab", true)
                                        << SessionDirectory("%HOME%/s", "Lab", false) << true;
    QTest::newRow("path differs") << SessionDirectory("a", "Lab", true)
                                  << SessionDirectory("b", "Lab", true) << false;
    QTest::newRow("name differs in case")
        << SessionDirectory("a", "lab", true) << SessionDirectory("a", "Lab", true) << false;
}

void TestSessionDirectory::equality()
{
    QFETCH(SessionDirectory, a);
    QFETCH(SessionDirectory, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    // The fields are compared one by one because == ignores the flag and would not notice a copy
    // that lost it.
    const SessionDirectory copy = a;
    QCOMPARE(copy.path(), a.path());
    QCOMPARE(copy.name(), a.name());
    QCOMPARE(copy.isConfigured(), a.isConfigured());
}

void TestSessionDirectory::ordering()
{
    // The paths already stand in ascending order, so a sort by path would leave the list as it is.
    // Only a sort by name gives the order below, where "M" is 0x4D, "Z" 0x5A and "a" 0x61.
    QList<SessionDirectory> list { { "p1", "beta", true }, { "p2", "Zeta", true },
        { "p3", "My Connections", false }, { "p4", "alpha", true } };
    std::sort(list.begin(), list.end());
    QStringList names;
    for (const SessionDirectory &d : list)
        names.append(d.name());
    // Capitals sort before lower case.
    QCOMPARE(names, (QStringList { "My Connections", "Zeta", "alpha", "beta" }));
}

QTEST_GUILESS_MAIN(TestSessionDirectory)
#include "tst_sessiondirectory.moc"
