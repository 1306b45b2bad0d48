#include "requesthead.h"

#include <QTest>

#include <string>

using namespace Drennick;

namespace
{

// "name=value|name=value" of the parsed fields, to compare in one go.
QByteArray fieldsText(const RequestHead &head)
{
    QByteArray text;
    for (const HeaderField &field : head.fields) {
        if (!text.isEmpty())
            text += '|';
        text
            += QByteArray::fromStdString(field.name) + '=' + QByteArray::fromStdString(field.value);
    }
    return text;
}

std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

class TestRequestHead : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QByteArray>("fields");

        const QByteArray put = "PUT /helper?name=a.txt&verb=open HTTP/1.1\r\n";
        const QByteArray target = "/helper?name=a.txt&verb=open";
        QTest::newRow("request line only")
            << put << true << QByteArray("PUT") << target << 1 << QByteArray();
        QTest::newRow("HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\n") << true << QByteArray("GET")
                                  << QByteArray("/") << 0 << QByteArray();
        QTest::newRow("fields in order, repeats kept")
            << put + "Host: localhost\r\nContent-Length: 5\r\nX-A: 1\r\nx-a: 2\r\n"
            << true << QByteArray("PUT") << target << 1
            << QByteArray("Host=localhost|Content-Length=5|X-A=1|x-a=2");
        QTest::newRow("blanks around a value dropped, inside kept")
            << put + "A:  \t one  two \t\r\n"
            << true << QByteArray("PUT") << target << 1 << QByteArray("A=one  two");
        QTest::newRow("empty value")
            << put + "A:\r\n"
            << true << QByteArray("PUT") << target << 1 << QByteArray("A=");
        QTest::newRow("continuation with a blank")
            << put + "A: one\r\n two\r\nB: x\r\n"
            << true << QByteArray("PUT") << target << 1 << QByteArray("A=one two|B=x");
        QTest::newRow("continuation with a tab, twice")
            << put + "A: one\r\n\ttwo\r\n  three \r\n"
            << true << QByteArray("PUT") << target << 1 << QByteArray("A=one two three");
        QTest::newRow("continuation of an empty value")
            << put + "A:\r\n two\r\n"
            << true << QByteArray("PUT") << target << 1 << QByteArray("A=two");
        QTest::newRow("bytes above 0x7f in a value")
            << put + "A: caf\xc3\xa9\r\n"
            << true << QByteArray("PUT") << target << 1 << QByteArray("A=caf\xc3\xa9");
        QTest::newRow("colon inside the value")
            << put + "Host: 127.0.0.1:17001\r\n"
            << true << QByteArray("PUT") << target << 1 << QByteArray("Host=127.0.0.1:17001");

        const auto invalid = [](const char *row, const QByteArray &head) {
            QTest::newRow(row) << head << false << QByteArray() << QByteArray() << 0
                               << QByteArray();
        };
        invalid("empty", "");
        invalid("blank line only", "\r\n");
        invalid("no line end", "PUT / HTTP/1.1");
        invalid("LF-only line end", "PUT / HTTP/1.1\n");
        invalid("LF-only field line", put + "A: b\n");
        invalid("bare CR", "PUT / HTTP/1.1\rA: b\r\n");
        invalid("blank line inside", put + "\r\nA: b\r\n");
        invalid("two blanks between parts", "PUT  / HTTP/1.1\r\n");
        invalid("tab between parts", "PUT\t/ HTTP/1.1\r\n");
        invalid("leading blank", " PUT / HTTP/1.1\r\n");
        invalid("trailing blank", "PUT / HTTP/1.1 \r\n");
        invalid("no target", "PUT HTTP/1.1\r\n");
        invalid("blank in target", "PUT /a b HTTP/1.1\r\n");
        invalid("control in target", "PUT /a\x01 HTTP/1.1\r\n");
        invalid("byte above 0x7f in target", "PUT /caf\xc3\xa9 HTTP/1.1\r\n");
        invalid("method not a token", "P(T / HTTP/1.1\r\n");
        invalid("HTTP/2.0", "PUT / HTTP/2.0\r\n");
        invalid("HTTP/0.9", "PUT / HTTP/0.9\r\n");
        invalid("version in lower case", "PUT / http/1.1\r\n");
        invalid("two-digit minor", "PUT / HTTP/1.10\r\n");
        invalid("version missing", "PUT /\r\n");
        invalid("continuation first", "PUT / HTTP/1.1\r\n folded\r\n");
        invalid("blank before the colon", put + "Host : localhost\r\n");
        invalid("no colon", put + "Host localhost\r\n");
        invalid("empty name", put + ": x\r\n");
        invalid("name not a token", put + "Ho(st: x\r\n");
        invalid("NUL in a value", put + QByteArray("A: x\0y\r\n", 8));
        invalid("DEL in a value", put + "A: x\x7fy\r\n");
        invalid("control in a continuation", put + "A: x\r\n \x01\r\n");
    }

    void parse()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, valid);
        const std::optional<RequestHead> parsed = parseRequestHead(view(head));
        QCOMPARE(parsed.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, minor);
        QFETCH(QByteArray, fields);
        QCOMPARE(QByteArray::fromStdString(parsed->method), method);
        QCOMPARE(QByteArray::fromStdString(parsed->target), target);
        QCOMPARE(parsed->majorVersion, 1);
        QCOMPARE(parsed->minorVersion, minor);
        QCOMPARE(fieldsText(*parsed), fields);
    }

    void valuesIgnoreCase()
    {
        const QByteArray head
            = "PUT / HTTP/1.1\r\ncontent-LENGTH: 1\r\nA: x\r\nContent-Length: 2\r\n";
        const std::optional<RequestHead> parsed = parseRequestHead(view(head));
        QVERIFY(parsed);
        const std::vector<std::string_view> lengths = parsed->values("Content-Length");
        QCOMPARE(lengths.size(), std::size_t(2));
        QCOMPARE(lengths[0], std::string_view("1"));
        QCOMPARE(lengths[1], std::string_view("2"));
        QVERIFY(parsed->values("Content-Lengt").empty());
    }

    void scan_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("headLength");
        QTest::addColumn<int>("bodyStart");

        const int incomplete = int(HeadScan::State::Incomplete);
        const int complete = int(HeadScan::State::Complete);
        const int malformed = int(HeadScan::State::Malformed);
        const QByteArray head = "PUT / HTTP/1.1\r\nA: b\r\n"; // 22 bytes
        QTest::newRow("nothing yet") << QByteArray() << 100 << incomplete << 0 << 0;
        QTest::newRow("no blank line yet") << head << 100 << incomplete << 0 << 0;
        QTest::newRow("blank line cut after CR") << head + "\r" << 100 << incomplete << 0 << 0;
        QTest::newRow("request line cut after CR")
            << QByteArray("PUT / HTTP/1.1\r") << 100 << incomplete << 0 << 0;
        QTest::newRow("complete") << head + "\r\n" << 100 << complete << 22 << 24;
        QTest::newRow("complete with body")
            << head + "\r\nbody\n\rbytes" << 100 << complete << 22 << 24;
        QTest::newRow("first blank line counts") << head + "\r\n\r\n\r\n"
                                                 << 100 << complete << 22 << 24;
        QTest::newRow("exactly the maximum") << head + "\r\n" << 24 << complete << 22 << 24;
        QTest::newRow("one over the maximum") << head + "\r\n" << 23 << malformed << 0 << 0;
        QTest::newRow("maximum reached without blank line") << head << 22 << malformed << 0 << 0;
        QTest::newRow("LF-only line ends")
            << QByteArray("PUT / HTTP/1.1\nA: b\n\n") << 100 << malformed << 0 << 0;
        QTest::newRow("LF first") << QByteArray("\n") << 100 << malformed << 0 << 0;
        QTest::newRow("bare CR") << QByteArray("PUT / HTTP/1.1\rA") << 100 << malformed << 0 << 0;
        QTest::newRow("LF-only blank line after CR LF") << head + "\n"
                                                        << 100 << malformed << 0 << 0;
    }

    void scan()
    {
        QFETCH(QByteArray, received);
        QFETCH(int, maximum);
        QFETCH(int, state);
        const HeadScan result = scanRequestHead(view(received), std::size_t(maximum));
        QCOMPARE(int(result.state), state);
        if (result.state != HeadScan::State::Complete)
            return;
        QFETCH(int, headLength);
        QFETCH(int, bodyStart);
        QCOMPARE(result.headLength, std::size_t(headLength));
        QCOMPARE(result.bodyStart, std::size_t(bodyStart));
        // What the scan delimits, the parser takes.
        QVERIFY(parseRequestHead(view(received.left(headLength))));
    }

    void contentLength_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("length");
        QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
        QTest::newRow("small") << QByteArray("5") << true << qint64(5);
        QTest::newRow("leading zeros") << QByteArray("007") << true << qint64(7);
        QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << true << qint64(4294967296LL);
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true
                                 << qint64(9223372036854775807LL);
        QTest::newRow("overflow") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("far overflow")
            << QByteArray("99999999999999999999999") << false << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << false << qint64(0);
        QTest::newRow("plus sign") << QByteArray("+5") << false << qint64(0);
        QTest::newRow("blank inside") << QByteArray("1 2") << false << qint64(0);
        QTest::newRow("trailing letter") << QByteArray("5x") << false << qint64(0);
        QTest::newRow("hexadecimal") << QByteArray("0x10") << false << qint64(0);
        QTest::newRow("list") << QByteArray("5, 5") << false << qint64(0);
    }

    void contentLength()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, valid);
        const std::optional<std::int64_t> parsed = parseContentLength(view(value));
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QFETCH(qint64, length);
            QCOMPARE(qint64(*parsed), length);
        }
    }
};

QTEST_APPLESS_MAIN(TestRequestHead)
#include "tst_requesthead.moc"
