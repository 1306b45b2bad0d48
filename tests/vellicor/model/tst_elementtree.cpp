/*
 * Tests ElementTree against QDomDocument, which serves as the measure of how a document must read.
 * check() reads the same bytes with the DOM, with parse() and with parseNarrow(), and reports any
 * disagreement through its failure text. The tables pin down which reading takes which form of
 * XML, while the random tests look for disagreements in combinations nobody listed and also demand
 * that enough documents were really taken. The remaining tests cover walking the tree and the name
 * a Session gets from a file.
 */
#include "vellicor/model/elementtree.h"
#include "vellicor/model/session.h"

#include <QDomDocument>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace
{

// Every element's text as the DOM gives it, in document order.
QStringList domTexts(const QDomElement &element)
{
    // An element's text includes that of its descendants, so <a>x<b>y</b></a> gives the list "xy",
    // "y".
    QStringList texts {element.text()};
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        texts += domTexts(e);
    return texts;
}

// Must walk in the same order as domTexts(), since check() compares the two lists position by
// position.
QStringList treeTexts(const ElementTree::Element &element)
{
    QStringList texts {element.text()};
    for (ElementTree::Element e = element.firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        texts += treeTexts(e);
    return texts;
}

// Plain means that the DOM and parse() both took the bytes, LeftToDom that only the DOM did.
// check() also returns Refused when it finds a disagreement, so the failure text has to be looked
// at first.
enum class Reading { Refused, Plain, LeftToDom };

// What the DOM makes of bytes, and whether the tree read them the same way.
Reading check(const QByteArray &bytes, QString *failure)
{
    QDomDocument document;
    const bool accepted = document.setContent(bytes);
    const std::optional<ElementTree> tree = ElementTree::parse(bytes);
    if (accepted) {
        const ElementTree fromDom = ElementTree::fromDocument(document);
        // The tree made from the DOM reads each element's text as the DOM does ...
        if (domTexts(document.documentElement())
            != treeTexts(fromDom.documentElement())) {
            *failure = QStringLiteral("texts of the DOM tree differ");
            return Reading::Refused;
        }
        // ... and a plain reading gives that same tree.
        if (tree && *tree != fromDom) {
            *failure = QStringLiteral("plain reading differs from the DOM");
            return Reading::Refused;
        }
    } else if (tree) {
        *failure = QStringLiteral("plain reading accepts what the DOM refuses");
        return Reading::Refused;
    }
    // The narrow reading that parse() tries first answers for itself.
    if (const std::optional<ElementTree> narrow = ElementTree::parseNarrow(bytes)) {
        // Tests accepted first, so a document that the DOM refused is never turned into a tree for
        // the comparison.
        if (!accepted || *narrow != ElementTree::fromDocument(document)) {
            *failure = QStringLiteral("narrow reading differs from the DOM");
            return Reading::Refused;
        }
    }
    // An empty text is the sign of success, whatever the caller's string held before.
    failure->clear();
    return !accepted ? Reading::Refused : tree ? Reading::Plain : Reading::LeftToDom;
}

} // namespace

class tst_ElementTree : public QObject
{
    Q_OBJECT

private slots:
    void sameAsDom_data();
    void sameAsDom();
    void randomDocumentsSameAsDom();
    void narrowReading_data();
    void narrowReading();
    void randomNarrowDocumentsSameAsDom();
    void navigation();
    void blankTextsLoadAsDomReadsThem_data();
    void blankTextsLoadAsDomReadsThem();
};

void tst_ElementTree::sameAsDom_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    const int plain = int(Reading::Plain);
    const int dom = int(Reading::LeftToDom);
    const int refused = int(Reading::Refused);

    QTest::newRow("connection file") << QByteArray("<Session>\r\n   <Module>ssh</Module>\r\n"
                                                   "   <Name>a b</Name>\r\n   <Uuid value=\"{x}\"/>\r\n"
                                                   "</Session>\r\n")
                                     << plain;
    QTest::newRow("declaration") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                               "<Session><Name>\xc3\xbc</Name></Session>")
                                 << plain;
    // The single byte FC is not valid UTF-8, so this row passes only if the declared encoding is
    // used.
    QTest::newRow("latin-1 declared") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                                    "<Session><Name>m\xfc</Name></Session>")
                                      << plain;
    QTest::newRow("bom") << QByteArray("\xef\xbb\xbf<Session><Name>x</Name></Session>") << plain;
    QTest::newRow("blank name") << QByteArray("<Session><Name>   </Name></Session>") << plain;
    QTest::newRow("tab and line ends only")
        << QByteArray("<Session><Name>\t\r\n\n</Name></Session>") << plain;
    QTest::newRow("blanks kept around words")
        << QByteArray("<Session><Name>  a  </Name></Session>") << plain;
    QTest::newRow("mixed content") << QByteArray("<Session><Name>a<b>x</b> <c/>c</Name></Session>")
                                   << plain;
    // The three blanks stand between two child elements, in a Name that also has text of its own.
    QTest::newRow("blank between elements inside text")
        << QByteArray("<Session><Name>a<b>x</b>   <b>y</b></Name></Session>") << plain;
    QTest::newRow("comment inside text") << QByteArray("<Session><Name>a<!-- c -->b</Name></Session>")
                                         << plain;
    QTest::newRow("comment beside blanks")
        << QByteArray("<Session><Name> <!-- c --> b </Name></Session>") << plain;
    QTest::newRow("attributes") << QByteArray("<Session a=\"1\" b='2'><Uuid value=\" v \"/></Session>")
                                << plain;
    QTest::newRow("attribute with line end")
        << QByteArray("<Session><Uuid value=\"a\r\nb\tc\"/></Session>") << plain;
    QTest::newRow("empty elements") << QByteArray("<Session><Name/><Module></Module></Session>")
                                    << plain;
    // XML does not count U+00A0 as white space, yet the DOM reads a name made of it alone as
    // empty, as the last table of this class shows. parse() therefore leaves such a text to the
    // DOM.
    QTest::newRow("no-break space only")
        << QByteArray("<Session><Name>\xc2\xa0</Name></Session>") << dom;
    QTest::newRow("ideographic space only")
        << QByteArray("<Session><Name>\xe3\x80\x80</Name></Session>") << dom;
    QTest::newRow("entity") << QByteArray("<Session><Name>a &amp; b</Name></Session>") << plain;
    // The blank follows a reference but belongs to a text with other characters, so it is kept and
    // the plain reading can take it.
    QTest::newRow("entity then blank")
        << QByteArray("<Session><Name>a&amp; </Name></Session>") << plain;
    // The whole text is one blank written as a reference, which differs from the literal blanks of
    // "blank name": those are read plainly, this goes to the DOM.
    QTest::newRow("character reference blank")
        << QByteArray("<Session><Name>&#32;</Name></Session>") << dom;
    // The references stand for "A" and a line feed. The letter makes the text more than blank, so
    // it is read plainly.
    QTest::newRow("character reference")
        << QByteArray("<Session><Name>&#x41;&#10;</Name></Session>") << plain;
    QTest::newRow("entity in attribute")
        << QByteArray("<Session><Uuid value=\"&lt;x&gt;\"/></Session>") << plain;
    QTest::newRow("cdata") << QByteArray("<Session><Name><![CDATA[ a ]]></Name></Session>") << dom;
    QTest::newRow("blank cdata") << QByteArray("<Session><Name><![CDATA[  ]]></Name></Session>")
                                 << dom;
    // Only a reader that handles the DTD can know that &e; stands for "x y".
    QTest::newRow("dtd with entity")
        << QByteArray("<!DOCTYPE Session [<!ENTITY e \"x y\">]><Session><Name>&e;</Name></Session>")
        << dom;
    QTest::newRow("undeclared entity") << QByteArray("<Session><Name>&e;</Name></Session>")
                                       << refused;
    QTest::newRow("processing instruction")
        << QByteArray("<?pi x?><Session><Name>a</Name></Session>") << dom;
    // The prefix is never declared, but the DOM still accepts the document, so the result is
    // LeftToDom and not Refused.
    QTest::newRow("prefixed element")
        << QByteArray("<Session><x:Name>a</x:Name></Session>") << dom;
    QTest::newRow("namespace declaration")
        << QByteArray("<Session xmlns=\"urn:x\"><Name>a</Name></Session>") << dom;
    QTest::newRow("not closed") << QByteArray("<Session><Name>a</Name>") << refused;
    QTest::newRow("two roots") << QByteArray("<Session/><Session/>") << refused;
    QTest::newRow("text after root") << QByteArray("<Session/>x") << refused;
    QTest::newRow("empty") << QByteArray() << refused;
    QTest::newRow("blank only") << QByteArray(" \r\n") << refused;
    // The byte FF cannot occur anywhere in UTF-8.
    QTest::newRow("bad utf-8") << QByteArray("<Session><Name>\xff</Name></Session>") << refused;
    // XML 1.0 forbids the escape character, even though the bytes are valid UTF-8.
    QTest::newRow("control character")
        << QByteArray("<Session><Name>\x1b[31m</Name></Session>") << refused;
    QTest::newRow("duplicate attribute") << QByteArray("<Session a=\"1\" a=\"2\"/>") << refused;
    QTest::newRow("mismatched tags") << QByteArray("<Session><Name></Module></Session>")
                                     << refused;
    // The encoder puts the byte-order mark in front, which lets a reader recognise UTF-16 without
    // a declaration.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("utf-16") << QByteArray(utf16(QStringLiteral("<Session><Name> a </Name></Session>")))
                            << plain;
}

void tst_ElementTree::sameAsDom()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QString failure;
    const Reading reading = check(bytes, &failure);
    // Comes before the comparison of the readings: check() returns Refused on a disagreement too,
    // so a row that expects Refused would otherwise pass by mistake.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(int(reading), expected);
}

// Documents put together from the pieces that matter to texts and blanks, many times
// over: whatever the plain reading takes must read as the DOM reads it.
void tst_ElementTree::randomDocumentsSameAsDom()
{
    // The last three pieces are malformed as they stand in text, so a share of the documents tests
    // that the plain reading refuses what the DOM refuses.
    const char *const pieces[] = { " ", "\t", "\r\n", "\n", "a", "b c", " d ", "\xc2\xa0",
        "&amp;", "&#32;", "&#x9;", "<!-- c -->", "<![CDATA[ ]]>", "<![CDATA[x]]>", "<e/>",
        "<e>x</e>", "<e> </e>", "<e>\xc2\xa0</e>", "<f a=\"1\"> y <g/> </f>", "\xc3\xbc", "<",
        "&", "]]>" };
    // A fixed seed gives the same sequence of numbers on every run, so a failure can be repeated.
    QRandomGenerator random(20261217);
    int plain = 0;
    int leftToDom = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray body;
        // The upper bound is exclusive: one to six pieces.
        const int count = random.bounded(1, 7);
        for (int i = 0; i < count; ++i)
            body += pieces[random.bounded(int(std::size(pieces)))];
        // The body is used twice, once as all the content of Name and once in front of a child
        // element. A body of " " is thus tried both as a blank text on its own and as a blank
        // before an element.
        const QByteArray bytes = "<Session>\r\n   <Name>" + body + "</Name>\r\n   <Settings>"
            + body + "<Host>h</Host></Settings>\r\n</Session>\r\n";
        QString failure;
        const Reading reading = check(bytes, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure + QLatin1String(": ") + bytes));
        plain += reading == Reading::Plain;
        leftToDom += reading == Reading::LeftToDom;
    }
    // Both ways were taken often enough to say something.
    QVERIFY2(plain > 500, qPrintable(QString::number(plain)));
    QVERIFY2(leftToDom > 500, qPrintable(QString::number(leftToDom)));
}

// What the narrow reading takes must read as the DOM reads it; what lies beyond it goes to
// the stream reader, which decides as before.
void tst_ElementTree::narrowReading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // False says only that parseNarrow() gives no tree. The document may still be well formed, as
    // in the rows with a declaration or a comment, or it may be broken.
    QTest::addColumn<bool>("narrow");

    QTest::newRow("connection file") << QByteArray("<Session>\r\n   <Module>ssh</Module>\r\n"
                                                   "   <Name>a b</Name>\r\n   <Uuid value=\"{x}\"/>\r\n"
                                                   "</Session>\r\n") << true;
    QTest::newRow("blanks before the root") << QByteArray(" \r\n<Session/>") << true;
    // XML turns both CR LF and a lone CR into one LF, so the text must read as "a\nb\nc\n\nd\n".
    QTest::newRow("line ends in text")
        << QByteArray("<Session><Name>a\r\nb\rc\r\r\nd\n</Name></Session>") << true;
    // In an attribute value XML turns tabs and line ends into spaces, and CR LF counts as one line
    // end: the value of a becomes "x y z w v".
    QTest::newRow("blanks in values")
        << QByteArray("<Session a=\"x\ty\r\nz\rw\nv\" b=' '/>") << true;
    QTest::newRow("blanks around the equals sign") << QByteArray("<Session a \r\n= \t'1'/>") << true;
    QTest::newRow("quotes inside values") << QByteArray("<Session a=\"'\" b='\"'/>") << true;
    // Text may hold ">" and "]]" but not the sequence "]]>", so the reader must not stop at
    // brackets alone. The row "cdata end in text" is the counterpart.
    QTest::newRow("greater-than signs")
        << QByteArray("<Session a=\">\"><Name>a > b ]] c]</Name></Session>") << true;
    QTest::newRow("end tag with blanks") << QByteArray("<Session><Name>a</Name \r\n></Session\t>")
                                         << true;
    QTest::newRow("names of digits, dots and hyphens")
        << QByteArray("<Session><a-b.c_1 d-e.f='1'/></Session>") << true;
    // Covers a sequence of two bytes and one of four; the latter becomes a surrogate pair in a
    // QString.
    QTest::newRow("utf-8 text") << QByteArray("<Session><Name>M\xc3\xbcller \xf0\x9f\x98\x80</Name></Session>")
                                << true;
    QTest::newRow("next-line character") << QByteArray("<Session><Name>a\xc2\x85</Name></Session>")
                                         << true;
    QTest::newRow("delete character") << QByteArray("<Session><Name>a\x7f</Name></Session>") << true;
    // The literal is split because "a" is a hexadecimal digit and would otherwise be taken into
    // the escape before it.
    QTest::newRow("no-break space beside a word")
        << QByteArray("<Session><Name>\xc2\xa0" "a</Name></Session>") << true;
    QTest::newRow("no-break space only") << QByteArray("<Session><Name>\xc2\xa0</Name></Session>")
                                         << false;
    QTest::newRow("byte-order mark in text")
        << QByteArray("<Session><Name>\xef\xbb\xbf" "a</Name></Session>") << false;
    QTest::newRow("byte-order mark in a value") << QByteArray("<Session a='\xef\xbb\xbf'/>") << false;
    // parse() takes a document with this mark, as the row "bom" shows, but not by way of the
    // narrow reading.
    QTest::newRow("byte-order mark first") << QByteArray("\xef\xbb\xbf<Session/>") << false;
    QTest::newRow("declaration") << QByteArray("<?xml version=\"1.0\"?><Session/>") << false;
    QTest::newRow("comment") << QByteArray("<Session><!-- c --></Session>") << false;
    QTest::newRow("cdata") << QByteArray("<Session><Name><![CDATA[a]]></Name></Session>") << false;
    QTest::newRow("entity") << QByteArray("<Session><Name>a &amp; b</Name></Session>") << false;
    QTest::newRow("entity in a value") << QByteArray("<Session a='&#65;'/>") << false;
    QTest::newRow("non-ASCII name") << QByteArray("<Session><N\xc3\xa4me>a</N\xc3\xa4me></Session>")
                                    << false;
    QTest::newRow("prefixed name") << QByteArray("<Session><x:Name>a</x:Name></Session>") << false;
    QTest::newRow("namespace declaration") << QByteArray("<Session xmlns:x='urn:x'/>") << false;
    // XML requires white space between attributes, even after a closing quote.
    QTest::newRow("attributes run together") << QByteArray("<Session a=\"1\"b=\"2\"/>") << false;
    QTest::newRow("unquoted value") << QByteArray("<Session a=1/>") << false;
    QTest::newRow("less-than in a value") << QByteArray("<Session a='<'/>") << false;
    QTest::newRow("no value") << QByteArray("<Session a/>") << false;
    QTest::newRow("duplicate attribute") << QByteArray("<Session a='1' a='1'/>") << false;
    QTest::newRow("name from a digit") << QByteArray("<Session><1a/></Session>") << false;
    QTest::newRow("blank after the less-than sign") << QByteArray("< Session/>") << false;
    QTest::newRow("cdata end in text") << QByteArray("<Session><Name>a]]>b</Name></Session>") << false;
    QTest::newRow("mismatched tags") << QByteArray("<Session><Name></Nam></Session>") << false;
    QTest::newRow("not closed") << QByteArray("<Session><Name>a</Name>") << false;
    QTest::newRow("two roots") << QByteArray("<Session/><Session/>") << false;
    QTest::newRow("text after the root") << QByteArray("<Session/>x") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("control character") << QByteArray("<Session><Name>\x1b[31m</Name></Session>")
                                       << false;
    QTest::newRow("nul") << QByteArray("<Session><Name>a\0</Name></Session>", 31) << false;
    // These bytes encode U+FFFE, which XML does not allow, although the UTF-8 form itself is
    // correct.
    QTest::newRow("noncharacter") << QByteArray("<Session><Name>\xef\xbf\xbe</Name></Session>")
                                  << false;
    // ED A0 80 would decode to U+D800, half of a surrogate pair, which UTF-8 must not contain.
    QTest::newRow("encoded surrogate") << QByteArray("<Session><Name>\xed\xa0\x80</Name></Session>")
                                       << false;
    // C0 AF is a two-byte form of "/", which has to be written as the single byte 2F.
    QTest::newRow("overlong encoding") << QByteArray("<Session><Name>\xc0\xaf</Name></Session>")
                                       << false;
    // C3 announces a second byte, but "<" follows. A decoder that skipped it unchecked would
    // swallow the start of the end tag.
    QTest::newRow("cut short") << QByteArray("<Session><Name>\xc3</Name></Session>") << false;
}

void tst_ElementTree::narrowReading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, narrow);
    QCOMPARE(ElementTree::parseNarrow(bytes).has_value(), narrow);
    QString failure;
    // The reading returned is ignored, since the table lists only what parseNarrow() does. The
    // call is there for its comparisons with the DOM.
    check(bytes, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Elements, attributes and texts put together at random from what the narrow reading meets
// in files: whatever it takes must read as the DOM reads it, and it takes most of what is
// written in its form.
void tst_ElementTree::randomNarrowDocumentsSameAsDom()
{
    const char *const texts[] = { " ", "\t", "\r\n", "\n", "\r", "a", "b c", "\xc2\xa0",
        "\xc3\xbc", "]", "]]>", ">", "'", "\"", "\x7f", "\xef\xbf\xbe", "\xc2\x85",
        "\xf0\x9f\x98\x80", "\xe3\x80\x80", "\x01", "\xef\xbb\xbf", "\xc0\xaf", "&amp;", "<",
        "=" };
    // The first six names are the ones drawn most of the time; the four after them are the awkward
    // cases.
    const char *const names[] = { "Session", "a", "b-c", "d.e", "_f", "g1", "1h", "i:j", "xmlns",
        "k\xc3\xbc" };
    // Between attributes mostly a space, sometimes none; elsewhere mostly nothing.
    const char *const separators[] = { " ", "\t", "\r\n", "\r", "" };
    const char *const blanks[] = { "", " ", "\t", "\r\n", "\r" };
    QRandomGenerator random(20261218);
    // With common set, seven draws in eight come from the first pieces and one from the whole
    // array. For the names, with 6 of 10 common, an awkward one comes up in 1/8 * 4/10, or one
    // draw in twenty. With common at 0 all pieces are equally likely.
    const auto pick = [&random](const auto &pieces, int common = 0) {
        // The first pieces (common of them) most of the time.
        const int count = common && random.bounded(8) ? common : int(std::size(pieces));
        return QByteArray(pieces[random.bounded(count)]);
    };
    // A std::function, because the lambda has to call itself by name to nest elements.
    const std::function<QByteArray(int)> element = [&](int depth) {
        const QByteArray name = pick(names, 6);
        QByteArray bytes = "<" + name;
        for (int i = random.bounded(3); i > 0; --i) {
            const QByteArray quote = random.bounded(2) ? "\"" : "'";
            QByteArray value;
            // A piece can be the same quote that encloses the value, which ends the value early
            // and usually leaves a broken document.
            for (int k = random.bounded(3); k > 0; --k)
                value += pick(texts);
            bytes += pick(separators, 1) + pick(names, 6) + pick(blanks, 1) + '=' + pick(blanks, 1)
                + quote + value + quote;
        }
        bytes += pick(blanks, 1);
        // An element at depth 3 is always closed at once, so nesting ends after four levels. Above
        // that, one element in four is closed this way.
        if (depth > 2 || !random.bounded(4))
            return bytes + "/>";
        bytes += '>';
        for (int k = random.bounded(4); k > 0; --k) {
            if (random.bounded(2)) {
                bytes += element(depth + 1);
            } else {
                // One or two pieces, so that neighbouring pieces can combine, such as "]" and
                // "]]>" or a CR and an LF.
                for (int j = random.bounded(1, 3); j > 0; --j)
                    bytes += pick(texts);
            }
        }
        // One end tag in thirty draws its name afresh from all the names, which nearly always
        // gives mismatched tags.
        return bytes + "</" + (random.bounded(30) ? name : pick(names)) + pick(blanks, 1) + '>';
    };
    int narrow = 0;
    int dom = 0;
    for (int round = 0; round < 20000; ++round) {
        const QByteArray bytes = pick(blanks, 1) + element(0) + pick(blanks, 1);
        QDomDocument document;
        const bool accepted = document.setContent(bytes);
        dom += accepted;
        const std::optional<ElementTree> tree = ElementTree::parseNarrow(bytes);
        // A refusal is not checked here, whatever the DOM said; the count after the loop limits
        // how often it may happen.
        if (!tree)
            continue;
        ++narrow;
        // The encoding makes control and non-ASCII bytes visible in the message, while the markup
        // characters listed stay readable.
        QVERIFY2(accepted, bytes.toPercentEncoding(" <>/=\"'").constData());
        QVERIFY2(*tree == ElementTree::fromDocument(document),
                 bytes.toPercentEncoding(" <>/=\"'").constData());
    }
    // Without this a parseNarrow() that refused everything would pass. With 1000 documents
    // accepted by the DOM, the bound is 666, so at least 667 must have been read narrowly.
    QVERIFY2(narrow > dom * 2 / 3, qPrintable(QStringLiteral("%1 of %2").arg(narrow).arg(dom)));
}

void tst_ElementTree::navigation()
{
    const std::optional<ElementTree> tree = ElementTree::parse(
        "<r><a k=\"v\">1<x/></a><b>2</b><a>3<p><a>4</a></p></a><p><a>5</a></p></r>");
    QVERIFY(tree);
    const ElementTree::Element root = tree->documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("r"));
    // The text joins the texts of all descendants in document order, across the different child
    // elements.
    QCOMPARE(root.text(), QStringLiteral("12345"));
    const ElementTree::Element a = root.firstChildElement(QStringLiteral("a"));
    QCOMPARE(a.attribute(QStringLiteral("k")), QStringLiteral("v"));
    // A missing attribute gives a null string.
    QVERIFY(a.attribute(QStringLiteral("z")).isNull());
    QCOMPARE(root.firstChildElement().nextSiblingElement().tagName(), QStringLiteral("b"));
    // The search by name passes over <b>. The text found is "34" because the nested <a>4</a>
    // belongs to it.
    QCOMPARE(a.nextSiblingElement(QStringLiteral("a")).text(), QStringLiteral("34"));
    // The last <a> lies inside <p>, so it is no sibling and the search ends with a null element.
    QVERIFY(a.nextSiblingElement(QStringLiteral("a")).nextSiblingElement(QStringLiteral("a")).isNull());
    QVERIFY(root.firstChildElement(QStringLiteral("none")).isNull());
    QCOMPARE(a.firstChildElement().text(), QString(QLatin1String("")));
    // Needed beside the comparison above, because QCOMPARE treats a null and an empty QString as
    // equal. An element without text has an empty text, not a null one.
    QVERIFY(!a.firstChildElement().text().isNull());
    QStringList found;
    for (const ElementTree::Element &e : root.descendants(QStringLiteral("a")))
        found.append(e.text());
    // Descendants are found at every depth, an outer element before those inside it: "34" comes
    // before its own nested "4".
    QCOMPARE(found, (QStringList { "1", "34", "4", "5" }));
}

void tst_ElementTree::blankTextsLoadAsDomReadsThem_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks") << QByteArray("   ") << QString();
    QTest::newRow("blanks around") << QByteArray("  a  ") << QStringLiteral("  a  ");
    QTest::newRow("no-break space") << QByteArray("\xc2\xa0") << QString();
    QTest::newRow("entity and blank") << QByteArray("a&amp; ") << QStringLiteral("a& ");
    QTest::newRow("reference to a blank") << QByteArray("&#32;") << QString();
}

void tst_ElementTree::blankTextsLoadAsDomReadsThem()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);
    const QByteArray bytes = "<Session><Module>ssh</Module><Name>" + name
        + "</Name><Uuid value=\"{4b1f0c52-7d2e-4a8e-9b47-2f5d80c3196e}\"/></Session>";
    QDomDocument document;
    QVERIFY(document.setContent(bytes));
    const QString domName = document.documentElement().firstChildElement("Name").text();
    // Checks the DOM against the table first, so a change in how Qt treats blanks fails here and
    // is not mistaken for a fault in Session::load().
    QCOMPARE(domName, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cvne"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    // Closing writes out the buffered bytes, which load() needs to find when it opens the same
    // path.
    file.close();
    RefPtr<Session> session = Session::create();
    QVERIFY(session->load(path));
    QCOMPARE(session->name(), domName);
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_ElementTree)
#include "tst_elementtree.moc"
