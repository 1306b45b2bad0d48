// Saves files the atomic way for tst_atomicreplace, which kills it mid-save.
//   atomicwriter pause TARGET SIZE CHAR  writes the temporary file, says "written",
//                                        replaces the target on a "replace" line,
//                                        says "replaced", then waits for the end of input
//   atomicwriter loop TARGET SIZE        saves SIZE bytes of A, then of B, and so on,
//                                        saying "saved" after each save
#include "platform/atomicreplace.h"
#include "platform/temporaryfile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{

bool readLine(char *line, int size)
{
    return std::fgets(line, size, stdin) != nullptr;
}

int pause(const QString &target, qsizetype size, char fill)
{
    TemporaryFile file(true);
    if (!file.open(QFileInfo(target).absolutePath(), QIODevice::WriteOnly))
        return 2;
    if (file.write(QByteArray(size, fill)) != size || !file.flush() || ::fsync(file.handle()) != 0)
        return 3;
    std::printf("written %s\n", qPrintable(file.fileName()));
    std::fflush(stdout);
    char line[64];
    if (!readLine(line, sizeof line) || std::strncmp(line, "replace", 7) != 0)
        return 4;
    QString error;
    if (!replaceFile(file, target, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 5;
    }
    std::printf("replaced\n");
    std::fflush(stdout);
    while (readLine(line, sizeof line)) { }
    return 0;
}

int loop(const QString &target, qsizetype size)
{
    const QByteArray contents[2] = { QByteArray(size, 'A'), QByteArray(size, 'B') };
    for (int i = 0; i < 1000000; ++i) {
        QString error;
        if (!writeFileAtomically(target, contents[i % 2], &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("saved\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("pause"))
        return pause(args[2], args[3].toLongLong(), args[4].at(0).toLatin1());
    if (args.size() == 4 && args[1] == QLatin1String("loop"))
        return loop(args[2], args[3].toLongLong());
    std::fprintf(stderr, "usage: atomicwriter pause TARGET SIZE CHAR | loop TARGET SIZE\n");
    return 64;
}
