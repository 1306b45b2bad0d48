#include "vellicor/model/elementtree.h"
#include "vellicor/model/session.h"

#include <QDomDocument>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Every element's text as the DOM gives it, in document order.
QStringList domTexts(const QDomElement &element)
{
    QStringList texts {element.text()};
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        texts += domTexts(e);
    return texts;
}

QStringList treeTexts(const ElementTree::Element &element)
{
    QStringList texts {element.text()};
    for (ElementTree::Element e = element.firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        texts += treeTexts(e);
    return texts;
}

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
    QTest::newRow("no-break space only")
        << QByteArray("<Session><Name>\xc2\xa0</Name></Session>") << dom;
    QTest::newRow("ideographic space only")
        << QByteArray("<Session><Name>\xe3\x80\x80</Name></Session>") << dom;
    QTest::newRow("entity") << QByteArray("<Session><Name>a &amp; b</Name></Session>") << plain;
    QTest::newRow("entity then blank")
        << QByteArray("<Session><Name>a&amp; </Name></Session>") << plain;
    QTest::newRow("character reference blank")
        << QByteArray("<Session><Name>&#32;</Name></Session>") << dom;
    QTest::newRow("character reference")
        << QByteArray("<Session><Name>&#x41;&#10;</Name></Session>") << plain;
    QTest::newRow("entity in attribute")
        << QByteArray("<Session><Uuid value=\"&lt;x&gt;\"/></Session>") << plain;
    QTest::newRow("cdata") << QByteArray("<Session><Name><![CDATA[ a ]]></Name></Session>") << dom;
    QTest::newRow("blank cdata") << QByteArray("<Session><Name><![CDATA[  ]]></Name></Session>")
                                 << dom;
    QTest::newRow("dtd with entity")
        << QByteArray("<!DOCTYPE Session [<!ENTITY e \"x y\">]><Session><Name>&e;</Name></Session>")
        << dom;
    QTest::newRow("undeclared entity") << QByteArray("<Session><Name>&e;</Name></Session>")
                                       << refused;
    QTest::newRow("processing instruction")
        << QByteArray("<?pi x?><Session><Name>a</Name></Session>") << dom;
    QTest::newRow("prefixed element")
        << QByteArray("<Session><x:Name>a</x:Name></Session>") << dom;
    QTest::newRow("namespace declaration")
        << QByteArray("<Session xmlns=\"urn:x\"><Name>a</Name></Session>") << dom;
    QTest::newRow("not closed") << QByteArray("<Session><Name>a</Name>") << refused;
    QTest::newRow("two roots") << QByteArray("<Session/><Session/>") << refused;
    QTest::newRow("text after root") << QByteArray("<Session/>x") << refused;
    QTest::newRow("empty") << QByteArray() << refused;
    QTest::newRow("blank only") << QByteArray(" \r\n") << refused;
    QTest::newRow("bad utf-8") << QByteArray("<Session><Name>\xff</Name></Session>") << refused;
    QTest::newRow("control character")
        << QByteArray("<Session><Name>\x1b[31m</Name></Session>") << refused;
    QTest::newRow("duplicate attribute") << QByteArray("<Session a=\"1\" a=\"2\"/>") << refused;
    QTest::newRow("mismatched tags") << QByteArray("<Session><Name></Module></Session>")
                                     << refused;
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
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(int(reading), expected);
}

// Documents put together from the pieces that matter to texts and blanks, many times
// over: whatever the plain reading takes must read as the DOM reads it.
void tst_ElementTree::randomDocumentsSameAsDom()
{
    const char *const pieces[] = { " ", "\t", "\r\n", "\n", "a", "b c", " d ", "\xc2\xa0",
        "&amp;", "&#32;", "&#x9;", "<!-- c -->", "<![CDATA[ ]]>", "<![CDATA[x]]>", "<e/>",
        "<e>x</e>", "<e> </e>", "<e>\xc2\xa0</e>", "<f a=\"1\"> y <g/> </f>", "\xc3\xbc", "<",
        "&", "]]>" };
    QRandomGenerator random(20261217);
    int plain = 0;
    int leftToDom = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray body;
        const int count = random.bounded(1, 7);
        for (int i = 0; i < count; ++i)
            body += pieces[random.bounded(int(std::size(pieces)))];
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

void tst_ElementTree::navigation()
{
    const std::optional<ElementTree> tree = ElementTree::parse(
        "<r><a k=\"v\">1<x/></a><b>2</b><a>3<p><a>4</a></p></a><p><a>5</a></p></r>");
    QVERIFY(tree);
    const ElementTree::Element root = tree->documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("r"));
    QCOMPARE(root.text(), QStringLiteral("12345"));
    const ElementTree::Element a = root.firstChildElement(QStringLiteral("a"));
    QCOMPARE(a.attribute(QStringLiteral("k")), QStringLiteral("v"));
    QVERIFY(a.attribute(QStringLiteral("z")).isNull());
    QCOMPARE(root.firstChildElement().nextSiblingElement().tagName(), QStringLiteral("b"));
    QCOMPARE(a.nextSiblingElement(QStringLiteral("a")).text(), QStringLiteral("34"));
    QVERIFY(a.nextSiblingElement(QStringLiteral("a")).nextSiblingElement(QStringLiteral("a")).isNull());
    QVERIFY(root.firstChildElement(QStringLiteral("none")).isNull());
    QCOMPARE(a.firstChildElement().text(), QString(QLatin1String("")));
    QVERIFY(!a.firstChildElement().text().isNull());
    QStringList found;
    for (const ElementTree::Element &e : root.descendants(QStringLiteral("a")))
        found.append(e.text());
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
    QCOMPARE(domName, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cvne"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    RefPtr<Session> session = Session::create();
    QVERIFY(session->load(path));
    QCOMPARE(session->name(), domName);
}

QTEST_GUILESS_MAIN(tst_ElementTree)
#include "tst_elementtree.moc"
