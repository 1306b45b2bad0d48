/*
 * Maps the XML children of a Configuration root to typed fields and back. Loading starts from
 * built-in values, lets each readable system document overwrite the Defaults record, copies that
 * into Current and Snapshot, and then reads the user document over Current. Callers change Current
 * directly; a save compares it with Snapshot and puts the differing keys into the document kept in
 * memory, which is then written to the user path. Because absent keys leave fields alone while
 * reading, the copy between records has to come before each read. A change to a watched file runs
 * the whole load again.
 */
#include "configmediator.h"

#include "domtext.h"
#include "tmessagebox.h"

#include "vellicor/model/filesystemwatcher.h"
#include "vellicor/model/valuetext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <functional>

using ValueText::parseBool;
using ValueText::toString;

namespace
{

// The words of one enumeration; a text matching none reads as, and a value outside
// the table writes as, the fallback.
struct Enumeration {
    // The position of a word is the integer held in the value records, so reordering a table
    // changes what the numbers mean. New words belong at the end.
    QStringList words;
    // An index into words, used in both directions; it must be a valid position because write()
    // passes it to at() unchecked.
    int fallback;

    // With kOption, "nodecoration" reads as 1, while an unknown word or an empty text reads as 2.
    // The caller cannot tell a fallback from a real match.
    int read(const QString &text) const
    {
        const qsizetype index = words.indexOf(text); // exact, letter case counts
        return index < 0 ? fallback : int(index);
    }
    QString write(int value) const
    {
        // The range check keeps at() within the list. With kOption, 0 writes "fullscreen", while 7
        // or -1 writes "standard".
        return value >= 0 && value < words.size() ? words.at(value) : words.at(fallback);
    }
};

// These tables need static storage: the readers made by enumKey() keep references to them.
// writeChangedKeys() uses the same tables, so the words read and written cannot drift apart.
const Enumeration kButtonSimulation { { "auto", "on", "off" }, 0 };
const Enumeration kMouseWheel { { "buttons", "keys", "off" }, 0 };
const Enumeration kDisplayAddressMode { { "override", "auto", "rizaraz", "netmask" }, 1 };
const Enumeration kSoundAuthorisationMode { { "all", "prompt", "esdauth" }, 1 };
const Enumeration kOption { { "fullscreen", "nodecoration", "standard" }, 2 };
// The capitals are part of the match: "Off" reads as 0, but "off" matches nothing and reads as 2.
const Enumeration kBackingStore { { "Off", "AlwaysOn", "WhenRequested" }, 2 };
const Enumeration kMultiScreenMode { { "tabbed", "windowed", "mixed" }, 1 };
const Enumeration kPreferredEngine { { "default", "shadowgdi", "direct2d" }, 0 };

// A bad number is not rejected: "96dpi", or a value too large for int, gives 0, and that 0 then
// replaces whatever the field held before.
int readNumber(const QString &text)
{
    return text.toInt(); // 0 for a text that is not a decimal integer
}

// Keeps document order, and an empty child adds an empty string. No matching child gives an empty
// list, which the callers assign over the earlier one, so lists are replaced rather than merged.
QStringList childTexts(const QDomElement &element, const QString &tag)
{
    QStringList texts;
    for (QDomElement child = element.firstChildElement(tag); !child.isNull();
         child = child.nextSiblingElement(tag))
        texts.append(child.text());
    return texts;
}

// Readers of the keys that follow the same rule for the empty text.
enum class Empty { AsText, Default, Unchanged };

using KeyReader = std::function<void(const QDomElement &, ConfigValues &)>;

// Builds a reader for one flag from two member pointers: group picks the section of ConfigValues,
// field the flag in it. The record is passed only when the reader runs, so one reader serves both
// Defaults and Current. For an empty element, Default restores the built-in value from a fresh
// Group(), even if a system copy had set another; Unchanged keeps what was read before; AsText
// leaves the decision to parseBool().
template <typename Group>
KeyReader boolKey(Group ConfigValues::*group, bool Group::*field, Empty empty)
{
    return [=](const QDomElement &e, ConfigValues &v) {
        const QString text = e.text();
        if (text.isEmpty() && empty == Empty::Unchanged)
            return;
        (v.*group).*field
            = text.isEmpty() && empty == Empty::Default ? Group().*field : parseBool(text);
    };
}

// Only Unchanged makes a difference here. Under the other two rules an empty text goes to read(),
// matches no word and gives the fallback of the table, which is not looked up in Group().
template <typename Group>
KeyReader enumKey(
    Group ConfigValues::*group, int Group::*field, const Enumeration &words, Empty empty)
{
    // The table is captured by reference, so it must outlive the reader, and the reader lives in a
    // static hash. Do not pass a temporary Enumeration.
    return [=, &words](const QDomElement &e, ConfigValues &v) {
        const QString text = e.text();
        if (text.isEmpty() && empty == Empty::Unchanged)
            return;
        (v.*group).*field = words.read(text);
    };
}

// As with enumKey(), only Unchanged is treated specially: an empty text under AsText or Default is
// read as 0, not as the built-in number.
template <typename Group>
KeyReader numberKey(Group ConfigValues::*group, int Group::*field, Empty empty)
{
    return [=](const QDomElement &e, ConfigValues &v) {
        const QString text = e.text();
        if (text.isEmpty() && empty == Empty::Unchanged)
            return;
        (v.*group).*field = readNumber(text);
    };
}

// AsText stores the empty text itself, so an empty element can clear a string set by a system
// copy. Default puts the built-in string back, and Unchanged ignores the element.
template <typename Group>
KeyReader stringKey(Group ConfigValues::*group, QString Group::*field, Empty empty)
{
    return [=](const QDomElement &e, ConfigValues &v) {
        const QString text = e.text();
        if (text.isEmpty() && empty == Empty::Unchanged)
            return;
        (v.*group).*field = text.isEmpty() && empty == Empty::Default ? Group().*field : text;
    };
}

// Decodes the two nested elements into one mode number. Multiple "true" with Single "false" gives
// 1, the reverse gives 0, and both "true" give 2. If neither says "true", WindowMode keeps its
// earlier value, although the attributes of the elements present have been taken over.
void readWindowMode(const QDomElement &e, ConfigValues &v)
{
    WindowValues &w = v.window;
    const QDomElement multiple = e.firstChildElement(QStringLiteral("Multiple"));
    const QDomElement single = e.firstChildElement(QStringLiteral("Single"));
    if (!multiple.isNull()) {
        w.panning = parseBool(multiple.attribute(QStringLiteral("panning")));
        w.disableRemoteWindowManager
            = parseBool(multiple.attribute(QStringLiteral("disableRemoteWindowManager")));
    }
    // A Single element replaces all four of its fields: a missing option becomes 2, the same as
    // the fallback of kOption, and a missing monitor, width or height becomes 0. Without the
    // element the four keep their earlier values.
    if (!single.isNull()) {
        w.option = single.hasAttribute(QStringLiteral("option"))
            ? kOption.read(single.attribute(QStringLiteral("option")))
            : 2;
        w.monitor = readNumber(single.attribute(QStringLiteral("monitor")));
        w.width = readNumber(single.attribute(QStringLiteral("width")));
        w.height = readNumber(single.attribute(QStringLiteral("height")));
    }
    // Only the exact word counts here, unlike the other flags.
    const bool isMultiple = !multiple.isNull() && multiple.text() == QLatin1String("true");
    const bool isSingle = !single.isNull() && single.text() == QLatin1String("true");
    if (isMultiple && isSingle)
        w.WindowMode = 2;
    else if (isMultiple)
        w.WindowMode = 1;
    else if (isSingle)
        w.WindowMode = 0;
}

// The table from tag name to reader that readDocument() uses. A new key needs an entry here and a
// matching write in writeChangedKeys(); with only one of them it would be read but not saved, or
// saved but not read.
const QHash<QString, KeyReader> &keyReaders()
{
    using C = ConfigValues;
    // Built on the first call and shared afterwards. The readers hold no record or document of
    // their own, so one table can serve every load.
    static const QHash<QString, KeyReader> readers = [] {
        QHash<QString, KeyReader> r;
        // Font
        r.insert("FontPath", [](const QDomElement &e, C &v) {
            v.font.FontPath = childTexts(e, QStringLiteral("FontPathElement"));
        });
        r.insert("ReplaceNUL", boolKey(&C::font, &FontValues::ReplaceNUL, Empty::Default));
        // Input
        r.insert("ButtonSimulation",
            enumKey(&C::input, &InputValues::ButtonSimulation, kButtonSimulation, Empty::AsText));
        r.insert(
            "MouseWheel", enumKey(&C::input, &InputValues::MouseWheel, kMouseWheel, Empty::AsText));
        // The element is taken as a whole. If a system copy sets model to pc105 and the user's Xkb
        // carries only a layout, model becomes empty, not pc105. A missing or empty flag takes the
        // built-in value, not the one from the system copy.
        r.insert("Xkb", [](const QDomElement &e, C &v) {
            const QString enable = e.attribute(QStringLiteral("enableXKeyboardExtension"));
            v.input.enableXKeyboardExtension
                = enable.isEmpty() ? InputValues().enableXKeyboardExtension : parseBool(enable);
            v.input.model = e.attribute(QStringLiteral("model"));
            v.input.layout = e.attribute(QStringLiteral("layout"));
            v.input.variant = e.attribute(QStringLiteral("variant"));
        });
        r.insert("KbdFileName", stringKey(&C::input, &InputValues::KbdFileName, Empty::Default));
        // Naming std::pair in the first entry fixes the element type, which lets the later entries
        // be plain braces. The save side repeats this list, so a flag added here has to be added
        // there too.
        for (auto [tag, field] : { std::pair { "EmulateNumLock", &InputValues::EmulateNumLock },
                 { "DoNotAllowClientToRemapKeyboard",
                     &InputValues::DoNotAllowClientToRemapKeyboard },
                 { "LeftAltToX", &InputValues::LeftAltToX },
                 { "RightAltToX", &InputValues::RightAltToX } })
            r.insert(tag, boolKey(&C::input, field, Empty::Default));
        // Read as unsigned, so "-1", an empty text or a word all give 0.
        r.insert("WaitForSecondButton",
            [](const QDomElement &e, C &v) { v.input.WaitForSecondButton = e.text().toUInt(); });
        r.insert("IMEEnabled", boolKey(&C::input, &InputValues::IMEEnabled, Empty::AsText));
        // Network
        r.insert("BaseDisplayNumber",
            numberKey(&C::network, &NetworkValues::BaseDisplayNumber, Empty::AsText));
        // The attribute is read whatever the mode is, and a DisplayAddressMode element without it
        // clears an override taken from a system copy.
        r.insert("DisplayAddressMode", [](const QDomElement &e, C &v) {
            v.network.DisplayAddressMode = kDisplayAddressMode.read(e.text());
            v.network.override = e.attribute(QStringLiteral("override"));
        });
        r.insert("SoundEnabled", boolKey(&C::network, &NetworkValues::SoundEnabled, Empty::AsText));
        r.insert("SoundAuthorisationMode",
            enumKey(&C::network, &NetworkValues::SoundAuthorisationMode, kSoundAuthorisationMode,
                Empty::AsText));
        // Security
        r.insert(
            "AllowAllHosts", boolKey(&C::security, &SecurityValues::AllowAllHosts, Empty::AsText));
        r.insert(
            "AllowByPrompt", boolKey(&C::security, &SecurityValues::AllowByPrompt, Empty::AsText));
        r.insert("AllowedHosts", [](const QDomElement &e, C &v) {
            v.security.AllowedHosts = childTexts(e, QStringLiteral("Host"));
        });
        r.insert("XAuthorityPath",
            stringKey(&C::security, &SecurityValues::XAuthorityPath, Empty::AsText));
        // Start and stop
        r.insert("SessionDirectories", [](const QDomElement &e, C &v) {
            // Without the clear, the user's directories would be appended to those already copied
            // from the defaults. An element with no Directory child therefore leaves the list
            // empty.
            v.startup.SessionDirectories.clear();
            for (QDomElement d = e.firstChildElement(QStringLiteral("Directory")); !d.isNull();
                 d = d.nextSiblingElement())
                v.startup.SessionDirectories.append(
                    SessionDirectory(d.text(), d.attribute(QStringLiteral("name")), true));
        });
        r.insert("DisplayOnStartup",
            boolKey(&C::startup, &StartupValues::DisplayOnStartup, Empty::Unchanged));
        r.insert("LastSessionTerminate",
            boolKey(&C::startup, &StartupValues::LastSessionTerminate, Empty::Unchanged));
        // Window
        r.insert("WindowMode", readWindowMode);
        for (auto [tag, field] :
            { std::pair { "SetXresourceDefaults", &WindowValues::SetXresourceDefaults },
                { "OpenGLSoftwareRendering", &WindowValues::OpenGLSoftwareRendering },
                { "DisableXinerama", &WindowValues::DisableXinerama },
                { "DisableComposite", &WindowValues::DisableComposite },
                { "SplashScreen", &WindowValues::SplashScreen },
                { "PseudoColorOnly", &WindowValues::PseudoColorOnly },
                { "UseScrollbars", &WindowValues::UseScrollbars },
                { "RootlessRedirect", &WindowValues::RootlessRedirect } })
            r.insert(tag, boolKey(&C::window, field, Empty::Unchanged));
        r.insert("BackingStore",
            enumKey(&C::window, &WindowValues::BackingStore, kBackingStore, Empty::Unchanged));
        // The two halves follow different rules: an empty text keeps the earlier flag, but a
        // missing rootDepth attribute sets 8 instead of keeping the earlier depth.
        r.insert("LegacyPseudoColorSupport", [](const QDomElement &e, C &v) {
            if (!e.text().isEmpty())
                v.window.LegacyPseudoColorSupport = parseBool(e.text());
            v.window.rootDepth = e.hasAttribute(QStringLiteral("rootDepth"))
                ? readNumber(e.attribute(QStringLiteral("rootDepth")))
                : 8;
        });
        for (auto [tag, field] :
            { std::pair { "XDPI", &WindowValues::XDPI }, { "YDPI", &WindowValues::YDPI },
                { "MultiScreenCount", &WindowValues::MultiScreenCount } })
            r.insert(tag, numberKey(&C::window, field, Empty::Unchanged));
        r.insert("MultiScreenMode",
            enumKey(
                &C::window, &WindowValues::MultiScreenMode, kMultiScreenMode, Empty::Unchanged));
        r.insert("PreferredEngine",
            enumKey(
                &C::window, &WindowValues::PreferredEngine, kPreferredEngine, Empty::Unchanged));
        // Miscellaneous
        for (auto [tag, field] : { std::pair { "NoAutoUpdate", &MiscValues::NoAutoUpdate },
                 { "DisableClipboard", &MiscValues::DisableClipboard },
                 { "EnableFontDebug", &MiscValues::EnableFontDebug } })
            r.insert(tag, boolKey(&C::misc, field, Empty::Unchanged));
        r.insert("RSIDefault", stringKey(&C::misc, &MiscValues::RSIDefault, Empty::Unchanged));
        return r;
    }();
    return readers;
}

// Does nothing when the tag is absent. QDomElement is a handle to a shared node, so the removal
// shows in the document that owns root.
void removeFirstChild(QDomElement &root, const QString &tag)
{
    const QDomElement old = root.firstChildElement(tag);
    if (!old.isNull())
        root.removeChild(old);
}

} // namespace

ConfigMediator::ConfigMediator(
    const QStringList &systemPaths, const QString &userPath, QObject *parent)
    : Mediator(parent)
    , m_systemPaths(systemPaths)
    , m_userPath(userPath)
    , m_watcher(std::make_unique<FileSystemWatcher>())
{
    // The order sets the precedence: built-in values, then the system files, where a later path
    // overrides an earlier one, then the user file. Watching starts only after this first load.
    loadDefaults();
    for (const QString &path : std::as_const(m_systemPaths))
        loadFile(path, 0);
    loadFile(m_userPath, 1);
    watchFiles();
}

// Defined here, where FileSystemWatcher is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
ConfigMediator::~ConfigMediator() = default;

QString ConfigMediator::badCopyPath() const
{
    return m_userPath + QStringLiteral(".bad");
}

void ConfigMediator::loadDefaults()
{
    // Wipes what earlier system copies put into the record. Readers skip absent keys, so without
    // this a key deleted from a system file would keep its old value after a reload.
    m_values[Defaults] = ConfigValues();
}

// The level is also the index of the record that gets filled: 0 is Defaults and 1 is Current.
// Files of level 0 must therefore be loaded before the user file, which starts from a copy of
// Defaults.
void ConfigMediator::loadFile(const QString &path, int level)
{
    QFile file(path);
    const bool isUserPath = QFileInfo(path) == QFileInfo(m_userPath);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing system file is simply skipped. For the user file an empty document with a
        // Configuration root is set up, so that the next save has somewhere to put its keys.
        if (level == 1) {
            m_userDocument = QDomDocument();
            m_userDocument.appendChild(
                m_userDocument.createElement(QStringLiteral("Configuration")));
            m_userCopyUnreadable = false;
            // A user copy that is gone takes its values with it.
            copyDefaults(AllStates);
        }
        return;
    }
    if (isUserPath) {
        // Must come before the parse: keys absent from the user file then show the default value
        // instead of one left over from the previous load. It also means that an unreadable user
        // file leaves Current equal to Defaults.
        copyDefaults(AllStates);
        m_userDocument = QDomDocument();
        m_userCopyUnreadable = !m_userDocument.setContent(&file);
        if (m_userCopyUnreadable) {
            // A failed parse leaves the nodes read so far in the document; none of them
            // may reach a saved file.
            m_userDocument = QDomDocument();
        } else {
            parseDocument(m_userDocument, level);
            // From here on Current and Snapshot agree, so a save without edits finds no changed
            // key.
            copySnapshot();
        }
        return;
    }
    // A system file is parsed into a local document and dropped afterwards; only its values
    // survive. If it is not well-formed, none of it is applied and the earlier defaults stand.
    QDomDocument document;
    if (document.setContent(&file)) {
        parseDocument(document, level);
        copyDefaults(AllStates);
        copySnapshot();
    }
}

// Walks the direct children of the root in document order, so when a tag occurs twice the later
// element is read over the earlier one. A document without a Configuration root changes nothing.
void ConfigMediator::readDocument(const QDomDocument &document, ConfigValues &values)
{
    const QDomElement root = document.firstChildElement(QStringLiteral("Configuration"));
    if (root.isNull())
        return;
    const QHash<QString, KeyReader> &readers = keyReaders();
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const auto reader = readers.constFind(e.tagName());
        // An unknown tag is passed over here but stays in the user document, which is how it gets
        // through a save.
        if (reader != readers.constEnd())
            (*reader)(e, values);
    }
}

void ConfigMediator::parseDocument(const QDomDocument &document, int level)
{
    readDocument(document, m_values[level]);
    if (!document.firstChildElement(QStringLiteral("Configuration")).isNull())
        emit stateChanged(AllStates);
}

// Despite the plain copy, Defaults here means built-in values plus system copies. The mask limits
// the copy to the named groups, so resetting one group leaves edits in the others alone.
void ConfigMediator::copyDefaults(StateTypes groups)
{
    // Both records are set together so that the copied groups show no difference to
    // writeChangedKeys(). Setting Current alone would make the next save write default values into
    // the user file as if they had been chosen.
    for (const int record : { int(Current), int(Snapshot) }) {
        ConfigValues &to = m_values[record];
        const ConfigValues &from = m_values[Defaults];
        if (groups & FontState)
            to.font = from.font;
        if (groups & InputState)
            to.input = from.input;
        if (groups & NetworkState)
            to.network = from.network;
        if (groups & SecurityState)
            to.security = from.security;
        if (groups & StartupState)
            to.startup = from.startup;
        if (groups & WindowState)
            to.window = from.window;
        if (groups & MiscState)
            to.misc = from.misc;
    }
}

void ConfigMediator::copySnapshot()
{
    m_values[Snapshot] = m_values[Current];
}

void ConfigMediator::watchFiles()
{
    // A file that appears, changes or vanishes leads to the same full reload, because any of these
    // can alter which value wins for a key.
    connect(m_watcher.get(), &FileSystemWatcher::fileAdded, this, &ConfigMediator::fileChanged);
    connect(m_watcher.get(), &FileSystemWatcher::fileChanged, this, &ConfigMediator::fileChanged);
    connect(m_watcher.get(), &FileSystemWatcher::fileRemoved, this, &ConfigMediator::fileChanged);
    // Paths are added whether or not loadFile() could open them, so a system or user file created
    // later can still be noticed.
    for (const QString &path : std::as_const(m_systemPaths))
        m_watcher->addPath(path);
    m_watcher->addPath(m_userPath);
}

bool ConfigMediator::isOurFile(const QString &path) const
{
    // Compares QFileInfo objects rather than strings, so two spellings of the same path can match.
    const QFileInfo info(path);
    if (info == QFileInfo(m_userPath))
        return true;
    for (const QString &system : m_systemPaths) {
        if (info == QFileInfo(system))
            return true;
    }
    return false;
}

void ConfigMediator::fileChanged(const QString &path)
{
    if (!isOurFile(path))
        return;
    // One file cannot be reloaded alone, since its values may be hidden by, or hide, those of
    // another. The reload replaces Current too, so edits that have not been saved do not survive
    // it.
    loadDefaults();
    for (const QString &system : std::as_const(m_systemPaths))
        loadFile(system, 0);
    loadFile(m_userPath, 1);
    // Sent once all three records are settled. It also covers a reload in which no document was
    // parsed, such as after the user file was deleted, when parseDocument() has sent nothing.
    emit stateChanged(AllStates);
    emit dataChanged();
}

// Compares with the snapshot, not with the defaults: a value changed back to its default is still
// written, because the old element in the user file would otherwise win on the next load. Keys
// that did not change are not touched, so the user file does not fill up with copies of system
// values. It edits only the document in memory; saveUserDocument() does the writing.
void ConfigMediator::writeChangedKeys(StateTypes groups, const ConfigValues &cur,
    const ConfigValues &snap, const ConfigValues &defaults, QDomElement &root)
{
    // A second handle to the same document, not a copy. New nodes have to be created by the
    // document they are inserted into.
    QDomDocument document = root.ownerDocument();
    auto write = [&](const QString &tag, const QString &text) {
        QDomElement element = textElement(document, tag, text);
        insertElement(root, element);
    };
    auto writeList = [&](const QString &tag, const QString &childTag, const QStringList &list) {
        // An empty list is stored as no element at all, so a later load keeps the list that the
        // defaults supply.
        if (list.isEmpty()) {
            removeFirstChild(root, tag);
            return;
        }
        QDomElement element = document.createElement(tag);
        for (const QString &entry : list)
            element.appendChild(textElement(document, childTag, entry));
        insertElement(root, element);
    };

    if (groups & FontState) {
        const FontValues &c = cur.font, &s = snap.font;
        if (c.FontPath != s.FontPath)
            writeList("FontPath", "FontPathElement", c.FontPath);
        if (c.ReplaceNUL != s.ReplaceNUL)
            write("ReplaceNUL", toString(c.ReplaceNUL));
    }
    if (groups & InputState) {
        const InputValues &c = cur.input, &s = snap.input;
        if (c.ButtonSimulation != s.ButtonSimulation)
            write("ButtonSimulation", kButtonSimulation.write(c.ButtonSimulation));
        if (c.MouseWheel != s.MouseWheel)
            write("MouseWheel", kMouseWheel.write(c.MouseWheel));
        // Flag and names share one element, so a change to any of the four rebuilds it with all of
        // them. With the flag true in all three records, clearing a lone model "pc105" removes the
        // element; if the flag itself had just changed, the element would stay to carry it.
        if (c.enableXKeyboardExtension != s.enableXKeyboardExtension || c.model != s.model
            || c.layout != s.layout || c.variant != s.variant) {
            // The element may go only when a read without it gives the same flag back.
            if (c.model.isEmpty() && c.layout.isEmpty() && c.variant.isEmpty()
                && c.enableXKeyboardExtension == s.enableXKeyboardExtension
                && c.enableXKeyboardExtension == defaults.input.enableXKeyboardExtension) {
                removeFirstChild(root, "Xkb");
            } else {
                QDomElement xkb = document.createElement("Xkb");
                xkb.setAttribute("enableXKeyboardExtension", toString(c.enableXKeyboardExtension));
                for (auto [name, value] : { std::pair { "model", &c.model },
                         { "layout", &c.layout }, { "variant", &c.variant } }) {
                    // An empty name can be left out because the reader gets an empty string for a
                    // missing attribute.
                    if (!value->isEmpty())
                        xkb.setAttribute(name, *value);
                }
                insertElement(root, xkb);
            }
        }
        if (c.KbdFileName != s.KbdFileName)
            write("KbdFileName", c.KbdFileName);
        for (auto [tag, field] : { std::pair { "EmulateNumLock", &InputValues::EmulateNumLock },
                 { "DoNotAllowClientToRemapKeyboard",
                     &InputValues::DoNotAllowClientToRemapKeyboard },
                 { "LeftAltToX", &InputValues::LeftAltToX },
                 { "RightAltToX", &InputValues::RightAltToX } }) {
            if (c.*field != s.*field)
                write(tag, toString(c.*field));
        }
        if (c.WaitForSecondButton != s.WaitForSecondButton)
            write("WaitForSecondButton", QString::number(c.WaitForSecondButton));
        if (c.IMEEnabled != s.IMEEnabled)
            write("IMEEnabled", toString(c.IMEEnabled));
    }
    if (groups & NetworkState) {
        const NetworkValues &c = cur.network, &s = snap.network;
        // Mode and override travel in one element, so both are written when either changes;
        // leaving the override out would clear it on the next load.
        if (c.DisplayAddressMode != s.DisplayAddressMode || c.override != s.override) {
            QDomElement element = textElement(
                document, "DisplayAddressMode", kDisplayAddressMode.write(c.DisplayAddressMode));
            if (!c.override.isEmpty())
                element.setAttribute("override", c.override);
            insertElement(root, element);
        }
        if (c.BaseDisplayNumber != s.BaseDisplayNumber)
            write("BaseDisplayNumber", toString(c.BaseDisplayNumber));
        if (c.SoundEnabled != s.SoundEnabled)
            write("SoundEnabled", toString(c.SoundEnabled));
        if (c.SoundAuthorisationMode != s.SoundAuthorisationMode)
            write(
                "SoundAuthorisationMode", kSoundAuthorisationMode.write(c.SoundAuthorisationMode));
    }
    if (groups & SecurityState) {
        const SecurityValues &c = cur.security, &s = snap.security;
        if (c.XAuthorityPath != s.XAuthorityPath)
            write("XAuthorityPath", c.XAuthorityPath);
        if (c.AllowAllHosts != s.AllowAllHosts)
            write("AllowAllHosts", toString(c.AllowAllHosts));
        if (c.AllowedHosts != s.AllowedHosts)
            writeList("AllowedHosts", "Host", c.AllowedHosts);
        if (c.AllowByPrompt != s.AllowByPrompt)
            write("AllowByPrompt", toString(c.AllowByPrompt));
    }
    if (groups & StartupState) {
        const StartupValues &c = cur.startup, &s = snap.startup;
        // The list is compared and written as a whole. Only path and name are stored; the reader
        // passes true as the third constructor argument whatever the entry held.
        if (c.SessionDirectories != s.SessionDirectories) {
            if (c.SessionDirectories.isEmpty()) {
                removeFirstChild(root, "SessionDirectories");
            } else {
                QDomElement element = document.createElement("SessionDirectories");
                for (const SessionDirectory &directory : c.SessionDirectories) {
                    QDomElement entry = textElement(document, "Directory", directory.path());
                    entry.setAttribute("name", directory.name());
                    element.appendChild(entry);
                }
                insertElement(root, element);
            }
        }
        if (c.DisplayOnStartup != s.DisplayOnStartup)
            write("DisplayOnStartup", toString(c.DisplayOnStartup));
        if (c.LastSessionTerminate != s.LastSessionTerminate)
            write("LastSessionTerminate", toString(c.LastSessionTerminate));
    }
    if (groups & WindowState) {
        const WindowValues &c = cur.window, &s = snap.window;
        // Seven fields share this element. If only width goes from 800 to 1024, the mode, both
        // flags and the other numbers are written again, since the reader would take missing
        // attributes of Single as 0 or the fallback.
        if (c.WindowMode != s.WindowMode || c.panning != s.panning
            || c.disableRemoteWindowManager != s.disableRemoteWindowManager || c.option != s.option
            || c.monitor != s.monitor || c.width != s.width || c.height != s.height) {
            QDomElement mode = document.createElement("WindowMode");
            // The reverse of readWindowMode(): mode 0 marks Single, 1 marks Multiple and 2 marks
            // both. That reader accepts only the exact text "true", so the spelling toString()
            // gives matters here.
            QDomElement multiple = textElement(
                document, "Multiple", toString(c.WindowMode == 1 || c.WindowMode == 2));
            multiple.setAttribute("panning", toString(c.panning));
            multiple.setAttribute(
                "disableRemoteWindowManager", toString(c.disableRemoteWindowManager));
            QDomElement single
                = textElement(document, "Single", toString(c.WindowMode == 0 || c.WindowMode == 2));
            single.setAttribute("option", kOption.write(c.option));
            single.setAttribute("monitor", toString(c.monitor));
            single.setAttribute("width", toString(c.width));
            single.setAttribute("height", toString(c.height));
            insertElement(mode, multiple);
            insertElement(mode, single);
            insertElement(root, mode);
        }
        if (c.SetXresourceDefaults != s.SetXresourceDefaults)
            write("SetXresourceDefaults", toString(c.SetXresourceDefaults));
        if (c.BackingStore != s.BackingStore)
            write("BackingStore", kBackingStore.write(c.BackingStore));
        for (auto [tag, field] :
            { std::pair { "OpenGLSoftwareRendering", &WindowValues::OpenGLSoftwareRendering },
                { "DisableXinerama", &WindowValues::DisableXinerama },
                { "DisableComposite", &WindowValues::DisableComposite },
                { "SplashScreen", &WindowValues::SplashScreen } }) {
            if (c.*field != s.*field)
                write(tag, toString(c.*field));
        }
        // The depth is written even when only the flag changed, because the reader takes a missing
        // rootDepth as 8: a depth of 16 would otherwise be lost.
        if (c.LegacyPseudoColorSupport != s.LegacyPseudoColorSupport
            || c.rootDepth != s.rootDepth) {
            QDomElement element = textElement(
                document, "LegacyPseudoColorSupport", toString(c.LegacyPseudoColorSupport));
            element.setAttribute("rootDepth", toString(c.rootDepth));
            insertElement(root, element);
        }
        for (auto [tag, field] : { std::pair { "PseudoColorOnly", &WindowValues::PseudoColorOnly },
                 { "UseScrollbars", &WindowValues::UseScrollbars },
                 { "RootlessRedirect", &WindowValues::RootlessRedirect } }) {
            if (c.*field != s.*field)
                write(tag, toString(c.*field));
        }
        if (c.XDPI != s.XDPI)
            write("XDPI", toString(c.XDPI));
        if (c.YDPI != s.YDPI)
            write("YDPI", toString(c.YDPI));
        // Separate elements but written as a pair: changing only the count from 1 to 2 also stores
        // the current mode, so the user file holds both.
        if (c.MultiScreenCount != s.MultiScreenCount || c.MultiScreenMode != s.MultiScreenMode) {
            write("MultiScreenCount", toString(c.MultiScreenCount));
            write("MultiScreenMode", kMultiScreenMode.write(c.MultiScreenMode));
        }
        if (c.PreferredEngine != s.PreferredEngine)
            write("PreferredEngine", kPreferredEngine.write(c.PreferredEngine));
    }
    if (groups & MiscState) {
        const MiscValues &c = cur.misc, &s = snap.misc;
        if (c.NoAutoUpdate != s.NoAutoUpdate)
            write("NoAutoUpdate", toString(c.NoAutoUpdate));
        if (c.RSIDefault != s.RSIDefault)
            write("RSIDefault", c.RSIDefault);
        if (c.DisableClipboard != s.DisableClipboard)
            write("DisableClipboard", toString(c.DisableClipboard));
        if (c.EnableFontDebug != s.EnableFontDebug)
            write("EnableFontDebug", toString(c.EnableFontDebug));
    }
}

void ConfigMediator::saveToFile()
{
    saveToFile(AllStates);
}

void ConfigMediator::saveToFile(StateTypes stateType)
{
    // The root is missing after an unreadable user file, because loadFile() then leaves the
    // document empty. A new root lets the changed keys be collected before the old file is moved
    // away.
    QDomElement root = m_userDocument.firstChildElement(QStringLiteral("Configuration"));
    if (root.isNull())
        root = m_userDocument
                   .appendChild(m_userDocument.createElement(QStringLiteral("Configuration")))
                   .toElement();
    writeChangedKeys(stateType, m_values[Current], m_values[Snapshot], m_values[Defaults], root);
    // The snapshot moves only after a successful write. After a failure the differences remain,
    // and the next save tries the same keys again.
    if (saveUserDocument())
        copySnapshot();
}

// Saves the user document; reports a failure, and where an unreadable copy went.
bool ConfigMediator::saveUserDocument()
{
    const QString title = QCoreApplication::applicationName() + tr(" - Saving User Configuration");
    QString movedText;
    if (m_userCopyUnreadable) {
        // The document holds only the changed keys now: writing it over a copy that
        // could not be read would lose everything else the user had in it.
        const QString bad = badCopyPath();
        // QFile::rename() does not overwrite an existing file, so a bad copy from an earlier
        // occasion has to go first. Only the latest one is kept.
        QFile::remove(bad);
        // On failure the flag stays set, so the next save tries the move again before it writes
        // anything to the user path.
        if (!QFile::rename(m_userPath, bad)) {
            TMessageBox::message(false, nullptr, title,
                tr("The user configuration file could not be read, and it could not be moved "
                   "aside to\n\n%1\n\nNothing was saved.")
                    .arg(QDir::toNativeSeparators(bad)),
                3, 0x700);
            return false;
        }
        // Cleared as soon as the move succeeds, even if the write below fails: the user path is
        // then free, and a second move would find nothing to rename.
        m_userCopyUnreadable = false;
        movedText = tr("The user configuration file could not be read; it was moved to\n\n%1")
                        .arg(QDir::toNativeSeparators(bad));
    }
    if (!saveDocument(m_userDocument, m_userPath)) {
        QString text = tr("Failed to create temporary file for writing the user configuration "
                          "file.\n\nPlease check the permissions for\n\n%1")
                           .arg(QDir::toNativeSeparators(QFileInfo(m_userPath).absolutePath()));
        // The move has already happened by now, so even the failure message has to say where the
        // old file went.
        if (!movedText.isEmpty())
            text += QStringLiteral("\n\n") + movedText;
        TMessageBox::message(false, nullptr, title, text, 3, 0x700);
        return false;
    }
    if (!movedText.isEmpty())
        TMessageBox::message(false, nullptr, title, movedText, 2, 0x700);
    return true;
}

// Removes the elements instead of writing default values into them. With no element in the user
// file, the next load takes the value from the defaults, so later changes in a system copy take
// effect.
void ConfigMediator::resetToDefaults(StateTypes stateType)
{
    QDomElement root = m_userDocument.firstChildElement(QStringLiteral("Configuration"));
    if (root.isNull()) {
        // An unreadable user copy: start a new root and reset all the same; the save
        // moves the unreadable copy aside first.
        root = m_userDocument
                   .appendChild(m_userDocument.createElement(QStringLiteral("Configuration")))
                   .toElement();
    }
    // Lists the elements to drop for each group. The names must match those used in keyReaders()
    // and writeChangedKeys(); a misspelt one is silently ignored, because removing an absent child
    // does nothing.
    static const struct {
        StateType group;
        QStringList tags;
    } removed[] = {
        { FontState, { "FontPath", "ReplaceNUL" } },
        { InputState,
            { "ButtonSimulation", "MouseWheel", "Xkb", "EmulateNumLock",
                "DoNotAllowClientToRemapKeyboard", "LeftAltToX", "RightAltToX", "IMEEnabled" } },
        { NetworkState,
            { "BaseDisplayNumber", "DisplayAddressMode", "SoundEnabled",
                "SoundAuthorisationMode" } },
        { SecurityState, { "AllowAllHosts", "AllowByPrompt", "AllowedHosts", "XAuthorityPath" } },
        { StartupState, { "DisplayOnStartup", "LastSessionTerminate" } },
        { WindowState,
            { "SetXresourceDefaults", "BackingStore", "OpenGLSoftwareRendering", "DisableXinerama",
                "DisableComposite", "SplashScreen", "WindowMode", "SpanAllMonitors",
                "LegacyPseudoColorSupport", "PseudoColorOnly", "MultiScreenCount",
                "MultiScreenMode", "PreferredEngine" } },
    };
    for (const auto &entry : removed) {
        if (!(stateType & entry.group))
            continue;
        for (const QString &tag : entry.tags)
            removeFirstChild(root, tag);
    }
    // Must come before the save. If an unsaved edit had rootDepth at 16 and the snapshot at 8,
    // writeChangedKeys() would put back the element just removed. With both records equal to the
    // defaults it adds nothing for these groups, and the save only stores the removals.
    copyDefaults(stateType);
    saveToFile(stateType);
    // Sent even when the save failed, because the values in memory have been reset either way and
    // listeners have to show them.
    emit stateChanged(stateType);
}
