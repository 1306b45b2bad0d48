/*
 * Sets up the Qt application, its translation and icon, then gives ThePeople the two command-line
 * arguments, shows the first dialog and runs the event loop. With fewer than two arguments it
 * returns before any window is made.
 */
#include "mendrel/mendrelmain.h"

#include "common/applicationpaths.h"
#include "common/language.h"
#include "common/productconstants.h"
#include "mendrel/initialdialog.h"
#include "mendrel/thepeople.h"

#include <QApplication>
#include <QIcon>
#include <QTranslator>

namespace
{

QIcon windowIcon()
{
    QIcon icon;
    for (int size : { 16, 32, 64 })
        icon.addFile(
            QStringLiteral(":/images/Resources/Corvane-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int runMendrel(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Must come before ThePeople is made, because the windows put this name in their titles when
    // constructed.
    QCoreApplication::setApplicationName(QLatin1String(ProductConstants::ProductNameWithYear));

    QTranslator translator;
    // A missing translation is no error: the texts then stay as written in the source.
    if (translator.load(applicationFilePath(
            QStringLiteral("translations/Corvane_%1.qm").arg(translationLocaleName()))))
        QCoreApplication::installTranslator(&translator);

    QApplication::setWindowIcon(windowIcon());

    // The crash filter starts us with the crashed program's name as argv[0].
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return -1;

    // Made after the application and translator, since its constructor creates widgets with
    // translated texts; it is also destroyed before them.
    ThePeople people;
    people.setApplication(arguments.at(0));
    people.setDumpFile(arguments.at(1));
    people.initialDialog()->show();
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
