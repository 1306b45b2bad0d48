#include "geometrysaver.h"

#include "useroptionsmediator.h"

#include "common/argumentexception.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace
{

// Every screen together: a rectangle on a screen that is gone touches none of them.
QRect desktopRect()
{
    QRect rect;
    for (const QScreen *screen : QGuiApplication::screens())
        rect = rect.united(screen->geometry());
    return rect;
}

} // namespace

GeometrySaver::GeometrySaver(UserOptionsMediator *options, const QString &name, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_name(name)
{
}

bool GeometrySaver::eventFilter(QObject *watched, QEvent *event)
{
    // Only widgets have a geometry to keep; anything else passes untouched.
    if (auto *widget = qobject_cast<QWidget *>(watched)) {
        if (event->type() == QEvent::Show)
            restoreGeometry(widget);
        else if (event->type() == QEvent::Hide)
            storeGeometry(widget);
    }
    return QObject::eventFilter(watched, event);
}

void GeometrySaver::restoreGeometry(QWidget *widget)
{
    if (!m_options)
        return;
    QRect stored;
    try {
        stored = m_options->windowState(m_name);
    } catch (const ArgumentException &) {
        return; // nothing stored under this name yet
    }
    if (desktopRect().intersects(stored))
        widget->setGeometry(stored);
}

void GeometrySaver::storeGeometry(QWidget *widget)
{
    if (m_options)
        m_options->setWindowState(m_name, widget->geometry());
}
