#pragma once

// What the Unix-domain sockets between our own processes on one desktop share.

#include <QByteArray>

#include <cstring>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

// Whether path, with its terminating zero, fits a socket address.
inline bool fitsSocketAddress(const QByteArray &path)
{
    return !path.isEmpty() && size_t(path.size()) < sizeof(sockaddr_un::sun_path);
}

// The address of the socket at path, which must fit.
inline sockaddr_un socketAddress(const QByteArray &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

// Whether the process at the other end of the connected socket fd runs as uid.
inline bool peerHasUid(int fd, uid_t uid)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == uid;
}
