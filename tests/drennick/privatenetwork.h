#pragma once

#include <QString>

// Moves this process into a network namespace of its own with only the loopback
// interface, up: a fixed port such as Drennick's 17001 is then free whatever else runs
// on the machine. Call first thing in main, before any thread starts; the processes
// started later inherit it. Empty on success, else why not (for a QSKIP).
QString enterPrivateNetwork();

// True once some socket listens on the TCP port of this namespace (read from /proc,
// without connecting).
bool tcpPortListening(int port);
