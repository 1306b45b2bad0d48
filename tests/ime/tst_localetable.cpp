// The thread-locale table and the step from a table name to an installed locale.

#include "localetable.h"

#include <QTest>

#include <clocale>

// Each _data method fills a table of rows, and Qt Test runs the method of the same name once for
// each row, so a new case needs only a new row. firstRowWins and table have no rows and run once.
class TestLocaleTable : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void firstRowWins();
    void table();
    void parse_data();
    void parse();
    void apply_data();
    void apply();
};

void TestLocaleTable::lookup_data()
{
    QTest::addColumn<uint>("lcid");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("0x0411 Japanese") << 0x0411u << true << QByteArray("ja");
    QTest::newRow("0x0409 English (US)") << 0x0409u << true << QByteArray("en_US");
    QTest::newRow("0x0c0a Spanish, modern sort") << 0x0c0au << true << QByteArray("es_ES");
    QTest::newRow("0x040a Spanish, same name") << 0x040au << true << QByteArray("es_ES");
    QTest::newRow("0x042c and 0x082c share az") << 0x082cu << true << QByteArray("az");
    // A row with an empty name counts as found: the result is an empty string, not null. Callers
    // can so tell it from an id that has no row.
    QTest::newRow("0x0457 empty row") << 0x0457u << true << QByteArray("");
    QTest::newRow("0x243b last of the empty rows") << 0x243bu << true << QByteArray("");
    QTest::newRow("0x0436 first row") << 0x0436u << true << QByteArray("af");
    QTest::newRow("0x0452 last row") << 0x0452u << true << QByteArray("cy_GB");
    // For an id without a row only the null result is checked; the name column is not used.
    QTest::newRow("0x0009 no row") << 0x0009u << false << QByteArray();
    QTest::newRow("0x0000 no row") << 0x0000u << false << QByteArray();
    // Only the low 16 bits take part: 0x00010411 is looked up as 0x0411.
    QTest::newRow("high bits ignored") << 0x00010411u << true << QByteArray("ja");
}

void TestLocaleTable::lookup()
{
    QFETCH(uint, lcid);
    QFETCH(bool, found);
    QFETCH(QByteArray, name);
    const char *result = ime_locale_name_for_lcid(lcid);
    QCOMPARE(result != nullptr, found);
    if (found)
        QCOMPARE(QByteArray(result), name);
}

// Uses a table of its own, because two rows with the same id show which one wins only if their
// names differ. Id 2 must give "first", and the empty name of id 1 must come back as a string, not
// as null.
void TestLocaleTable::firstRowWins()
{
    const ime_locale_row_t rows[] = { { 0x0001, "" }, { 0x0002, "first" }, { 0x0002, "second" } };
    QCOMPARE(QByteArray(ime_locale_lookup(rows, 3, 0x0002)), QByteArray("first"));
    QCOMPARE(QByteArray(ime_locale_lookup(rows, 3, 0x0001)), QByteArray(""));
    QVERIFY(!ime_locale_lookup(rows, 3, 0x0003));
}

void TestLocaleTable::table()
{
    // Adding or removing a row means changing this number, and the count of empty names below if
    // the row has none.
    QCOMPARE(ime_thread_locale_table_size, size_t(164));
    int empty = 0;
    for (size_t i = 0; i < ime_thread_locale_table_size; ++i)
        empty += ime_thread_locale_table[i].name[0] == '\0';
    QCOMPARE(empty, 12);
}

void TestLocaleTable::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("lcid");
    QTest::newRow("hex") << QByteArray("0x0411") << true << 0x0411u;
    // 1041 is 4 * 256 + 17, which is 0x0411, so both notations must give the same id.
    QTest::newRow("decimal") << QByteArray("1041") << true << 0x0411u;
    QTest::newRow("empty") << QByteArray("") << false << 0u;
    QTest::newRow("name") << QByteArray("ja") << false << 0u;
    QTest::newRow("trailing text") << QByteArray("0x0411x") << false << 0u;
    QTest::newRow("negative") << QByteArray("-1") << false << 0u;
    // This value needs 33 bits. It must be refused, not cut down to 0xffffffff.
    QTest::newRow("too large") << QByteArray("0x1ffffffff") << false << 0u;
}

void TestLocaleTable::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(uint, lcid);
    uint32_t parsed = 0;
    QCOMPARE(ime_locale_parse_lcid(text.constData(), &parsed), ok);
    if (ok)
        QCOMPARE(parsed, lcid);
}

void TestLocaleTable::apply_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArrayList>("installed");
    QTest::addColumn<QByteArray>("chosen");

    // An empty chosen column means that the call must fail.
    QTest::newRow("the name itself") << QByteArray("C") << QByteArrayList {} << QByteArray("C");
    // Names that are listed but do not load are passed over. (The step that finds ja_JP.UTF-8
    // for "ja" runs end to end, with a locale built by localedef.)
    QTest::newRow("listed with name_ but not loadable")
        << QByteArray("zz") << QByteArrayList { "yy_YY.utf8", "zzz.utf8", "zz_AA", "zz_BB.utf8" }
        << QByteArray();
    // To setlocale an empty name means the locale of the environment, so passing it on could
    // succeed with a locale nobody asked for.
    QTest::newRow("empty name: nothing, not the environment")
        << QByteArray("") << QByteArrayList { "C.utf8" } << QByteArray();
    QTest::newRow("not installed anywhere")
        << QByteArray("xx_YY") << QByteArrayList { "C.utf8", "POSIX" } << QByteArray();
}

void TestLocaleTable::apply()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArrayList, installed);
    QFETCH(QByteArray, chosen);

    // The list borrows its pointers from installed, which must stay unchanged until the call has
    // returned.
    std::vector<const char *> list;
    for (const QByteArray &entry : installed)
        list.push_back(entry.constData());
    // No count is passed along; the null pointer ends the list.
    list.push_back(nullptr);
    // The locale belongs to the whole process, so an earlier row could leave its own behind. The
    // failure branch also relies on starting from "C".
    std::setlocale(LC_CTYPE, "C");
    char result[256] = "unchanged";
    const bool ok = ime_locale_apply(name.constData(), list.data(), result, sizeof result);
    QCOMPARE(ok, !chosen.isEmpty());
    if (ok) {
        QCOMPARE(QByteArray(result), chosen);
        // The reported name is not enough: the process must really have switched to it.
        QCOMPARE(QByteArray(std::setlocale(LC_CTYPE, nullptr)), chosen);
    } else {
        QCOMPARE(QByteArray(std::setlocale(LC_CTYPE, nullptr)), QByteArray("C"));
    }
}

QTEST_GUILESS_MAIN(TestLocaleTable)
#include "tst_localetable.moc"
