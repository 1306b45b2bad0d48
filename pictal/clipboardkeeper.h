#pragma once

#include <QObject>

#include <chrono>

// Ends the program once the review is over. An X11 clipboard is served by the process
// that owns it: after Copy, with no clipboard manager to take the picture over, the
// program stays alive without a window until another program owns the clipboard or
// the time-out passes, so that the picture can still be pasted.
class ClipboardKeeper final : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardKeeper(
        std::chrono::milliseconds timeout = std::chrono::minutes(30), QObject *parent = nullptr);

    // Quits the application now, or once the clipboard is no longer needed.
    void quitWhenReleased();

private:
    std::chrono::milliseconds m_timeout;
};
