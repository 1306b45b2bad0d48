/*
 * Checks how a Mediator places elements in a DOM tree and how it writes a document to disk. The
 * insert tests build a small tree, add one element and compare a one-line description of the
 * children. The save tests compare the file byte for byte, since encoding, line ends and
 * indentation are all part of the result, and list the folder to see that no helper file stays
 * behind. One test needs a save under another user's rights, which runs through saveAction(),
 * registered with the main macro at the end.
 */
#include "vellicor/store/mediator.h"

#include "tests/support/otheruser.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class tst_Mediator : public QObject
{
    Q_OBJECT

private slots:
    void insertElement_data();
    void insertElement();
    void insertIntoNullParent();
    void saveDocument_data();
    void saveDocument();
    void saveDocumentText_data();
    void saveDocumentText();
    void saveReplacesTarget();
    void saveFailsWithoutRights();
};

// The parent's children as "tag=text" (a comment as "#", text as "'"), for comparisons.
static QString describe(const QDomNode &parent)
{
    QStringList parts;
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            parts.append(n.nodeName() + '=' + n.toElement().text());
        else if (n.isComment())
            parts.append("#");
        else
            parts.append("'");
    }
    return parts.join(' ');
}

void tst_Mediator::insertElement_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("expected");

    // Tags are kept in ascending order: the new element goes before the first child with a greater
    // tag, or at the end if there is none.
    const QString ac = "<A>old</A><C>old</C>";
    QTest::newRow("between") << ac << "B" << false << "A=old B=new C=old";
    QTest::newRow("after all") << ac << "D" << false << "A=old C=old D=new";
    QTest::newRow("replaces first place") << ac << "A" << false << "A=new C=old";
    // The first A is removed and the new one goes behind the A that remains, so it does not take
    // over the old position.
    QTest::newRow("replaces only the first") << "<A>1</A><A>2</A>"
                                             << "A" << false << "A=2 A=new";
    QTest::newRow("into empty parent") << ""
                                       << "B" << false << "B=new";
    // Tags compare by character code: "B" is 0x42 and "a" is 0x61.
    QTest::newRow("case counts: capitals first") << "<a>old</a>"
                                                 << "B" << false << "B=new a=old";
    // An element without content neither replaces the old one nor counts as a failure:
    // insertElement() still returns true.
    QTest::newRow("empty element keeps old") << ac << "A" << true << "A=old C=old";
    QTest::newRow("only a comment") << "<!--c-->"
                                    << "B" << false << "# B=new";
    QTest::newRow("only text") << "text"
                               << "B" << false << "' B=new";
    // Comments have no part in the order. The new element goes directly before C and so lands
    // behind the comment.
    QTest::newRow("comment before later tag") << "<A/><!--c--><C/>"
                                              << "B" << false << "A= # B=new C=";
}

void tst_Mediator::insertElement()
{
    QFETCH(QString, children);
    QFETCH(QString, tag);
    QFETCH(bool, empty);
    QFETCH(QString, expected);

    QDomDocument document;
    QVERIFY(document.setContent("<Root>" + children + "</Root>"));
    // A QDomNode is a handle on the shared tree, so the insertion shows through root without
    // fetching it again.
    QDomNode root = document.documentElement();
    QDomElement element = document.createElement(tag);
    if (!empty)
        element.appendChild(document.createTextNode("new"));
    Mediator mediator;
    QVERIFY(mediator.insertElement(root, element));
    QCOMPARE(describe(root), expected);
}

void tst_Mediator::insertIntoNullParent()
{
    QDomDocument document;
    // A default-built node is null and can take no children. The call must answer false here,
    // unlike the empty element under a real parent, which gives true.
    QDomNode none;
    QDomElement element = document.createElement("A");
    element.setAttribute("x", "1");
    Mediator mediator;
    QVERIFY(!mediator.insertElement(none, element));
}

void tst_Mediator::saveDocument_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // Output has CRLF line ends, three blanks for each level and a final line end. A missing
    // declaration is not added.
    QTest::newRow("no declaration") << QByteArray("<R><A>x</A><B/></R>")
                                    << QByteArray("<R>\r\n   <A>x</A>\r\n   <B/>\r\n</R>\r\n");
    QTest::newRow("declaration kept")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><R><A>\xc3\xa9</A></R>")
        << QByteArray(
               "<?xml version='1.0' encoding='UTF-8'?>\r\n<R>\r\n   <A>\xc3\xa9</A>\r\n</R>\r\n");
    // The same letter is the single byte E9 here and the pair C3 A9 in the UTF-8 row, so the
    // declaration must decide how the text is written.
    QTest::newRow("declared Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R><A>\xe9</A></R>")
        << QByteArray(
               "<?xml version='1.0' encoding='ISO-8859-1'?>\r\n<R>\r\n   <A>\xe9</A>\r\n</R>\r\n");
    // Encodings this system names only through the converter library survive a save,
    // so that each Apply does not mangle the text once more.
    QTest::newRow("declared windows-1252")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><R><A>m\xfcller \x80</A></R>")
        << QByteArray("<?xml version='1.0' encoding='windows-1252'?>\r\n<R>\r\n   <A>m\xfcller \x80</A>\r\n</R>\r\n");
    // Two characters of two bytes each, so a converter that works byte by byte would show up here.
    QTest::newRow("declared Shift_JIS")
        << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><R><A>\x93\xfa\x96\x7b</A></R>")
        << QByteArray("<?xml version='1.0' encoding='Shift_JIS'?>\r\n<R>\r\n   <A>\x93\xfa\x96\x7b</A>\r\n</R>\r\n");
    QTest::newRow("nested indentation")
        << QByteArray("<R><A><B>t</B></A></R>")
        << QByteArray("<R>\r\n   <A>\r\n      <B>t</B>\r\n   </A>\r\n</R>\r\n");
}

void tst_Mediator::saveDocument()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QDomDocument document;
    // Parsed from bytes, not from a QString, so that the declared encoding takes part in reading
    // too.
    QVERIFY(document.setContent(input));
    QTemporaryDir dir;
    // The folder "sub" does not exist yet; saveDocument() has to create it.
    const QString target = dir.filePath("sub/out.xml");
    Mediator mediator;
    QVERIFY(mediator.saveDocument(document, target));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    // Nothing but the target is left in the folder.
    QCOMPARE(
        QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden), QStringList { "out.xml" });
}

// A text the declared encoding cannot carry is written as UTF-8 under a declaration that
// says so; a text XML cannot hold is not written at all.
void tst_Mediator::saveDocumentText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("latin-1 carries it") << QStringLiteral("\u00e9") << QByteArray(
        "<?xml version='1.0' encoding='ISO-8859-1'?>\r\n<R>\r\n   <A>m\xfcller</A>\r\n   <B>\xe9</B>\r\n</R>\r\n");
    // U+0416 has no place in Latin-1, so the whole file changes over: the older u-umlaut also goes
    // from FC to C3 BC, and the declaration follows.
    QTest::newRow("beyond latin-1") << QStringLiteral("\u0416") << QByteArray(
        "<?xml version='1.0' encoding='UTF-8'?>\r\n<R>\r\n   <A>m\xc3\xbcller</A>\r\n   <B>\xd0\x96</B>\r\n</R>\r\n");
    // U+001B is not allowed in XML 1.0. The empty expected value stands for a save that must fail.
    QTest::newRow("escape character") << QStringLiteral("\x1b[31m") << QByteArray();
}

void tst_Mediator::saveDocumentText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QDomDocument document;
    QVERIFY(document.setContent(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R><A>m\xfcller</A></R>")));
    QDomElement b = document.createElement("B");
    b.appendChild(document.createTextNode(text));
    document.documentElement().appendChild(b);

    QTemporaryDir dir;
    const QString target = dir.filePath("out.xml");
    // An older file is in place, so that a refused save can be seen to leave it as it was.
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("<Old/>");
    old.close();
    Mediator mediator;
    QCOMPARE(mediator.saveDocument(document, target), !expected.isEmpty());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), expected.isEmpty() ? QByteArray("<Old/>") : expected);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "out.xml" });
    if (expected.isEmpty())
        return;
    // Read back and saved again, the file stays the same.
    QDomDocument again;
    // The handle stands at the end after readAll(); without the rewind the parser would get no
    // data.
    old.seek(0);
    QVERIFY(again.setContent(&old));
    QVERIFY(mediator.saveDocument(again, target));
    // A new handle, because the old one is partly read already and may still refer to the file
    // from before the second save.
    QFile reread(target);
    QVERIFY(reread.open(QIODevice::ReadOnly));
    QCOMPARE(reread.readAll(), expected);
}

void tst_Mediator::saveReplacesTarget()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("out.xml");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("<Old/>");
    old.close();
    QDomDocument document;
    QVERIFY(document.setContent(QByteArray("<New/>")));
    Mediator mediator;
    QVERIFY(mediator.saveDocument(document, target));
    QVERIFY(old.open(QIODevice::ReadOnly));
    // Nothing of the old content remains, and the document without a declaration gets none.
    QCOMPARE(old.readAll(), QByteArray("<New/>\r\n"));
}

void tst_Mediator::saveFailsWithoutRights()
{
    QString why;
    if (!TestSupport::canRunAsUser("nobody", &why))
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    // In Qt's permission digits (owner, user, group, other) this gives others read and enter but
    // no write, so "nobody" can reach the file but create nothing beside it.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const QString target = dir.filePath("out.xml");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("<Old/>");
    old.close();
    // Everyone may write the file itself. The save must fail all the same, because of the folder,
    // and must not fall back to overwriting the target in place.
    QVERIFY(QFile::setPermissions(target, QFileDevice::Permissions(0x6666)));

    // 1 is what saveAction() returns when the save fails.
    QCOMPARE(TestSupport::runActionAsUser("nobody", "save", { target }), 1);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("<Old/>"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "out.xml" });
}

// The "save" action, which builds its own document and takes only the target path. It turns the
// result into an exit code: 0 for saved, 1 for failed. value(0) gives an empty path when no
// argument came, where at(0) would be out of range.
static int saveAction(const QStringList &arguments)
{
    QDomDocument document;
    document.setContent(QByteArray("<New/>"));
    Mediator mediator;
    return mediator.saveDocument(document, arguments.value(0)) ? 0 : 1;
}

// The name must match the one passed to runActionAsUser() above.
CORVANE_TEST_GUILESS_MAIN_WITH_ACTIONS(tst_Mediator, { "save", &saveAction })
#include "tst_mediator.moc"
