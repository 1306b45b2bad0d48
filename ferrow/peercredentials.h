#pragma once

#include <QtGlobal>

// The user id of the process at the other end of a connected Unix socket, or -1 when the
// kernel cannot tell.
[[nodiscard]] qint64 peerUserId(int socketDescriptor);
