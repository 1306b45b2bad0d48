// A recording relay between X clients and an X server, for the codec benchmarks: it listens
// as display LISTEN, connects each client to display TARGET (both local sockets) and logs
// every read of every connection as a record {direction, length, bytes}, connection n in
// TRACE.n. Direction 0 is client to server, 1 server to client. Runs until killed.
//
//   bench_ferrow_tap LISTEN TARGET TRACE
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// Pairs each accepted client socket with its own server socket and moves bytes between them in one
// single-threaded poll loop. main rebuilds the poll set from the connection map on every pass,
// accepts at most one client, then goes through the ready descriptors: a chunk is read, forwarded
// with writeAll and only then logged with record. A Connection enters the map only once both
// sockets are connected, and end of file or an error on either side ends both.
struct Connection {
    int client = -1;
    int server = -1;
    FILE *trace = nullptr;
};

// Set from the signal handlers, hence a type that a handler may write and the loop rereads.
volatile sig_atomic_t stopping = 0;

sockaddr_un displayAddress(const std::string &display)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", display.c_str());
    return address;
}

// The length goes out low byte first whatever the host's byte order: 300 bytes from a client give
// the header 0, 44, 1, 0, 0. The flush after each record keeps the trace current while the
// connection is still open.
void record(FILE *trace, uint8_t direction, const uint8_t *bytes, uint32_t length)
{
    const uint8_t header[5] = { direction, uint8_t(length), uint8_t(length >> 8),
        uint8_t(length >> 16), uint8_t(length >> 24) };
    std::fwrite(header, 1, 5, trace);
    std::fwrite(bytes, 1, length, trace);
    std::fflush(trace);
}

// A socket may take only part of a chunk, so this repeats from where the last write stopped; false
// means the peer can't be written to.
bool writeAll(int fd, const uint8_t *bytes, size_t length)
{
    while (length) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LISTEN TARGET TRACE\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::signal(SIGINT, [](int) { stopping = 1; });
    // Writing to a closed peer then fails with an error that ends one connection, instead of
    // killing the whole relay.
    std::signal(SIGPIPE, SIG_IGN);
    const sockaddr_un listenAddress = displayAddress(argv[1]);
    const sockaddr_un targetAddress = displayAddress(argv[2]);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::unlink(listenAddress.sun_path);
    if (listener < 0
        || ::bind(
            listener, reinterpret_cast<const sockaddr *>(&listenAddress), sizeof listenAddress)
        || ::listen(listener, 8)) {
        std::perror("listen");
        return 1;
    }
    std::map<int, Connection> connections;
    int serial = 0;
    // Caps one read, and so one record, at 1 MiB; longer bursts become several records.
    std::vector<uint8_t> buffer(1 << 20);
    while (!stopping) {
        std::vector<pollfd> fds { { listener, POLLIN, 0 } };
        for (auto &[id, c] : connections) {
            fds.push_back({ c.client, POLLIN, 0 });
            fds.push_back({ c.server, POLLIN, 0 });
        }
        // A signal interrupts the wait and leads back to the stopping test; the timeout covers one
        // that lands just before poll.
        if (::poll(fds.data(), fds.size(), 500) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            Connection c;
            c.client = ::accept(listener, nullptr, nullptr);
            c.server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (c.client >= 0 && c.server >= 0
                && ::connect(c.server, reinterpret_cast<const sockaddr *>(&targetAddress),
                       sizeof targetAddress)
                    == 0) {
                const std::string name = std::string(argv[3]) + "." + std::to_string(serial);
                c.trace = std::fopen(name.c_str(), "wb");
                // serial advances only here, so failed connects leave no gaps in the trace
                // numbers.
                connections[serial++] = c;
            } else {
                ::close(c.client);
                ::close(c.server);
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            // A hangup or error also leads to a read, which returns the remaining data or the
            // failure that triggers the cleanup.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            for (auto it = connections.begin(); it != connections.end(); ++it) {
                Connection &c = it->second;
                if (fds[i].fd != c.client && fds[i].fd != c.server)
                    continue;
                const bool fromClient = fds[i].fd == c.client;
                const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
                if (n <= 0
                    || !writeAll(fromClient ? c.server : c.client, buffer.data(), size_t(n))) {
                    ::close(c.client);
                    ::close(c.server);
                    std::fclose(c.trace);
                    // The erase invalidates it and c, so the break below must follow. If the other
                    // socket of this pair is also ready, its entry in fds now matches no
                    // connection and is skipped.
                    connections.erase(it);
                } else {
                    record(c.trace, fromClient ? 0 : 1, buffer.data(), uint32_t(n));
                }
                break;
            }
        }
    }
    for (auto &[id, c] : connections)
        std::fclose(c.trace);
    ::unlink(listenAddress.sun_path);
    return 0;
}
