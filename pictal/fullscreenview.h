#pragma once

#include <QRect>
#include <QWidget>

#include <memory>

class QPixmap;
namespace Ui
{
class FullScreenViewClass;
}

// The desktop picture shown unscaled over the whole desktop, on which the user picks
// what to keep. It bypasses the window manager so that its client area lies exactly
// on the desktop, and so takes the keyboard itself (focus and grab); Escape ends it
// without a selection. Reports once through finished(); the owner then reads
// selectedRect() and deletes the view. Subclasses decide how the selection is made.
class FullScreenView : public QWidget
{
    Q_OBJECT

public:
    // desktop: the desktop's rectangle in screen coordinates, which the picture covers.
    explicit FullScreenView(const QRect &desktop, QWidget *parent = nullptr);
    ~FullScreenView() override;

    virtual void setPixmap(const QPixmap &pixmap);
    // Inclusive, in picture coordinates; invalid (right < left or bottom < top) while
    // nothing was selected.
    virtual QRect selectedRect() const;

    void setVisible(bool visible) override;

signals:
    void finished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    QRect desktop() const { return m_desktop; }
    void setSelectedRect(const QRect &rect) { m_selection = rect; }
    // Emits finished() the first time only: focus changes may follow the end.
    void finish();

private:
    std::unique_ptr<Ui::FullScreenViewClass> ui;
    QRect m_desktop;
    QRect m_selection; // left 0, top 0, right -1, bottom -1: nothing yet
    bool m_finished = false;
};
