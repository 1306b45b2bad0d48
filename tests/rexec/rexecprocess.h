#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs the rexec program of the build and collects what it wrote.
struct RexecRun {
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool finished = false;
};

struct RexecOptions {
    QByteArray input;
    bool closeInput = true; // end of input right after the input was written
    QByteArray waitFor; // write the input only once the output shows this
    QString user; // run as this user (runuser) when not empty
    int timeoutMs = 60000;
};

RexecRun runRexec(const QStringList &arguments, const RexecOptions &options = {});

QString rexecProgram();

// Moves this process (and the children it starts from now on) into a network
// namespace of its own with loopback up; false with the reason where the machine can't.
bool enterPrivateNetwork(QString *why);
