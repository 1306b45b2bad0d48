/*
 * Asks the kernel for the peer's credentials through SO_PEERCRED, and treats an answer of
 * unexpected size as a failure.
 */
#include "peercredentials.h"

#include <sys/socket.h>

qint64 peerUserId(int socketDescriptor)
{
    struct ucred credentials {
    };
    socklen_t size = sizeof credentials;
    if (socketDescriptor < 0
        || ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return -1;
    return qint64(credentials.uid);
}
