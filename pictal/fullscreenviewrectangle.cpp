#include "fullscreenviewrectangle.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QRubberBand>

#include <algorithm>

namespace
{
// The rectangle with both points as corners, both inclusive. QRect::normalized()
// treats a reversed rectangle as exclusive and loses a row and a column on each side.
QRect spanning(const QPoint &a, const QPoint &b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}
} // namespace

FullScreenViewRectangle::FullScreenViewRectangle(const QRect &desktop, QWidget *parent)
    : FullScreenView(desktop, parent)
{
    setWindowTitle(tr("Copy From Rectangle - %1").arg(QCoreApplication::applicationName()));
    setCursor(Qt::CrossCursor);
}

void FullScreenViewRectangle::mousePressEvent(QMouseEvent *event)
{
    if (!m_band)
        m_band = new QRubberBand(QRubberBand::Rectangle, this);
    if (m_started || event->button() != Qt::LeftButton)
        return;
    m_started = true;
    m_pressPoint = event->position().toPoint();
    m_band->setGeometry(QRect(m_pressPoint, QSize()));
    m_band->show();
}

void FullScreenViewRectangle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_started)
        return;
    m_band->setGeometry(spanning(m_pressPoint, event->position().toPoint()));
}

void FullScreenViewRectangle::mouseReleaseEvent(QMouseEvent *event)
{
    // A release whose press never reached the view (it came before the view was
    // shown) has no start point: it selects nothing.
    if (event->button() != Qt::LeftButton || !m_started || selectedRect().isValid())
        return;
    m_band->hide();
    m_releasePoint = event->position().toPoint();
    setSelectedRect(spanning(m_pressPoint, m_releasePoint));
    setCursor(Qt::ArrowCursor);
    finish();
}

void FullScreenViewRectangle::focusOutEvent(QFocusEvent *)
{
    if (!selectedRect().isValid())
        finish();
}
