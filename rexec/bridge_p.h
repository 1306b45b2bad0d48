#pragma once

#include <QAbstractSocket>

namespace Halvern
{

// The end of a connection, by the peer or of unknown cause, is its normal end,
// not something to tell the user.
inline bool isReportedError(QAbstractSocket::SocketError error)
{
    return error != QAbstractSocket::UnknownSocketError
        && error != QAbstractSocket::RemoteHostClosedError;
}

} // namespace Halvern
