/*
 * Quits at once when the clipboard is not ours or a manager runs; otherwise the first of two
 * events, lost ownership or time-out, ends the event loop.
 */
#include "clipboardkeeper.h"

#include "x11desktop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

ClipboardKeeper::ClipboardKeeper(std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_timeout(timeout)
{
}

void ClipboardKeeper::quitWhenReleased()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // A running clipboard manager is handed the picture when the application ends.
    if (!clipboard->ownsClipboard() || clipboardManagerRunning()) {
        QCoreApplication::quit();
        return;
    }
    // The signal also reports the mouse selection and our own changes, so both mode and ownership
    // are tested.
    connect(clipboard, &QClipboard::changed, this, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    QTimer::singleShot(m_timeout, this, [] { QCoreApplication::quit(); });
}
