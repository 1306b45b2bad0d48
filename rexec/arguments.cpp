/*
 * Parses the command line in a fixed order: protocol word, options, host, command. The protocol
 * comes first because it decides which options are accepted, which are required and whether a
 * command must follow. The first fault ends parsing with an exception, so options set before it
 * stay set.
 */
#include "arguments.h"

#include "connectionoptions.h"
#include "runtimeerror.h"

#include <QCoreApplication>

#include <pwd.h>
#include <unistd.h>

namespace Halvern
{

namespace
{

QString message(const char *text)
{
    return QCoreApplication::translate("processArguments", text);
}

} // namespace

void setProto(const QString &word, ConnectionOptions &options)
{
    for (int value = 0; value <= 3; ++value) {
        if (protocolName(value) == word) {
            options.setProtocol(Protocol(value));
            return;
        }
    }
    throw RuntimeError(
        QCoreApplication::translate("setProto", "Invalid protocol option %1").arg(word));
}

void processArguments(QByteArrayList arguments, ConnectionOptions &options, int *passwordIndex)
{
    // Set before the first throw, so the caller also has a defined value after a failure.
    if (passwordIndex)
        *passwordIndex = -1;
    if (arguments.isEmpty())
        throw RuntimeError(message("No protocol given"));

    setProto(QString::fromLocal8Bit(arguments.takeFirst()), options);
    const int protocol = int(options.protocol());
    const QString word = protocolName(protocol);
    const QStringList accepted = validOptions(protocol);
    // List index of the next unread argument. For "rexec -l ann -pw x host" it is 2 at "ann" and 4
    // at "x", so the password index becomes 4.
    int position = 1;

    QStringList seen;
    while (!arguments.isEmpty() && arguments.first().startsWith('-')) {
        const QString option = QString::fromLocal8Bit(arguments.takeFirst());
        ++position;
        if (seen.contains(option))
            throw RuntimeError(message("Already processed argument %1").arg(option));
        if (!accepted.contains(option))
            throw RuntimeError(
                message("Argument %1 is not valid for protocol %2").arg(option, word));
        seen.append(option);
        // The one option without a value; continue skips the second step of position.
        if (option == QLatin1String("-v")) {
            options.setVerbose(true);
            continue;
        }
        if (arguments.isEmpty())
            throw RuntimeError(message("No argument given for %1").arg(option));
        if (option == QLatin1String("-l")) {
            options.setUser(arguments.takeFirst());
        } else {
            options.setPassword(arguments.takeFirst());
            if (passwordIndex)
                *passwordIndex = position;
        }
        ++position;
    }

    // Runs after the loop because the options may come in any order.
    for (const QString &required : requiredOptions(protocol)) {
        if (!seen.contains(required))
            throw RuntimeError(message("Missing argument %1").arg(required));
    }

    if (arguments.isEmpty())
        throw RuntimeError(message("No host given"));
    options.setHost(QString::fromLocal8Bit(arguments.takeFirst()));

    const auto chosen = options.protocol();
    if (chosen == Protocol::Rexec || chosen == Protocol::Rsh) {
        if (arguments.isEmpty())
            throw RuntimeError(message("No command given"));
        // The words are joined with single spaces, so "ls", "-l" becomes "ls -l".
        options.setCommand(arguments.join(' '));
    } else if (!arguments.isEmpty()) {
        throw RuntimeError(message("Command not valid for protocol %1").arg(word));
    }
}

QByteArray localUserName()
{
    // getpwuid_r keeps the lookup thread-safe; the reader thread may be running.
    passwd entry {};
    passwd *result = nullptr;
    char buffer[4096];
    // A return of 0 with a null result means that the user has no entry.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) != 0 || !result)
        return QByteArray();
    // pw_name points into the local buffer, so the name is copied before returning.
    return QByteArray(result->pw_name);
}

} // namespace Halvern
