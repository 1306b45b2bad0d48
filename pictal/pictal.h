#pragma once

#include "capturemode.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>

class FullScreenView;
class QPrinter;
namespace Ui
{
class PictalClass;
}

// The review dialog: takes the desktop picture once, lets a selection view pick the
// part to keep (unless the whole desktop is wanted), previews it and prints, copies
// or saves it. Accepting or rejecting it ends the capture. A failed save or print is
// reported and leaves the dialog open with the picture. GUI thread only.
class Pictal final : public QDialog
{
    Q_OBJECT

public:
    explicit Pictal(QWidget *parent = nullptr);
    ~Pictal() override;

    void setMode(CaptureMode mode);
    // Grabs the desktop, then shows the review dialog (FullScreen) or a selection view.
    void startCapture();
    void updatePreview();

    // The picture that Print, Copy and Save hand on.
    QPixmap picture() const { return m_picture; }

    // Stands in for the print dialog: gets the printer, returns whether to print.
    // Tests point the printer at a PDF file; empty restores the dialog.
    using PrintSetup = std::function<bool(QPrinter *printer)>;
    static void setPrintSetup(PrintSetup setup);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void on_btnClose_clicked();
    void on_btnPrint_clicked();
    void on_btnCopyToClip_clicked();
    void on_btnSaveToFile_clicked();
    void fullScreenFinished();

private:
    [[nodiscard]] bool savePng(const QString &fileName, QString *errorText) const;
    void reportFailure(const QString &text);

    std::unique_ptr<Ui::PictalClass> ui;
    CaptureMode m_mode = CaptureMode::Rectangle;
    QPixmap m_picture;
    QPointer<FullScreenView> m_view;
};
