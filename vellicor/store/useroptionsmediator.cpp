/*
 * Keeps a user's options in memory and mirrors them in an XML file. m_kind picks one of two sets
 * of elements for reading and writing, each with its own members. Construction reads the file,
 * then connects saving at quit and the watcher; a reported change of the file runs through
 * fileChanged and reloadFromFile and ends in dataChanged. Reading overwrites just what the file
 * names, while saving builds the document from the members alone, so other elements of the old
 * file are not carried over.
 */
#include "useroptionsmediator.h"

#include "domtext.h"
#include "tmessagebox.h"

#include "common/argumentexception.h"
#include "vellicor/model/filesystemwatcher.h"
#include "vellicor/model/valuetext.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

using ValueText::parseBool;
using ValueText::toString;

namespace
{

// Only Qt::Checked (2) becomes "true"; a partially checked 1 is written as "false" and reads back
// as 0.
QString checkStateText(int state)
{
    return state == Qt::Checked ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

UserOptionsMediator::UserOptionsMediator(const QString &path, QObject *parent)
    : UserOptionsMediator(path, ApplicationKind, parent)
{
}

UserOptionsMediator::UserOptionsMediator(const QString &path, Kind kind, QObject *parent)
    : Mediator(parent)
    , m_kind(kind)
    , m_path(path)
    , m_watcher(std::make_unique<FileSystemWatcher>())
{
    // Read directly, so the values are there when the constructor returns, without waiting for a
    // report from the watcher.
    readFile();
    emit dataChanged();
    // Without an application object nothing triggers the save at quit, and the destructor does not
    // write the file either.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UserOptionsMediator::saveAtQuit);
    connect(
        m_watcher.get(), &FileSystemWatcher::fileAdded, this, &UserOptionsMediator::fileChanged);
    connect(
        m_watcher.get(), &FileSystemWatcher::fileChanged, this, &UserOptionsMediator::fileChanged);
    // A removed file takes the same way: the reload then finds no root and leaves the values in
    // memory alone.
    connect(
        m_watcher.get(), &FileSystemWatcher::fileRemoved, this, &UserOptionsMediator::fileChanged);
    m_watcher->addPath(m_path);
}

UserOptionsMediator::~UserOptionsMediator() = default;

// Paths are compared as exact strings, so case and separators must match those given to
// addExpandedPath.
bool UserOptionsMediator::isExpandedPath(QString path) const
{
    return m_expandedSessionPaths.contains(path);
}

void UserOptionsMediator::addExpandedPath(QString path)
{
    m_expandedSessionPaths.insert(path);
}

// The reference points into m_windowStates, so writing through it changes the stored rectangle. An
// unknown name throws instead of adding an empty entry as operator[] would;
// GeometrySaver::restoreGeometry relies on that.
QRect &UserOptionsMediator::windowState(const QString &name)
{
    const auto it = m_windowStates.find(name);
    if (it == m_windowStates.end())
        throw ArgumentException("name", "The given argument is invalid");
    return it.value();
}

void UserOptionsMediator::setWindowState(const QString &name, const QRect &rect)
{
    m_windowStates.insert(name, rect);
}

// Writes x, y, width and height. QRect's right() is left + width - 1, hence the + 1: for x 10 and
// width 300 it is 309, and 309 - 10 + 1 gives 300 again.
QString UserOptionsMediator::rectToString(const QRect &rect)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(rect.left())
        .arg(rect.top())
        .arg(rect.right() - rect.left() + 1)
        .arg(rect.bottom() - rect.top() + 1);
}

// Reverses rectToString. Text of another form, such as one with a negative width, gives a null
// QRect, which touches no desktop, so GeometrySaver then leaves the window where it is.
QRect UserOptionsMediator::rectFromString(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(-?\\d+),(-?\\d+),(\\d+),(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return QRect();
    bool ok[4];
    const int x = match.captured(1).toInt(&ok[0]);
    const int y = match.captured(2).toInt(&ok[1]);
    const int width = match.captured(3).toInt(&ok[2]);
    const int height = match.captured(4).toInt(&ok[3]);
    // Digits beyond an int are no rectangle either.
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
        return QRect();
    return QRect(x, y, width, height);
}

// Values found in the file replace those in memory, including changes not saved yet. dataChanged
// is emitted even if the file could not be read.
void UserOptionsMediator::reloadFromFile()
{
    readFile();
    emit dataChanged();
}

void UserOptionsMediator::readFile()
{
    if (m_kind == ApplicationKind)
        readApplicationOptions();
    else if (m_kind == ServerKind)
        readServerOptions();
}

// Returns a null element if the file cannot be opened, is not well-formed XML or has another root;
// both readers then keep all their values. The document belongs to the caller, so that the tree
// lives as long as the reader walks it.
static QDomElement readRoot(const QString &path, QDomDocument &document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return QDomElement();
    return document.firstChildElement(QStringLiteral("UserOptions"));
}

// Elements may come in any order, unknown tags are skipped, and an option without an element keeps
// its value.
void UserOptionsMediator::readApplicationOptions()
{
    QDomDocument document;
    const QDomElement root = readRoot(m_path, document);
    if (root.isNull())
        return;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("ExpandedSessionPaths")) {
            // The list in the file replaces the whole set, whereas window states are merged by
            // name: a window missing from the file keeps its rectangle.
            m_expandedSessionPaths.clear();
            for (QDomElement p = e.firstChildElement(QStringLiteral("Path")); !p.isNull();
                 p = p.nextSiblingElement(QStringLiteral("Path"))) {
                if (!p.text().isEmpty())
                    m_expandedSessionPaths.insert(p.text());
            }
        } else if (tag == QLatin1String("WindowStates")) {
            for (QDomElement s = e.firstChildElement(QStringLiteral("State")); !s.isNull();
                 s = s.nextSiblingElement(QStringLiteral("State"))) {
                // text() gathers the text of nested elements, so it yields the rectangle that
                // writeApplicationOptions puts into the Geometry child. Unreadable text stores a
                // null rectangle over an older one.
                setWindowState(s.attribute(QStringLiteral("name")), rectFromString(s.text()));
            }
        } else if (tag == QLatin1String("CreateAutostart")) {
            if (!e.text().isEmpty())
                m_createAutostart = parseBool(e.text());
        } else if (tag == QLatin1String("DontShowTesselWarningDlg")) {
            if (!e.text().isEmpty())
                m_dontShowTesselWarningDlg = parseBool(e.text());
        }
    }
}

void UserOptionsMediator::readServerOptions()
{
    QDomDocument document;
    const QDomElement root = readRoot(m_path, document);
    if (root.isNull())
        return;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        const QString text = e.text();
        // Points at the member that the tag stands for, so that the three check states share one
        // conversion.
        int *checkState = nullptr;
        if (tag == QLatin1String("KeyboardRemapAbortedDontShowAgain"))
            checkState = &m_keyboardRemapAbortedDontShowAgain;
        else if (tag == QLatin1String("SessionSavePassword"))
            checkState = &m_sessionSavePassword;
        else if (tag == QLatin1String("SessionStatusCloseOnComplete"))
            checkState = &m_sessionStatusCloseOnComplete;
        if (checkState) {
            // Only the exact text "true" checks the box; "True" or "1" clears it, and an empty
            // element changes nothing.
            if (!text.isEmpty())
                *checkState = text == QLatin1String("true") ? Qt::Checked : Qt::Unchecked;
        } else if (tag == QLatin1String("LastUpdate")) {
            const QDateTime value = QDateTime::fromString(text, Qt::ISODate);
            // Empty or malformed text gives an invalid date, so the earlier value stays.
            if (value.isValid())
                m_lastUpdate = value;
        } else if (tag == QLatin1String("DontShowQuickConnect")) {
            m_dontShowQuickConnect = parseBool(text);
        }
    }
}

bool UserOptionsMediator::writeApplicationOptions()
{
    QDomDocument document;
    QDomNode root = document.appendChild(document.createElement(QStringLiteral("UserOptions")));

    QDomElement expanded = document.createElement(QStringLiteral("ExpandedSessionPaths"));
    QStringList paths(m_expandedSessionPaths.cbegin(), m_expandedSessionPaths.cend());
    paths.sort(); // a stable file for a set without an order of its own
    for (const QString &path : std::as_const(paths))
        expanded.appendChild(textElement(document, QStringLiteral("Path"), path));

    QDomElement states = document.createElement(QStringLiteral("WindowStates"));
    // QMap iterates in key order, so the states need no sorting of their own.
    for (auto it = m_windowStates.cbegin(); it != m_windowStates.cend(); ++it) {
        QDomElement state = document.createElement(QStringLiteral("State"));
        state.setAttribute(QStringLiteral("name"), it.key());
        state.appendChild(
            textElement(document, QStringLiteral("Geometry"), rectToString(it.value())));
        states.appendChild(state);
    }

    QDomElement autostart
        = textElement(document, QStringLiteral("CreateAutostart"), toString(m_createAutostart));
    QDomElement warning = textElement(
        document, QStringLiteral("DontShowTesselWarningDlg"), toString(m_dontShowTesselWarningDlg));
    // The order of this list does not matter, as insertElement sorts by tag: CreateAutostart comes
    // first, WindowStates last. With no expanded path or no window state, that element is empty
    // and is left out.
    for (QDomElement *element : { &expanded, &states, &autostart, &warning })
        insertElement(root, *element);
    return saveDocument(document, m_path);
}

bool UserOptionsMediator::writeServerOptions()
{
    QDomDocument document;
    QDomNode root = document.appendChild(document.createElement(QStringLiteral("UserOptions")));
    // A null m_lastUpdate is written as an empty LastUpdate element, which readServerOptions
    // passes over.
    QDomElement elements[] = {
        textElement(document, QStringLiteral("KeyboardRemapAbortedDontShowAgain"),
            checkStateText(m_keyboardRemapAbortedDontShowAgain)),
        textElement(
            document, QStringLiteral("SessionSavePassword"), checkStateText(m_sessionSavePassword)),
        textElement(document, QStringLiteral("SessionStatusCloseOnComplete"),
            checkStateText(m_sessionStatusCloseOnComplete)),
        textElement(document, QStringLiteral("LastUpdate"),
            m_lastUpdate.isNull() ? QString() : m_lastUpdate.toString(Qt::ISODate)),
        textElement(
            document, QStringLiteral("DontShowQuickConnect"), toString(m_dontShowQuickConnect)),
    };
    for (QDomElement &element : elements)
        insertElement(root, element);
    return saveDocument(document, m_path);
}

// Failure is reported to the user here and not to the caller, since the slot returns nothing.
void UserOptionsMediator::saveToFile()
{
    bool saved = true;
    if (m_kind == ApplicationKind)
        saved = writeApplicationOptions();
    else if (m_kind == ServerKind)
        saved = writeServerOptions();
    if (saved)
        return;
    const QString text = m_kind == ApplicationKind
        ? tr("Failed to create temporary file for writing the user options file.\n\n"
             "Please check the permissions for\n\n%1")
              .arg(QDir::toNativeSeparators(QFileInfo(m_path).absolutePath()))
        : tr("Failed to create temporary file for user options.");
    // While quitting a box that does not wait would vanish unseen with the program.
    const bool quitting = QCoreApplication::closingDown() || m_quitting;
    if (quitting)
        std::fprintf(stderr, "%s\n", qPrintable(text));
    // Modal only while quitting: the call then waits for the answer, otherwise it returns at once.
    // 3 is the critical icon, and 0x700 makes OK the default and the escape button, so the result
    // needs no look.
    TMessageBox::message(quitting, nullptr,
        QCoreApplication::applicationName() + tr(" - Saving User Options"), text, 3, 0x700);
}

// closingDown() is still false during aboutToQuit, so the flag tells saveToFile that the program
// is ending. It stays set while a modal box waits.
void UserOptionsMediator::saveAtQuit()
{
    m_quitting = true;
    saveToFile();
    m_quitting = false;
}

// QFileInfo compares locations, not strings, so a relative and an absolute path to the same file
// match; reports about other files are ignored.
void UserOptionsMediator::fileChanged(const QString &path)
{
    if (QFileInfo(path) == QFileInfo(m_path))
        reloadFromFile();
}
