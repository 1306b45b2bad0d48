// Captures the whole desktop and saves it through the review dialog's Save button
// under the name given, answering the dialogs itself; prints the warning shown, if
// any, and whether the review dialog is still open. Tests run it as another user.
#include "pictal/pictal.h"
#include "tests/pictal/pictalfixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane 2012"));
    if (argc != 2)
        return 2;
    const QString target = QString::fromLocal8Bit(argv[1]);

    Pictal dialog;
    dialog.setMode(CaptureMode::FullScreen);
    dialog.startCapture();
    if (dialog.picture().isNull())
        return 3;

    QString message;
    ModalAnswerer answerer;
    answerer.expect([&](QWidget *modal) {
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            PictalFixture::enterFileName(files, target);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        }
    });
    answerer.expect([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            message = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    dialog.findChild<QPushButton *>(QStringLiteral("btnSaveToFile"))->click();
    std::printf("message: %s\nopen: %d\nanswered: %d\n", qPrintable(message),
                int(dialog.isVisible()), int(answerer.allAnswered()));
    return 0;
}
