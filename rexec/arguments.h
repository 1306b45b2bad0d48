#pragma once

#include <QString>
#include <QStringList>

namespace Halvern
{

class ConnectionOptions;

// Checks the command line (program name removed) and fills the options; throws
// RuntimeError with the text that names the fault. When passwordIndex is given it
// receives the list position of the -pw value (-1 without one), so that the caller
// can erase it from the process's argument vector.
void processArguments(
    QStringList arguments, ConnectionOptions &options, int *passwordIndex = nullptr);

// Sets the protocol from its word, or throws RuntimeError.
void setProto(const QString &word, ConnectionOptions &options);

// The name of the user the process runs as (empty when the system has none).
QString localUserName();

} // namespace Halvern
