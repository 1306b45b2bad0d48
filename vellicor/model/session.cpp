/*
 * Loads a connection file into a Session and writes it back. load walks the children of the
 * Session root and hands Settings to the reader that a table picks by module word; save brings the
 * DOM up to date from the members, has the table's writer fill Settings, and replaces the file
 * through a temporary one. The settings live in a QVariant whose exact type must agree with the
 * module at save; the typed getters convert it when asked for another type. The DOM is built from
 * the kept bytes only when save or document needs it.
 */
#include "session.h"

#include "commandsessionsettings.h"
#include "rexecsessionsettings.h"
#include "rloginsessionsettings.h"
#include "rshsessionsettings.h"
#include "sessionxml.h"
#include "sshsessionsettings.h"
#include "telnetsessionsettings.h"
#include "tesselsessionsettings.h"
#include "xdmcpsessionsettings.h"

#include "platform/atomicreplace.h"
#include "platform/temporaryfile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <array>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{

template <typename X> bool holds(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<X>();
}

// The cast is unchecked, so holds<X> must be true first. The reference points into the QVariant
// and lasts only while that is left unchanged.
template <typename X> const X &held(const QVariant &value)
{
    return *static_cast<const X *>(value.constData());
}

// False means that Y is not the held type and the next one is to be tried. X itself is ruled out
// at compile time, so no convertFrom for its own type is needed.
template <typename X, typename Y> bool convertIfHeld(X &target, const QVariant &value)
{
    if constexpr (std::is_same_v<X, Y>) {
        return false;
    } else {
        if (!holds<Y>(value))
            return false;
        target.convertFrom(held<Y>(value));
        return true;
    }
}

// The || chain stops at the first type that matches. If none does, as with an empty QVariant,
// target keeps its defaults.
template <typename X> void convertHeld(X &target, const QVariant &value)
{
    (void)(convertIfHeld<X, CommandSessionSettings>(target, value)
        || convertIfHeld<X, RexecSessionSettings>(target, value)
        || convertIfHeld<X, RLoginSessionSettings>(target, value)
        || convertIfHeld<X, RshSessionSettings>(target, value)
        || convertIfHeld<X, SshSessionSettings>(target, value)
        || convertIfHeld<X, TelnetSessionSettings>(target, value)
        || convertIfHeld<X, XdmcpSessionSettings>(target, value)
        || convertIfHeld<X, TesselSessionSettings>(target, value));
}

// The converted value is stored back before the copy is returned, so a second call finds X and
// converts nothing, and save sees the new type.
template <typename X> X typedSettings(QVariant &value)
{
    if (!holds<X>(value)) {
        X converted;
        convertHeld(converted, value);
        value = QVariant::fromValue(converted);
    }
    return value.value<X>();
}

const QString hostTag = QStringLiteral("Host");

// Starts from the defaults of X and sets a field for each child element the table knows; unknown
// tags are skipped. Repeated tags are applied in file order.
template <typename X> QVariant readSettingsOf(const ElementTree::Element &settings)
{
    X value;
    const SettingsFieldTable &table = X::fieldTable();
    if constexpr (std::is_same_v<X, XdmcpSessionSettings>) {
        QStringList hosts = childElementTexts(settings, hostTag);
        // A single empty text stands for an empty list, not for one host without a name.
        if (hosts.size() == 1 && hosts.first().isEmpty())
            hosts.clear();
        value.setHosts(hosts);
    }
    for (ElementTree::Element e = settings.firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        const SettingsField *field = table.find(e.tagName());
        if (!field)
            continue;
        if (field->setText)
            field->setText(value, e.text());
        else if (field->kind == SettingsFieldKind::Pairs)
            field->setValue(value, QVariant::fromValue(readTokenResponsePairs(e)));
    }
    return QVariant::fromValue(value);
}

// Elements that match no field are not touched. QDomElement is a handle, so the caller's document
// changes although the element is passed by value.
template <typename X> bool writeSettingsOf(QDomElement settings, const QVariant &value)
{
    // The held type must be exactly that of the module: with module "ssh" and telnet settings
    // held, nothing is written and save fails.
    if (!holds<X>(value))
        return false;
    const X &current = held<X>(value);
    const X defaults;
    QDomDocument document = settings.ownerDocument();
    const SettingsFieldTable &table = X::fieldTable();
    const bool tessel = table.module == QLatin1String("tessel");

    for (const SettingsField &field : table.fields) {
        if (field.kind == SettingsFieldKind::Hosts) {
            removeChildElements(settings, field.element);
            appendChildElements(settings, field.element, field.value(current).toStringList());
            continue;
        }
        // The X server needs HostOnly even at its default.
        const bool always = tessel && field.element == QLatin1String("HostOnly");
        // A value equal to the default is left out, and an old element is removed so that it
        // cannot bring back the former value at the next load. For rsh, ShutdownSocket true
        // removes the element and false writes one.
        if (!always && field.equals(current, defaults)) {
            removeChildElements(settings, field.element);
            continue;
        }
        if (field.kind == SettingsFieldKind::Pairs) {
            setChildElement(writeTokenResponsePairs(document,
                                field.value(current).template value<TokenResponsePairs>()),
                settings);
        } else {
            setChildElement(
                createTextElement(document, field.element, field.text(current)), settings);
        }
    }
    return true;
}

struct SettingsType {
    const char *module;
    QVariant (*read)(const ElementTree::Element &);
    bool (*write)(QDomElement, const QVariant &);
};

template <typename X> constexpr SettingsType settingsType(const char *module)
{
    return { module, &readSettingsOf<X>, &writeSettingsOf<X> };
}

// In the order the writer compares the module words.
const std::array<SettingsType, 8> settingsTypes {
    settingsType<CommandSessionSettings>("command"),
    settingsType<RexecSessionSettings>("rexec"),
    settingsType<RLoginSessionSettings>("rlogin"),
    settingsType<RshSessionSettings>("rsh"),
    settingsType<SshSessionSettings>("ssh"),
    settingsType<TelnetSessionSettings>("telnet"),
    settingsType<XdmcpSessionSettings>("xdmcp"),
    settingsType<TesselSessionSettings>("tessel"),
};

// The match is exact and case-sensitive. Null for an unknown or empty module, which both callers
// take to mean that there is nothing to do.
const SettingsType *findSettingsType(const QString &module)
{
    for (const SettingsType &type : settingsTypes) {
        if (module == QLatin1String(type.module))
            return &type;
    }
    return nullptr;
}

// An index outside the array takes the fallback: with four texts, 2 gives the third, while 4 or -1
// gives the text at fallback. The fallback itself is not checked.
template <size_t N> QString enumText(const char *const (&texts)[N], int value, int fallback)
{
    return QString::fromLatin1(texts[value >= 0 && value < int(N) ? value : fallback]);
}

template <size_t N> int enumValue(const char *const (&texts)[N], const QString &text, int fallback)
{
    for (size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(texts[i]))
            return int(i);
    }
    return fallback;
}

// In these three arrays each text stands at the index of its enumerator in session.h, so both must
// be reordered together. The texts are also what the files contain.
const char *const newInstanceTexts[] = { "never", "needed", "always", "prompt" };
const char *const windowModeTexts[] = { "single", "multiple", "both", "default" };
const char *const showStatusTexts[] = { "always", "on output", "on likely error", "on error" };

// The whole file at path. QFile costs a scan of a large library a third of its time
// in calls this needs none of; a connection file is small enough to come in one read,
// without asking its size first.
bool readWholeFile(int directory, const char *name, QByteArray *bytes)
{
    const int fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    char chunk[16384];
    QByteArray data;
    for (;;) {
        // A file of 20000 bytes takes two reads, 16384 and 3616; one of exactly 16384 takes a
        // second read that returns 0.
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (data.isNull())
            data = QByteArray(chunk, got);
        else
            data.append(chunk, got);
        // A regular file reads short only at its end.
        if (got < ssize_t(sizeof chunk))
            break;
    }
    *bytes = std::move(data);
    return true;
}

// Namespace of the name-based identities of connections in folders that cannot be
// written; the same file then keeps the same identity across loads.
const QUuid stableUuidNamespace(
    0x6c3f1a52, 0x9d0e, 0x4b8e, 0xa1, 0x47, 0x2f, 0x5d, 0x80, 0xc3, 0x19, 0x6e);

} // namespace

Session::Session()
{
    registerSessionSettingsTypes();
}

Session::~Session() = default;

RefPtr<Session> Session::create()
{
    return RefPtr<Session>(new Session);
}

// This getter and the seven below can change m_settings. Calling sshSettings on a session whose
// module is "telnet" leaves SSH settings held, and save then fails until module and settings match
// again. Edits to the returned copy count only once put back through settings().
CommandSessionSettings Session::commandSettings()
{
    return typedSettings<CommandSessionSettings>(m_settings);
}

RexecSessionSettings Session::rexecSettings()
{
    return typedSettings<RexecSessionSettings>(m_settings);
}

RLoginSessionSettings Session::rloginSettings()
{
    return typedSettings<RLoginSessionSettings>(m_settings);
}

RshSessionSettings Session::rshSettings()
{
    return typedSettings<RshSessionSettings>(m_settings);
}

SshSessionSettings Session::sshSettings()
{
    return typedSettings<SshSessionSettings>(m_settings);
}

TelnetSessionSettings Session::telnetSettings()
{
    return typedSettings<TelnetSessionSettings>(m_settings);
}

XdmcpSessionSettings Session::xdmcpSettings()
{
    return typedSettings<XdmcpSessionSettings>(m_settings);
}

TesselSessionSettings Session::tesselSettings()
{
    return typedSettings<TesselSessionSettings>(m_settings);
}

QString Session::newInstanceToString(int value)
{
    return enumText(newInstanceTexts, value, NewInstanceNever);
}

QString Session::windowModeToString(int value)
{
    return enumText(windowModeTexts, value, WindowModeSingle);
}

QString Session::showStatusToString(int value)
{
    return enumText(showStatusTexts, value, ShowStatusOnLikelyError);
}

Session::NewInstance Session::newInstanceFromString(const QString &text)
{
    return NewInstance(enumValue(newInstanceTexts, text, NewInstanceNever));
}

Session::WindowMode Session::windowModeFromString(const QString &text)
{
    return WindowMode(enumValue(windowModeTexts, text, WindowModeSingle));
}

Session::ShowStatus Session::showStatusFromString(const QString &text)
{
    return ShowStatus(enumValue(showStatusTexts, text, ShowStatusOnLikelyError));
}

bool Session::load(const QString &path)
{
    // The encoded name is a temporary that lives until the call returns, so the pointer stays
    // valid throughout.
    return load(path, AT_FDCWD, QFile::encodeName(path).constData());
}

bool Session::load(const QString &path, int directory, const char *name)
{
    // A failed parse or a foreign root must leave the kept document as it was: a
    // later save would otherwise write into a document that is not ours.
    QByteArray source;
    if (!readWholeFile(directory, name, &source))
        return false;
    // Most files are plain and read without a DOM; the DOM decides all others.
    std::optional<ElementTree> tree = ElementTree::parse(source);
    if (!tree) {
        QDomDocument parsed;
        if (!parsed.setContent(source))
            return false;
        tree = ElementTree::fromElement(parsed.firstChildElement(QStringLiteral("Session")));
    }
    const ElementTree::Element root = tree->documentElement();
    if (root.isNull() || root.tagName() != QLatin1String("Session"))
        return false;
    // From here on the load cannot fail. The old DOM is dropped and m_source stands in for it
    // until ensureDocument parses the bytes; m_loaded keeps the same bytes for readsAs.
    m_document = QDomDocument();
    m_loaded = source;
    m_source = std::move(source);

    m_name.clear();
    m_module.clear();
    // An empty text matches none of the known ones, so these two calls give the fallbacks,
    // NewInstanceNever and WindowModeSingle, for files without the elements.
    m_newInstance = newInstanceFromString(QString());
    m_windowMode = windowModeFromString(QString());
    m_uuid = QUuid();

    for (ElementTree::Element e = root.firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        const QString &tag = e.tagName();
        if (tag == QLatin1String("Module")) {
            m_module = e.text();
            // The word is mapped on reading, so the table finds the ssh type and the next save
            // writes "ssh".
            if (m_module == QLatin1String("halvernssh"))
                m_module = QStringLiteral("ssh");
        } else if (tag == QLatin1String("Name")) {
            m_name = e.text();
        } else if (tag == QLatin1String("NewInstance")) {
            m_newInstance = newInstanceFromString(e.text());
        } else if (tag == QLatin1String("WindowMode")) {
            m_windowMode = windowModeFromString(e.text());
        } else if (tag == QLatin1String("HideOnStart")) {
            m_hideOnStart = ValueText::parseBool(e.text());
        } else if (tag == QLatin1String("ShowStatus")) {
            m_showStatus = showStatusFromString(e.text());
        } else if (tag == QLatin1String("Uuid")) {
            m_uuid = QUuid::fromString(e.attribute(QStringLiteral("value")));
        } else if (tag == QLatin1String("Settings")) {
            // Uses the module read so far, so Module must come before Settings in the file.
            readSettings(e);
        }
    }

    if (m_uuid.isNull()) {
        m_uuid = QUuid::createUuid();
        // save clears m_loaded at once, hence the copy. A failed save does not fail the load.
        const QByteArray loaded = m_loaded;
        if (!save(path)) {
            // Not written back (a read-only folder): a random identity would change at
            // every load and the connection could never be found again by it.
            m_uuid = QUuid::createUuidV5(stableUuidNamespace, QFileInfo(path).canonicalFilePath());
            // The file is as read, and so is what a load of it gives.
            m_loaded = loaded;
        }
    }
    return true;
}

bool Session::readsAs(const Session &other) const
{
    // The members are compared as well as the bytes because the accessors hand out references
    // through which they can be changed. The null test keeps two sessions that were never loaded
    // from counting as equal.
    return !m_loaded.isNull() && m_loaded == other.m_loaded && m_uuid == other.m_uuid
        && m_name == other.m_name && m_module == other.m_module
        && m_newInstance == other.m_newInstance && m_windowMode == other.m_windowMode
        && m_hideOnStart == other.m_hideOnStart && m_showStatus == other.m_showStatus
        && m_settings == other.m_settings;
}

void Session::readSettings(const ElementTree::Element &settings)
{
    // An unknown module leaves m_settings as it was. writeSettings likewise leaves the element
    // alone, so the Settings of such a file pass through a save unchanged.
    if (const SettingsType *type = findSettingsType(m_module))
        m_settings = type->read(settings);
}

bool Session::writeSettings(QDomElement settings)
{
    if (const SettingsType *type = findSettingsType(m_module))
        return type->write(settings, m_settings);
    return true;
}

const QDomDocument &Session::document() const
{
    ensureDocument();
    return m_document;
}

// Const because it only changes the form in which the document is kept. It must run before
// m_document is read or edited, or a loaded session would look like an empty document.
void Session::ensureDocument() const
{
    if (m_source.isEmpty())
        return;
    // The same bytes parsed before, so this cannot fail.
    QDomDocument parsed;
    if (parsed.setContent(m_source))
        m_document = parsed;
    m_source.clear();
}

bool Session::save(const QString &path)
{
    // Whatever happens below, the values need no longer be what the file reads as.
    m_loaded = QByteArray();
    ensureDocument();
    const QFileInfo target(path);
    TemporaryFile file(true);
    // The temporary is made in the target's folder because a rename can replace a file in one step
    // only within one file system.
    if (!file.open(target.absolutePath(), QIODevice::ReadWrite))
        return false;

    QDomElement root = m_document.firstChildElement(QStringLiteral("Session"));
    if (root.isNull()) {
        // Never a second root beside a foreign one.
        if (!m_document.documentElement().isNull())
            m_document = QDomDocument();
        root = m_document.createElement(QStringLiteral("Session"));
        m_document.appendChild(root);
    }

    // The settings were read from the last Settings element; the others go first, so that
    // the kept one takes its place among the sorted children below.
    const QString settingsTag = QStringLiteral("Settings");
    // With one Settings element or none, the start is null and the loop does not run. With three,
    // the second and then the first are removed.
    for (QDomElement e = root.lastChildElement(settingsTag).previousSiblingElement(settingsTag);
         !e.isNull();) {
        const QDomElement previous = e.previousSiblingElement(settingsTag);
        root.removeChild(e);
        e = previous;
    }
    setChildElement(createTextElement(m_document, QStringLiteral("Module"), m_module), root);
    setChildElement(createTextElement(m_document, QStringLiteral("Name"), m_name), root);
    setChildElement(createTextElement(m_document, QStringLiteral("NewInstance"),
                        newInstanceToString(m_newInstance)),
        root);
    setChildElement(createTextElement(
                        m_document, QStringLiteral("WindowMode"), windowModeToString(m_windowMode)),
        root);
    setChildElement(createTextElement(m_document, QStringLiteral("HideOnStart"),
                        ValueText::toString(m_hideOnStart)),
        root);
    setChildElement(createTextElement(
                        m_document, QStringLiteral("ShowStatus"), showStatusToString(m_showStatus)),
        root);
    // A new session gets its identity at its first save and keeps it in m_uuid, even if a later
    // step of the save fails.
    if (m_uuid.isNull())
        m_uuid = QUuid::createUuid();
    QDomElement uuid = m_document.createElement(QStringLiteral("Uuid"));
    uuid.setAttribute(QStringLiteral("value"), m_uuid.toString(QUuid::WithBraces));
    // A second Uuid element would win at the next load and could keep the file
    // being rewritten with a new identity for ever.
    removeChildElements(root, QStringLiteral("Uuid"));
    setChildElement(uuid, root);

    // At most one is left by now, so the first is the one the settings were read from.
    QDomElement settings = root.firstChildElement(QStringLiteral("Settings"));
    if (settings.isNull()) {
        settings = m_document.createElement(QStringLiteral("Settings"));
        setChildElement(settings, root);
    }
    if (!writeSettings(settings))
        return false;

    // Line ends are made by the serialiser: a text-mode device writes no CR here.
    const std::optional<QByteArray> content = serializeDocument(m_document);
    if (!content || file.write(*content) != content->size())
        return false;
    return replaceFile(file, target.absoluteFilePath());
}
