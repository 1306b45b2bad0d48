#pragma once

namespace Halvern
{

class ConnectionOptions;

// Open the connection, join it to the standard streams and run the event loop until
// it ends; return the loop's result (0), or 1 when a telnet connection cannot be made.
// The start-up of rexec, rsh and rlogin throws RuntimeError on failure.
int runSocketSession(ConnectionOptions &options);
int runTelnetSession(ConnectionOptions &options);

// The whole program behind main(): arguments, session, failure line and exit code.
// Erases a -pw value from argv once it has been read.
int rexecMain(int argc, char **argv);

} // namespace Halvern
