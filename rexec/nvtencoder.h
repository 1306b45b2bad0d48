#pragma once

#include <QByteArray>

// Turns local text bytes into telnet network-virtual-terminal data (RFC 854): a bare
// LF becomes CR LF, CR LF stays, a bare CR becomes CR NUL, a data byte 255 is doubled.
// A CR at the end of one block is settled by the first byte of the next, so the
// encoder keeps that one bit of state; finish() settles it before a command or the end.
class NvtEncoder final
{
public:
    QByteArray encode(const QByteArray &bytes);
    QByteArray finish();

private:
    bool m_carriageReturn = false;
};
