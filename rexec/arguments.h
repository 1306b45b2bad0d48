#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace Halvern
{

class ConnectionOptions;

// Checks the command line (program name removed) and fills the options; throws
// RuntimeError with the text that names the fault. The arguments are the bytes the
// process received: user, password and command go to the peer unchanged, whatever
// their encoding. When passwordIndex is given it receives the list position of the
// -pw value (-1 without one), so that the caller can erase it from the process's
// argument vector.
void processArguments(
    QByteArrayList arguments, ConnectionOptions &options, int *passwordIndex = nullptr);

// Sets the protocol from its word, or throws RuntimeError.
void setProto(const QString &word, ConnectionOptions &options);

// The name of the user the process runs as, as the system stores it (empty when the
// system has none).
QByteArray localUserName();

} // namespace Halvern
