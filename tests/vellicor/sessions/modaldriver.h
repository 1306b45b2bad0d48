#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on the next modal window once its event loop runs, so that a test can
// answer a dialog that a slot runs with exec(). Gives up after ten seconds.
inline void whenModal(std::function<void(QWidget *)> act, QWidget *notThis = nullptr)
{
    auto *timer = new QTimer;
    auto *ticks = new int(0);
    QPointer<QWidget> skip(notThis);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ticks, act, skip] {
        QWidget *modal = QApplication::activeModalWidget();
        if ((modal && modal != skip) || ++*ticks > 1000) {
            timer->stop();
            timer->deleteLater();
            delete ticks;
            if (modal && modal != skip)
                act(modal);
        }
    });
    timer->start();
}
