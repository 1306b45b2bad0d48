#pragma once

#include "fullscreenview.h"

#include <QPoint>

class QRubberBand;

// Selects a rectangle dragged with the left button, both corners inclusive. Other
// buttons do nothing; losing the focus before a rectangle was made ends the view
// without a selection.
class FullScreenViewRectangle final : public FullScreenView
{
    Q_OBJECT

public:
    explicit FullScreenViewRectangle(const QRect &desktop, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPoint m_pressPoint;
    QPoint m_releasePoint;
    bool m_started = false;
    QRubberBand *m_band = nullptr; // child; none until the first press
};
