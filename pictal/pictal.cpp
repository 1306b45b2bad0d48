/*
 * Carries one picture from the grab to its destination. startCapture fills m_picture and either
 * shows the dialog or opens a selection view, whose finished signal leads to fullScreenFinished,
 * where the picture is cut to the selection. Print, Copy and Save then work on m_picture at full
 * size, while the label only shows a scaled copy. Success closes the dialog through accept(), an
 * empty selection through reject(), and both emit QDialog::finished.
 */
#include "pictal.h"
#include "ui_pictal.h"

#include "desktopgrab.h"
#include "fullscreenviewrectangle.h"
#include "fullscreenviewwindow.h"

#include "platform/atomicreplace.h"
#include "platform/knownfolders.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>

namespace
{
// Shared by all dialogs of the process and kept until setPrintSetup replaces it.
Pictal::PrintSetup s_printSetup;

// The name that will really be written: ".png" follows any other extension too.
QString pngFileName(const QString &name)
{
    // "shot.PNG" stays as it is, while "shot.jpg" becomes "shot.jpg.png".
    if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return name;
    return name + QLatin1String(".png");
}
} // namespace

Pictal::Pictal(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::PictalClass>())
{
    ui->setupUi(this);
    setWindowTitle(tr("Screen Shot Review - %1").arg(QCoreApplication::applicationName()));
}

Pictal::~Pictal()
{
    // The view is created without a parent, so nothing else deletes it if the dialog goes first;
    // the QPointer is null once it is gone.
    delete m_view;
}

void Pictal::setPrintSetup(PrintSetup setup)
{
    s_printSetup = std::move(setup);
}

void Pictal::setMode(CaptureMode mode)
{
    // Read by startCapture only, so it must be set before that call.
    m_mode = mode;
}

void Pictal::startCapture()
{
    // Before any window of ours is shown, so that none of them is in the picture.
    const QRect desktop = desktopGeometry();
    m_picture = grabDesktop();

    if (m_mode == CaptureMode::FullScreen) {
        // Shown before the preview is made, so that the layout has sized the label the picture is
        // scaled to.
        show();
        updatePreview();
        return;
    }

    FullScreenView *view = nullptr;
    if (m_mode == CaptureMode::Window)
        view = new FullScreenViewWindow(desktop);
    else
        view = new FullScreenViewRectangle(desktop);
    view->setPixmap(m_picture);
    connect(view, &FullScreenView::finished, this, &Pictal::fullScreenFinished);
    m_view = view;
    view->show();
}

void Pictal::fullScreenFinished()
{
    FullScreenView *view = m_view;
    // Ignores a signal that does not come from the current view, such as one arriving after m_view
    // was cleared.
    if (!view || sender() != view)
        return;
    m_view = nullptr;
    const QRect selection = view->selectedRect();
    // This slot runs inside the view's own signal, so deleting it directly would destroy an object
    // whose method is still executing.
    view->deleteLater();

    // A window partly off the desktop gives only the part that was on it.
    const QRect part = selection.isValid() ? selection.intersected(m_picture.rect()) : QRect();
    // Covers Escape, a null picture and a window wholly off the desktop. A window 500 wide at x =
    // -100 keeps its right 400 columns.
    if (part.isEmpty()) {
        reject();
        return;
    }
    show();
    m_picture = m_picture.copy(part);
    // show() may already have previewed the uncut picture through resizeEvent, so the label is set
    // again.
    updatePreview();
}

void Pictal::updatePreview()
{
    if (m_picture.isNull()) {
        ui->lblPictal->clear();
        return;
    }
    ui->lblPictal->setPixmap(
        m_picture.scaled(ui->lblPictal->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void Pictal::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_picture.isNull())
        return;
    const QSize wanted = m_picture.size().scaled(ui->lblPictal->size(), Qt::KeepAspectRatio);
    // A 1920 x 1080 picture in a 640 x 480 label needs 640 x 360. If the label already has that,
    // scaling is skipped, which also stops a new pixmap and the layout from triggering each other.
    if (ui->lblPictal->pixmap().size() == wanted)
        return;
    updatePreview();
}

void Pictal::on_btnClose_clicked()
{
    accept();
}

void Pictal::on_btnPrint_clicked()
{
    // At screen resolution a picture pixel drawn as one printer pixel comes out at about its size
    // on the screen.
    QPrinter printer(QPrinter::ScreenResolution);
    bool accepted = false;
    if (s_printSetup) {
        accepted = s_printSetup(&printer);
    } else {
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(tr("Print screen shot..."));
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return;

    QPainter painter;
    if (!painter.begin(&printer)) {
        reportFailure(tr("The screen shot could not be printed."));
        return;
    }
    painter.drawPixmap(0, 0, m_picture);
    // The job is completed only by end(), so the dialog stays open if that fails.
    if (!painter.end()) {
        reportFailure(tr("The screen shot could not be printed."));
        return;
    }
    accept();
}

void Pictal::on_btnCopyToClip_clicked()
{
    QGuiApplication::clipboard()->setPixmap(m_picture, QClipboard::Clipboard);
    accept();
}

void Pictal::on_btnSaveToFile_clicked()
{
    const QString suggested = documentsPath() + QLatin1Char('/') + tr("untitled")
        + QLatin1Char('.') + QLatin1String("png");
    const QString filter = tr("%1 Files (*.%2);;All Files (*)")
                               .arg(QLatin1String("PNG"), QLatin1String("png"));
    // The dialog would ask about the name typed, not the one written: ask ourselves.
    const QString name = QFileDialog::getSaveFileName(this, tr("Save As"), suggested, filter,
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty())
        return;

    const QString target = pngFileName(name);
    // Tests the name with its extension: typing "shot" asks about an existing "shot.png".
    if (QFileInfo(target).exists()) {
        const auto answer = QMessageBox::question(this, tr("Save As"),
            tr("%1 already exists.\nDo you want to replace it?")
                .arg(QDir::toNativeSeparators(target)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    QString error;
    if (!savePng(target, &error)) {
        reportFailure(tr("The screen shot could not be saved as %1.\n%2")
                          .arg(QDir::toNativeSeparators(target), error));
        return;
    }
    accept();
}

bool Pictal::savePng(const QString &fileName, QString *errorText) const
{
    // Encoded in memory first, so a failed encoding never touches the target file. errorText must
    // not be null.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !m_picture.save(&buffer, "PNG")) {
        *errorText = tr("The picture could not be encoded as PNG.");
        return false;
    }
    return writeFileAtomically(fileName, bytes, errorText);
}

void Pictal::reportFailure(const QString &text)
{
    QMessageBox::warning(this, windowTitle(), text);
}
