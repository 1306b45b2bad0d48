#include "prompthandlers.h"

#include <QApplication>
#include <QStringList>

#include <sys/prctl.h>

int main(int argc, char **argv)
{
    // Answers are secrets and there is no crash reporter: no core files.
    prctl(PR_SET_DUMPABLE, 0);

    // The prompt is taken before the application object sees the command line, which
    // would otherwise take a prompt such as "-reverse" for an option of its own.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    int applicationArgc = argc > 0 ? 1 : 0;
    QApplication application(applicationArgc, argv);
    QApplication::setOrganizationName(QStringLiteral("Halvern"));
    QApplication::setOrganizationDomain(QStringLiteral("halvern.example"));
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    return Halvern::quilletMain(arguments);
}
