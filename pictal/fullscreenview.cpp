#include "fullscreenview.h"
#include "ui_fullscreenview.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QWindow>

namespace
{
Q_LOGGING_CATEGORY(lcView, "corvane.pictal.view")
}

FullScreenView::FullScreenView(const QRect &desktop, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    , ui(std::make_unique<Ui::FullScreenViewClass>())
    , m_desktop(desktop)
{
    ui->setupUi(this);
    // Without a frame the client area starts where the window does: the picture's
    // top-left pixel lies on the desktop's top-left corner.
    setGeometry(desktop);
}

FullScreenView::~FullScreenView() = default;

void FullScreenView::setPixmap(const QPixmap &pixmap)
{
    ui->lblImage->setPixmap(pixmap);
}

QRect FullScreenView::selectedRect() const
{
    return m_selection;
}

void FullScreenView::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    QWindow *window = windowHandle();
    if (!window)
        return;
    if (visible) {
        // No window manager gives the focus to a window that bypasses it. The map
        // request goes out before the grab, so the window is viewable for it.
        activateWindow();
        setFocus(Qt::ActiveWindowFocusReason);
        if (!window->setKeyboardGrabEnabled(true))
            qCWarning(lcView, "Cannot grab the keyboard: Escape may not reach the view");
    } else {
        window->setKeyboardGrabEnabled(false);
    }
}

void FullScreenView::mousePressEvent(QMouseEvent *) { }

void FullScreenView::mouseReleaseEvent(QMouseEvent *) { }

void FullScreenView::mouseMoveEvent(QMouseEvent *) { }

void FullScreenView::focusOutEvent(QFocusEvent *) { }

void FullScreenView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !m_selection.isValid()) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenView::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}
