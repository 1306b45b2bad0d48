#pragma once

#include "fullscreenview.h"

// Selects the top-level window under the pointer when any mouse button is released:
// its outer rectangle, frame included. Nothing is selected when no window is there.
class FullScreenViewWindow final : public FullScreenView
{
    Q_OBJECT

public:
    explicit FullScreenViewWindow(const QRect &desktop, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
