/*
 * Runs a ConfigMediator on XML files in a temporary folder and checks which values it loads, what
 * it saves and how it follows changes on disk. A test writes the application, local and user
 * copies it needs, then makes the store, which has its values as soon as it is made. Reading tests
 * compare the store's records with expected values; writing tests change the current record, save,
 * and compare the user file in the text form that keysOf gives. The table tests carry their change
 * as a function. Message boxes are caught by a hook that notes their text, so a test can count
 * them.
 */
#include "vellicor/store/configmediator.h"
#include "vellicor/store/tmessagebox.h"

#include "tests/support/fileprobe.h"
#include "tests/support/scopedmount.h"

#include <QDir>
#include <QDomDocument>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using Adjust = std::function<void(ConfigValues &)>;
// Lets a std::function be a column of a test table, since addColumn and QFETCH work on types known
// to Qt's meta type system. It has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Adjust)

namespace
{

// An element in a canonical form: tag, sorted attributes, then text or children.
// Attribute order in a saved file carries no meaning.
QString canonical(const QDomElement &e)
{
    // Works down the tree by calling itself for each child element. For example, <Xkb model="m"/>
    // becomes Xkb[model=m]() and <AllowedHosts><Host>a</Host></AllowedHosts> becomes
    // AllowedHosts{Host(a)}.
    QStringList attributes;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes.append(map.item(i).nodeName() + '=' + map.item(i).nodeValue());
    // QDomNamedNodeMap promises no order, so without the sort the same file could give different
    // strings from run to run.
    attributes.sort();
    QString out = e.tagName();
    if (!attributes.isEmpty())
        out += '[' + attributes.join(',') + ']';
    // Comments and text are not child elements, so an element holding just those takes the text
    // branch, and an empty one ends in "()". Text that stands beside child elements is left out of
    // the result.
    if (e.firstChildElement().isNull()) {
        out += '(' + e.text() + ')';
    } else {
        out += '{';
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            out += canonical(c);
        out += '}';
    }
    return out;
}

// The Configuration root's children of a file, canonical, joined by blanks.
QString keysOf(const QString &path)
{
    // The keys come out in file order, not sorted, so a comparison also checks where a new key was
    // put. A file that does not parse gives a marker instead of an empty string, so a row that
    // expects "" cannot pass on a broken file.
    QDomDocument document;
    if (!document.setContent(TestSupport::contentOf(path)))
        return QStringLiteral("<unreadable>");
    QStringList keys;
    const QDomElement root = document.firstChildElement("Configuration");
    for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        keys.append(canonical(c));
    return keys.join(' ');
}

// The children go in as raw markup without escaping, so a row can pass attributes, comments and
// nested elements. An empty string still gives a well-formed file with no keys.
QByteArray config(const QString &children)
{
    return "<Configuration>" + children.toUtf8() + "</Configuration>";
}

} // namespace

// Qt Test calls init and cleanup around each test function and each row of a table, so no row sees
// the files or boxes of another. A slot ending in _data fills the table for the slot of the same
// name.
class tst_ConfigMediator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layering_data();
    void layering();
    void readRules_data();
    void readRules();
    void writeRules_data();
    void writeRules();
    void writesOnlyChangedKeysAndKeepsUnknown();
    void noUserCopyCreatedOnFirstApply();
    void resetGroup();
    void resetInputKeepsKeyboardFile();
    void outsideEditReloads();
    void unreadableUserCopyMovedAside();
    void vanishedUserCopyResets();
    void unwritableUserFolder();
    void readOnlySystemCopy();

private:
    // The paths name files that need not exist. A test writes the copies it wants, and a copy left
    // out is a case of its own.
    QString appFile() const { return m_dir->filePath("app/XServer.config"); }
    QString localFile() const { return m_dir->filePath("local/XServer.config"); }
    QString userFile() const { return m_dir->filePath("roaming/XServer.config"); }
    std::unique_ptr<ConfigMediator> makeStore()
    {
        // The order of the list is the order of precedence: a value in the local copy replaces the
        // one from the application folder. The user copy is passed apart from them because it is
        // the one that is saved. The tests keep the store in a local variable, so it is gone
        // before cleanup deletes the folder.
        return std::make_unique<ConfigMediator>(QStringList { appFile(), localFile() }, userFile());
    }

    // Owns the folder on disk: resetting the pointer deletes the folder with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QMessageBox *> m_boxes;
    // One entry for each box shown, as "title | icon number | text", in the order they came.
    QStringList m_boxTexts;
};

// Makes the three folders but no files, so that a store can start without any copy and still has a
// folder to save into.
void tst_ConfigMediator::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    for (const char *sub : { "app", "local", "roaming" })
        QVERIFY(QDir(m_dir->path()).mkpath(sub));
    m_boxTexts.clear();
    // The hook notes the box while it still exists and closes it at once, so that no test waits
    // for somebody to answer.
    TMessageBox::setShowHook([this](QMessageBox *box) {
        m_boxTexts.append(
            box->windowTitle() + " | " + QString::number(box->icon()) + " | " + box->text());
        box->close();
    });
}

void tst_ConfigMediator::cleanup()
{
    // The hook holds a pointer to this object, so it is taken out as soon as the test ends.
    TMessageBox::setShowHook({});
    m_dir.reset();
}

// Which copies hold BaseDisplayNumber (application folder, local, roaming) and the
// value each gives; the later copy wins, and record 0 sees only the system copies.
void tst_ConfigMediator::layering_data()
{
    // An empty string means that the copy is not written at all, not that the key is empty. The
    // "none" row shows that the built-in value is 0.
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("system");
    QTest::addColumn<int>("current");

    QTest::newRow("none") << ""
                          << ""
                          << "" << 0 << 0;
    QTest::newRow("application folder") << "1"
                                        << ""
                                        << "" << 1 << 1;
    QTest::newRow("local over application") << "1"
                                            << "2"
                                            << "" << 2 << 2;
    // All three copies give a value: the system record stops at 2, from the local copy, and the
    // current record takes 3 from the user's.
    QTest::newRow("user over both") << "1"
                                    << "2"
                                    << "3" << 2 << 3;
    QTest::newRow("user over application") << "1"
                                           << ""
                                           << "3" << 1 << 3;
    QTest::newRow("user alone") << ""
                                << ""
                                << "3" << 0 << 3;
}

void tst_ConfigMediator::layering()
{
    QFETCH(QString, app);
    QFETCH(QString, local);
    QFETCH(QString, user);
    QFETCH(int, system);
    QFETCH(int, current);
    const std::pair<QString, QString> copies[]
        = { { appFile(), app }, { localFile(), local }, { userFile(), user } };
    for (const auto &[path, value] : copies) {
        if (!value.isEmpty())
            QVERIFY(TestSupport::writeContent(
                path, config("<BaseDisplayNumber>" + value + "</BaseDisplayNumber>")));
    }
    auto store = makeStore();
    QCOMPARE(store->values(ConfigMediator::Defaults).network.BaseDisplayNumber, system);
    QCOMPARE(store->networkValues()->BaseDisplayNumber, current);
    // The snapshot starts equal to what was loaded. A save that works brings it up to the current
    // record; one that fails leaves it alone, as unwritableUserFolder shows.
    QCOMPARE(store->values(ConfigMediator::Snapshot).network.BaseDisplayNumber, current);
}

// The system copy sets a value, the user copy then says something about it; the
// expected current record is the defaults changed by adjust.
void tst_ConfigMediator::readRules_data()
{
    // The function changes a fresh ConfigValues, not the system copy's values. A row where the
    // system value survives must therefore set it again, and a row with an empty function expects
    // the built-in defaults.
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("user");
    QTest::addColumn<Adjust>("adjust");

    QTest::newRow("bool in capitals")
        << ""
        << "<ReplaceNUL>TRUE</ReplaceNUL><LeftAltToX>True</LeftAltToX>"
        << Adjust([](ConfigValues &v) {
               v.font.ReplaceNUL = true;
               v.input.LeftAltToX = true;
           });
    // A word such as "yes" does not turn a flag on.
    QTest::newRow("malformed bool is false")
        << ""
        << "<EmulateNumLock>yes</EmulateNumLock>"
        << Adjust([](ConfigValues &v) { v.input.EmulateNumLock = false; });
    // What an empty element means depends on the key, which this row and the next ones pin down.
    // Here the value from the system copy stays.
    QTest::newRow("empty keeps: SplashScreen")
        << "<SplashScreen>false</SplashScreen>"
        << "<SplashScreen></SplashScreen>"
        << Adjust([](ConfigValues &v) { v.window.SplashScreen = false; });
    // Here the empty element goes past the system copy's "false" back to the built-in default.
    QTest::newRow("empty resets: EmulateNumLock")
        << "<EmulateNumLock>false</EmulateNumLock>"
        << "<EmulateNumLock/>" << Adjust([](ConfigValues &) {});
    // SoundEnabled is true by default, so here the empty element really switches it off instead of
    // keeping or resetting it.
    QTest::newRow("empty is false: SoundEnabled")
        << ""
        << "<SoundEnabled/>" << Adjust([](ConfigValues &v) { v.network.SoundEnabled = false; });
    QTest::newRow("empty resets: KbdFileName") << "<KbdFileName>de.xkb</KbdFileName>"
                                               << "<KbdFileName/>" << Adjust([](ConfigValues &) {});
    QTest::newRow("empty keeps: RSIDefault")
        << "<RSIDefault>other</RSIDefault>"
        << "<RSIDefault/>" << Adjust([](ConfigValues &v) { v.misc.RSIDefault = "other"; });
    // Text that is not a number reads as 0, and a negative display number is taken as it stands.
    QTest::newRow("numbers") << ""
                             << "<WaitForSecondButton>abc</WaitForSecondButton>"
                                "<BaseDisplayNumber>-1</BaseDisplayNumber><XDPI>96</XDPI>"
                             << Adjust([](ConfigValues &v) {
                                    v.input.WaitForSecondButton = 0;
                                    v.network.BaseDisplayNumber = -1;
                                    v.window.XDPI = 96;
                                });
    // The file holds names and the records hold their indexes, so "mixed" becomes 2. Names in
    // capitals such as AUTO are understood, and the override attribute is read even when the mode
    // is not "override".
    QTest::newRow("enumerations")
        << ""
        << "<SoundAuthorisationMode>never</SoundAuthorisationMode>"
           "<DisplayAddressMode override=\"10.0.0.1\">AUTO</DisplayAddressMode>"
           "<ButtonSimulation>On</ButtonSimulation><MouseWheel>keys</MouseWheel>"
           "<BackingStore>AlwaysOn</BackingStore><MultiScreenMode>mixed</MultiScreenMode>"
           "<PreferredEngine>direct2d</PreferredEngine>"
        << Adjust([](ConfigValues &v) {
               v.network.SoundAuthorisationMode = 1;
               v.network.DisplayAddressMode = 1;
               v.network.override = "10.0.0.1";
               v.input.ButtonSimulation = 0;
               v.input.MouseWheel = 1;
               v.window.BackingStore = 1;
               v.window.MultiScreenMode = 2;
               v.window.PreferredEngine = 2;
           });
    // Text and attribute follow different rules in one element: the empty text keeps the system
    // copy's true, while the missing rootDepth goes back to its default instead of keeping 4.
    QTest::newRow("LegacyPseudoColorSupport without rootDepth")
        << "<LegacyPseudoColorSupport rootDepth=\"4\">true</LegacyPseudoColorSupport>"
        << "<LegacyPseudoColorSupport/>"
        << Adjust([](ConfigValues &v) { v.window.LegacyPseudoColorSupport = true; });
    QTest::newRow("rootDepth of letters")
        << ""
        << "<LegacyPseudoColorSupport rootDepth=\"x\">false</LegacyPseudoColorSupport>"
        << Adjust([](ConfigValues &v) { v.window.rootDepth = 0; });
    // Two flags that are both false choose no mode, so mode 0 from the system copy stays, yet the
    // attributes still count. The missing disableRemoteWindowManager reads as false although its
    // default is true.
    QTest::newRow("WindowMode both false keeps mode, takes attributes")
        << "<WindowMode><Multiple>false</Multiple><Single>true</Single></WindowMode>"
        << "<WindowMode><Multiple panning=\"false\">false</Multiple>"
           "<Single option=\"fullscreen\" monitor=\"1\" width=\"800\" "
           "height=\"600\">false</Single></WindowMode>"
        << Adjust([](ConfigValues &v) {
               v.window.WindowMode = 0;
               v.window.panning = false;
               v.window.disableRemoteWindowManager = false;
               v.window.option = 0;
               v.window.monitor = 1;
               v.window.width = 800;
               v.window.height = 600;
           });
    // Only Multiple is given, with the values that are the defaults anyway. The absent Single
    // leaves option, monitor, width and height as they were.
    QTest::newRow("WindowMode both true, Single missing keeps attributes")
        << ""
        << "<WindowMode><Multiple panning=\"true\" "
           "disableRemoteWindowManager=\"true\">True</Multiple></WindowMode>"
        << Adjust([](ConfigValues &) {});
    // Both flags true make mode 2; the "WindowMode" row of writeRules_data covers the way back.
    QTest::newRow("WindowMode both") << ""
                                     << "<WindowMode><Multiple panning=\"true\" "
                                        "disableRemoteWindowManager=\"true\">true</Multiple>"
                                        "<Single>true</Single></WindowMode>"
                                     << Adjust([](ConfigValues &v) { v.window.WindowMode = 2; });
    // An Xkb element in the user copy replaces the system copy's as a whole: model "m" and the
    // false flag are gone, and both return to their defaults though the user copy mentions
    // neither.
    QTest::newRow("Xkb attributes")
        << "<Xkb enableXKeyboardExtension=\"false\" model=\"m\"/>"
        << "<Xkb layout=\"de\"/>" << Adjust([](ConfigValues &v) { v.input.layout = "de"; });
    // A list in the user copy replaces the one before it instead of adding to it, so "a" is gone.
    // An empty entry is kept as an empty string.
    QTest::newRow("lists")
        << "<FontPath><FontPathElement>a</FontPathElement></FontPath>"
        << "<FontPath><FontPathElement>b</FontPathElement><FontPathElement/></FontPath>"
           "<AllowedHosts><Host>h1</Host><Host>h2</Host></AllowedHosts>"
        << Adjust([](ConfigValues &v) {
               v.font.FontPath = QStringList { "b", "" };
               v.security.AllowedHosts = QStringList { "h1", "h2" };
           });
    // Elements before the first Directory are skipped. From there on the tag no longer matters, so
    // Else counts as a folder too, with an empty name as it has no name attribute.
    QTest::newRow("SessionDirectories from first Directory on")
        << ""
        << "<SessionDirectories><Other>x</Other><Directory "
           "name=\"N\">p</Directory><Else>q</Else></SessionDirectories>"
        << Adjust([](ConfigValues &v) {
               v.startup.SessionDirectories
                   = { SessionDirectory("p", "N", true), SessionDirectory("q", "", true) };
           });
    QTest::newRow("comment between keys")
        << ""
        << "<ReplaceNUL>true</ReplaceNUL><!-- c --><IMEEnabled>false</IMEEnabled>"
        << Adjust([](ConfigValues &v) {
               v.font.ReplaceNUL = true;
               v.input.IMEEnabled = false;
           });
}

void tst_ConfigMediator::readRules()
{
    // Both files are written even when a row leaves them empty, so these rows test empty copies,
    // not missing ones.
    QFETCH(QString, system);
    QFETCH(QString, user);
    QFETCH(Adjust, adjust);
    QVERIFY(TestSupport::writeContent(appFile(), config(system)));
    QVERIFY(TestSupport::writeContent(userFile(), config(user)));
    auto store = makeStore();
    ConfigValues expected;
    adjust(expected);
    const ConfigValues &current = store->values(ConfigMediator::Current);
    // Comparing group by group makes a failure name the group that differs.
    QVERIFY(current.startup == expected.startup);
    QVERIFY(current.window == expected.window);
    QVERIFY(current.network == expected.network);
    QVERIFY(current.input == expected.input);
    QVERIFY(current.font == expected.font);
    QVERIFY(current.security == expected.security);
    QVERIFY(current.misc == expected.misc);
}

// What the user copy holds before, the change made in the current record, and the
// user copy's keys after an apply.
void tst_ConfigMediator::writeRules_data()
{
    // Unlike in readRules, the function changes the values that were loaded, so the system copy
    // and the earlier user copy show through in what is saved. An empty "after" expects a readable
    // file without keys.
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("before");
    QTest::addColumn<Adjust>("change");
    QTest::addColumn<QString>("after");

    QTest::newRow("bool") << ""
                          << "" << Adjust([](ConfigValues &v) { v.font.ReplaceNUL = true; })
                          << "ReplaceNUL(true)";
    // A cleared string stays in the file as an empty element, whereas a cleared list further down
    // takes its key with it.
    QTest::newRow("clear KbdFileName")
        << ""
        << "<KbdFileName>de.xkb</KbdFileName>"
        << Adjust([](ConfigValues &v) { v.input.KbdFileName.clear(); }) << "KbdFileName()";
    QTest::newRow("clear XAuthorityPath")
        << ""
        << "<XAuthorityPath>/x</XAuthorityPath>"
        << Adjust([](ConfigValues &v) { v.security.XAuthorityPath.clear(); }) << "XAuthorityPath()";
    QTest::newRow("clear RSIDefault")
        << ""
        << "<RSIDefault>other</RSIDefault>"
        << Adjust([](ConfigValues &v) { v.misc.RSIDefault.clear(); }) << "RSIDefault()";
    // Only the attribute goes; the mode was not changed, so its text stays.
    QTest::newRow("clear override")
        << ""
        << "<DisplayAddressMode override=\"1.2.3.4\">override</DisplayAddressMode>"
        << Adjust([](ConfigValues &v) { v.network.override.clear(); })
        << "DisplayAddressMode(override)";
    // Index 0 is the mode named "override", and the address is stored as an attribute of the same
    // element.
    QTest::newRow("set override") << ""
                                  << "" << Adjust([](ConfigValues &v) {
                                         v.network.DisplayAddressMode = 0;
                                         v.network.override = "1.2.3.4";
                                     })
                                  << "DisplayAddressMode[override=1.2.3.4](override)";
    QTest::newRow("empty FontPath removed")
        << ""
        << "<FontPath><FontPathElement>a</FontPathElement></FontPath>"
        << Adjust([](ConfigValues &v) { v.font.FontPath.clear(); }) << "";
    QTest::newRow("hosts") << ""
                           << "" << Adjust([](ConfigValues &v) {
                                  v.security.AllowedHosts = { "a", "b" };
                              })
                           << "AllowedHosts{Host(a)Host(b)}";
    QTest::newRow("emptied hosts removed")
        << ""
        << "<AllowedHosts><Host>a</Host></AllowedHosts>"
        << Adjust([](ConfigValues &v) { v.security.AllowedHosts.clear(); }) << "";
    QTest::newRow("folders") << ""
                             << "" << Adjust([](ConfigValues &v) {
                                    v.startup.SessionDirectories
                                        = { SessionDirectory("p", "N", false) };
                                })
                             << "SessionDirectories{Directory[name=N](p)}";
    QTest::newRow("emptied folders removed")
        << ""
        << "<SessionDirectories><Directory name=\"N\">p</Directory></SessionDirectories>"
        << Adjust([](ConfigValues &v) { v.startup.SessionDirectories.clear(); }) << "";
    // The flag and the model share one element, so changing the model writes the flag as well,
    // even though it has its default value.
    QTest::newRow("Xkb model") << ""
                               << "" << Adjust([](ConfigValues &v) { v.input.model = "pc105"; })
                               << "Xkb[enableXKeyboardExtension=true,model=pc105]()";
    QTest::newRow("Xkb cleared with default flag removed")
        << ""
        << "<Xkb enableXKeyboardExtension=\"true\" model=\"m\"/>"
        << Adjust([](ConfigValues &v) { v.input.model.clear(); }) << "";
    // A stored "false" must not turn into the default "true" by vanishing.
    QTest::newRow("Xkb cleared keeps a stored false")
        << ""
        << "<Xkb enableXKeyboardExtension=\"false\" model=\"m\"/>"
        << Adjust([](ConfigValues &v) { v.input.model.clear(); })
        << "Xkb[enableXKeyboardExtension=false]()";
    // Whether the flag is still needed is judged against the system copy, not the built-in
    // default: false matches the system copy here, so the whole element can go. In the row above
    // nothing else supplies the false, so it stays.
    QTest::newRow("Xkb cleared, flag as system copy")
        << "<Xkb enableXKeyboardExtension=\"false\"/>"
        << "<Xkb enableXKeyboardExtension=\"false\" model=\"m\"/>"
        << Adjust([](ConfigValues &v) { v.input.model.clear(); }) << "";
    // Only the mode is changed, yet the count is written too with its present value.
    QTest::newRow("MultiScreenMode travels with count")
        << ""
        << "" << Adjust([](ConfigValues &v) { v.window.MultiScreenMode = 0; })
        << "MultiScreenCount(0) MultiScreenMode(tabbed)";
    // The element is written complete, so defaults such as panning and monitor appear next to the
    // changed option. The attributes look sorted only because canonical sorts them.
    QTest::newRow("WindowMode")
        << ""
        << "" << Adjust([](ConfigValues &v) {
               v.window.WindowMode = 2;
               v.window.option = 1;
           })
        << "WindowMode{Multiple[disableRemoteWindowManager=true,panning=true](true)"
           "Single[height=0,monitor=0,option=nodecoration,width=0](true)}";
    // Changing the attribute writes the element's text along with it, here the unchanged false.
    QTest::newRow("rootDepth") << ""
                               << "" << Adjust([](ConfigValues &v) { v.window.rootDepth = 4; })
                               << "LegacyPseudoColorSupport[rootDepth=4](false)";
    // An index for which there is no name, such as 9 or -1, is saved as a valid name and not as a
    // number.
    QTest::newRow("enumeration out of range")
        << ""
        << "" << Adjust([](ConfigValues &v) {
               v.input.ButtonSimulation = 9;
               v.window.BackingStore = -1;
           })
        << "BackingStore(WhenRequested) ButtonSimulation(auto)";
    // New keys go in by name among those already there: SoundEnabled and WaitForSecondButton land
    // between AllowAllHosts and XDPI.
    QTest::newRow("sorted among others")
        << ""
        << "<AllowAllHosts>false</AllowAllHosts><XDPI>96</XDPI>" << Adjust([](ConfigValues &v) {
               v.network.SoundEnabled = false;
               v.input.WaitForSecondButton = 70;
           })
        << "AllowAllHosts(false) SoundEnabled(false) WaitForSecondButton(70) XDPI(96)";
}

void tst_ConfigMediator::writeRules()
{
    QFETCH(QString, system);
    QFETCH(QString, before);
    QFETCH(Adjust, change);
    QFETCH(QString, after);
    QVERIFY(TestSupport::writeContent(appFile(), config(system)));
    QVERIFY(TestSupport::writeContent(userFile(), config(before)));
    auto store = makeStore();
    // The change is made on a copy of the whole record, because the store gives write access one
    // group at a time. The copy is then put back group by group.
    ConfigValues values = store->values(ConfigMediator::Current);
    change(values);
    *store->startupValues() = values.startup;
    *store->windowValues() = values.window;
    *store->networkValues() = values.network;
    *store->inputValues() = values.input;
    *store->fontValues() = values.font;
    *store->securityValues() = values.security;
    *store->miscValues() = values.misc;
    store->saveToFile();
    QCOMPARE(keysOf(userFile()), after);
    QVERIFY(store->values(ConfigMediator::Snapshot) == store->values(ConfigMediator::Current));
    // A save that works shows no box.
    QCOMPARE(m_boxTexts, QStringList());
}

void tst_ConfigMediator::writesOnlyChangedKeysAndKeepsUnknown()
{
    QVERIFY(TestSupport::writeContent(userFile(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><Zed a=\"1\">keep</Zed>"
        "<!-- note --><SplashScreen>FALSE</SplashScreen><Alpha/></Configuration>"));
    auto store = makeStore();
    store->fontValues()->ReplaceNUL = true;
    store->saveToFile();
    // ReplaceNUL goes in before Zed, the first key that sorts after it, although the rest of the
    // file is not sorted. Unknown keys keep their places, and SplashScreen keeps its capitals
    // because its value did not change.
    QCOMPARE(
        keysOf(userFile()), QString("ReplaceNUL(true) Zed[a=1](keep) SplashScreen(FALSE) Alpha()"));
    const QByteArray content = TestSupport::contentOf(userFile());
    QVERIFY(content.startsWith("<?xml"));
    QVERIFY(content.contains("<!-- note -->"));
    // The file was written with a plain newline, so the CRLF line ends come from the save.
    QVERIFY(content.contains("\r\n"));
}

void tst_ConfigMediator::noUserCopyCreatedOnFirstApply()
{
    QVERIFY(
        TestSupport::writeContent(appFile(), config("<BaseDisplayNumber>4</BaseDisplayNumber>")));
    auto store = makeStore();
    QVERIFY(store->values(ConfigMediator::Current) == store->values(ConfigMediator::Defaults));
    store->securityValues()->AllowAllHosts = true;
    store->saveToFile();
    // The display number 4 comes from the application folder and is not copied into the user file,
    // so a later change in the system copy still gets through.
    QCOMPARE(keysOf(userFile()), QString("AllowAllHosts(true)"));
    // A new file gets no XML declaration, while a declaration already in a file is kept.
    QVERIFY(!TestSupport::contentOf(userFile()).startsWith("<?xml"));
}

void tst_ConfigMediator::resetGroup()
{
    QVERIFY(
        TestSupport::writeContent(appFile(), config("<BaseDisplayNumber>5</BaseDisplayNumber>")));
    QVERIFY(TestSupport::writeContent(userFile(),
        config("<BaseDisplayNumber>7</BaseDisplayNumber><SoundEnabled>false</SoundEnabled>"
               "<ReplaceNUL>true</ReplaceNUL>")));
    auto store = makeStore();
    QCOMPARE(store->networkValues()->BaseDisplayNumber, 7);
    QSignalSpy changed(store.get(), &Mediator::stateChanged);
    store->resetToDefaults(Mediator::NetworkState);
    // The reset writes the user file by itself, without a call to saveToFile, and takes out the
    // keys of the one group.
    QCOMPARE(keysOf(userFile()), QString("ReplaceNUL(true)"));
    // The value falls back to 5 from the system copy, not to the built-in 0.
    QCOMPARE(store->networkValues()->BaseDisplayNumber, 5);
    QCOMPARE(store->networkValues()->SoundEnabled, true);
    QCOMPARE(store->fontValues()->ReplaceNUL, true);
    // Looks for the signal among those received, so further signals for other groups do no harm.
    QVERIFY(changed.contains(QVariantList { int(Mediator::NetworkState) }));
}

void tst_ConfigMediator::resetInputKeepsKeyboardFile()
{
    QVERIFY(TestSupport::writeContent(userFile(),
        config("<KbdFileName>de.xkb</KbdFileName><LeftAltToX>true</LeftAltToX>"
               "<WaitForSecondButton>90</WaitForSecondButton>")));
    auto store = makeStore();
    // Must be in place before the reset, as it counts only signals sent after it was made.
    QSignalSpy reloaded(store.get(), &Mediator::dataChanged);
    store->resetToDefaults(Mediator::InputState);
    // The file and the record part ways here: the reset takes LeftAltToX out of the file but
    // leaves the other two keys, while the record loses its keyboard file at once.
    QCOMPARE(keysOf(userFile()), QString("KbdFileName(de.xkb) WaitForSecondButton(90)"));
    QCOMPARE(store->inputValues()->KbdFileName, QString());
    // The watcher reports the save, and the reload brings the kept keys back.
    QTRY_VERIFY(reloaded.count() >= 1);
    QTRY_COMPARE(store->inputValues()->KbdFileName, QString("de.xkb"));
    QCOMPARE(store->inputValues()->WaitForSecondButton, 90u);
    QCOMPARE(store->inputValues()->LeftAltToX, false);
}

void tst_ConfigMediator::outsideEditReloads()
{
    QVERIFY(
        TestSupport::writeContent(userFile(), config("<BaseDisplayNumber>1</BaseDisplayNumber>")));
    auto store = makeStore();
    QSignalSpy reloaded(store.get(), &Mediator::dataChanged);
    QProcess xmlstarlet;
    // Edits the file from another process, in place: the display number becomes 9 and a ReplaceNUL
    // element is added at the end of the root.
    xmlstarlet.start("xmlstarlet",
        { "ed", "-L", "-u", "/Configuration/BaseDisplayNumber", "-v", "9", "-s", "/Configuration",
            "-t", "elem", "-n", "ReplaceNUL", "-v", "true", userFile() });
    if (!xmlstarlet.waitForStarted(5000))
        QSKIP("xmlstarlet is not installed");
    QVERIFY(xmlstarlet.waitForFinished(10000));
    QCOMPARE(xmlstarlet.exitCode(), 0);
    // The report of the change arrives through the event loop, so the test has to poll. One edit
    // may be reported more than once, hence "at least one", and the values are polled as well.
    QTRY_VERIFY(reloaded.count() >= 1);
    QTRY_COMPARE(store->networkValues()->BaseDisplayNumber, 9);
    QTRY_COMPARE(store->fontValues()->ReplaceNUL, true);
    // A reload renews both records, so values that came from outside do not count as unsaved
    // changes.
    QVERIFY(store->values(ConfigMediator::Snapshot) == store->values(ConfigMediator::Current));
}

void tst_ConfigMediator::unreadableUserCopyMovedAside()
{
    // Cut off inside a closing tag, so the file does not parse although the value 3 can be read by
    // eye. None of it is used: the store starts from the defaults.
    const QByteArray broken = "<Configuration><BaseDisplayNumber>3</Base";
    QVERIFY(TestSupport::writeContent(userFile(), broken));
    // A file of that name is there already, so moving the broken copy aside has to cope with it.
    // The test asks the store for the path it used instead of assuming one.
    QVERIFY(TestSupport::writeContent(userFile() + ".bad", "older"));
    auto store = makeStore();
    QVERIFY(store->values(ConfigMediator::Current) == ConfigValues());
    store->fontValues()->ReplaceNUL = true;
    store->saveToFile();
    // The broken bytes must survive unchanged, since they may be all that is left of the user's
    // settings.
    QCOMPARE(TestSupport::contentOf(store->badCopyPath()), broken);
    QCOMPARE(keysOf(userFile()), QString("ReplaceNUL(true)"));
    QCOMPARE(m_boxTexts.size(), 1);
    QVERIFY2(m_boxTexts.first().contains(store->badCopyPath()), qPrintable(m_boxTexts.first()));
    // Once moved aside, later saves write the new copy in place, without a word.
    store->fontValues()->ReplaceNUL = false;
    store->saveToFile();
    QCOMPARE(m_boxTexts.size(), 1);
    QCOMPARE(TestSupport::contentOf(store->badCopyPath()), broken);
}

void tst_ConfigMediator::vanishedUserCopyResets()
{
    QVERIFY(
        TestSupport::writeContent(userFile(), config("<BaseDisplayNumber>7</BaseDisplayNumber>")));
    auto store = makeStore();
    QCOMPARE(store->networkValues()->BaseDisplayNumber, 7);
    QSignalSpy reloaded(store.get(), &Mediator::dataChanged);
    QVERIFY(QFile::remove(userFile()));
    QTRY_VERIFY(reloaded.count() >= 1);
    // With no system copy either, the value falls back to the built-in 0. The store does not go on
    // with the 7 it had read.
    QCOMPARE(store->networkValues()->BaseDisplayNumber, 0);
    QVERIFY(store->values(ConfigMediator::Snapshot) == ConfigValues());
}

void tst_ConfigMediator::unwritableUserFolder()
{
    QVERIFY(
        TestSupport::writeContent(userFile(), config("<BaseDisplayNumber>7</BaseDisplayNumber>")));
    auto store = makeStore();
    QString why;
    // The mount comes after the store has read the file, so loading works and just the saves fail.
    // Where such a mount cannot be made, the test is skipped with the reason given.
    auto readOnly = TestSupport::ScopedMount::bindReadOnly(m_dir->filePath("roaming"), &why);
    if (!readOnly)
        QSKIP(qPrintable(why));
    store->networkValues()->BaseDisplayNumber = 8;
    store->saveToFile();
    store->saveToFile();
    QCOMPARE(m_boxTexts.size(), 2); // once per attempt
    // The 3 is the number of QMessageBox::Critical, the icon by which a failed save can be told
    // from a mere notice.
    QVERIFY(m_boxTexts.first().startsWith(
        QCoreApplication::applicationName() + " - Saving User Configuration | 3 | "));
    QVERIFY(m_boxTexts.first().contains(m_dir->filePath("roaming")));
    // The snapshot stays at 7, what the file still holds, while the current record has 8. That
    // difference is how the value is still known to be unsaved.
    QCOMPARE(store->values(ConfigMediator::Snapshot).network.BaseDisplayNumber, 7);
    QCOMPARE(keysOf(userFile()), QString("BaseDisplayNumber(7)"));
    // Makes the folder writable again; the save below could not succeed while the mount is there.
    readOnly.reset();
    // The unsaved value goes with the next save that works.
    store->fontValues()->ReplaceNUL = true;
    store->saveToFile();
    QCOMPARE(keysOf(userFile()), QString("BaseDisplayNumber(8) ReplaceNUL(true)"));
}

void tst_ConfigMediator::readOnlySystemCopy()
{
    QVERIFY(TestSupport::writeContent(appFile(), config("<XDPI>120</XDPI>")));
    QString why;
    auto readOnly = TestSupport::ScopedMount::bindReadOnly(m_dir->filePath("app"), &why);
    if (!readOnly)
        QSKIP(qPrintable(why));
    auto store = makeStore();
    QCOMPARE(store->windowValues()->XDPI, 120);
    store->windowValues()->YDPI = 120;
    store->saveToFile();
    QCOMPARE(m_boxTexts, QStringList());
    // XDPI is 120 in the current record too, but it comes from the system copy and so is not
    // written. The save must also work without touching the application folder.
    QCOMPARE(keysOf(userFile()), QString("YDPI(120)"));
    QCOMPARE(TestSupport::contentOf(appFile()), config("<XDPI>120</XDPI>"));
}

// QTEST_MAIN sets up the application object that the message boxes need. The moc file is included
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(tst_ConfigMediator)
#include "tst_configmediator.moc"
