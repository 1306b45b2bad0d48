#include "fullscreenviewwindow.h"

#include "capturemode.h"
#include "x11desktop.h"

#include <QCoreApplication>
#include <QMouseEvent>

FullScreenViewWindow::FullScreenViewWindow(const QRect &desktop, QWidget *parent)
    : FullScreenView(desktop, parent)
{
    setWindowTitle(tr("Select A Window - %1").arg(QCoreApplication::applicationName()));
    setCursor(Qt::PointingHandCursor);
}

void FullScreenViewWindow::mouseReleaseEvent(QMouseEvent *event)
{
    const WId self = winId();
    hide();
    // The unmap may not have reached the server yet: the view is skipped by name.
    if (const auto window = topLevelWindowRectAt(event->globalPosition().toPoint(), self))
        setSelectedRect(pictureRectOfWindow(*window, desktop().topLeft()));
    finish();
}
