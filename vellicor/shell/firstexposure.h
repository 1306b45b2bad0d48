#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWindow>

#include <functional>

// Runs action once the window is on screen with its first frame drawn: in the turn of
// the event loop after the first expose event that found it exposed (the window paints
// while that event is handled). Start-up measurements wait for this moment.
inline void whenFirstExposed(QWindow *window, std::function<void()> action)
{
    class Watch final : public QObject
    {
    public:
        Watch(QWindow *window, std::function<void()> action)
            : QObject(window)
            , m_action(std::move(action))
        {
            window->installEventFilter(this);
        }

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *window = static_cast<QWindow *>(watched);
            if (event->type() == QEvent::Expose && window->isExposed()) {
                window->removeEventFilter(this);
                QTimer::singleShot(0, window, std::move(m_action));
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> m_action;
    };
    new Watch(window, std::move(action));
}
