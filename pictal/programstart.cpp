/*
 * Sets up the application, refuses sessions where X11 cannot show the desktop, then starts the
 * capture and enters the event loop. The dialog's finished signal goes to the ClipboardKeeper,
 * which alone decides when the loop ends.
 */
#include "programstart.h"

#include "clipboardkeeper.h"
#include "desktopgrab.h"
#include "pictal.h"

#include "common/applicationpaths.h"
#include "common/language.h"
#include "common/productconstants.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>

namespace
{
QIcon windowIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64})
        icon.addFile(QStringLiteral(":/images/Resources/Corvane-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}
} // namespace

int runPictal(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QLatin1String(ProductConstants::ProductNameWithYear));
    // The review dialog's end decides, after Copy possibly much later.
    app.setQuitOnLastWindowClosed(false);

    // A failed load is ignored: the texts then appear untranslated.
    QTranslator translator;
    (void)translator.load(
        applicationFilePath(QStringLiteral("translations/Corvane_%1.qm")).arg(translationLocaleName()));
    // Installed, like the application name, before the dialog is built, because its constructor
    // already uses both for the title.
    app.installTranslator(&translator);
    app.setWindowIcon(windowIcon());

    // Needs the QApplication, whose platform name it reads.
    if (!isX11Session()) {
        const QString text = QCoreApplication::translate("Pictal",
            "Pictal captures the screen through X11 and cannot run in this session. "
            "Start it in an X11 session (not under Wayland).");
        std::fprintf(stderr, "%s\n", qPrintable(text));
        QMessageBox::critical(nullptr, app.applicationName(), text);
        return 1;
    }

    // Declared after app, so it is destroyed before it, as widgets require.
    Pictal dialog;
    dialog.setMode(captureModeFromArguments(app.arguments()));
    ClipboardKeeper keeper;
    QObject::connect(&dialog, &QDialog::finished, &keeper, &ClipboardKeeper::quitWhenReleased);
    dialog.startCapture();
    return app.exec();
}
