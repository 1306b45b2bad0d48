// A scripted TCP peer for the rexec tests: does on demand what real servers won't
// (refuse with a chosen text, close before any byte, reset after output).
//
//   rexecpeer [6:]PORT RECORD STEP...
//
// Listens on 0.0.0.0:PORT (with "6:" on [::]:PORT), prints "ready" on standard
// output, accepts one connection
// and runs the steps in order; every byte received is appended to the file RECORD.
//   nuls=K    read until K zero bytes have arrived in all
//   send=HEX  send the bytes given in hexadecimal
//   flood=N   send N bytes "x", or until the client stops taking them
//   close     close the connection
//   reset     abort the connection (RST)
//   hold      read until the client closes, then close
// Exits 0 when the steps ran, 2 on a usage or socket failure.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

FILE *s_record = nullptr;
int s_zeros = 0;

bool readSome(int fd)
{
    char buffer[65536];
    ssize_t n;
    do {
        n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    fwrite(buffer, 1, size_t(n), s_record);
    fflush(s_record);
    for (ssize_t i = 0; i < n; ++i)
        s_zeros += buffer[i] == 0;
    return true;
}

std::string fromHex(const char *hex)
{
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        const char pair[3] = { hex[i], hex[i + 1], 0 };
        out += char(strtol(pair, nullptr, 16));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: rexecpeer PORT RECORD STEP...\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    s_record = fopen(argv[2], "wb");
    const bool six = strncmp(argv[1], "6:", 2) == 0;
    const uint16_t port = uint16_t(atoi(argv[1] + (six ? 2 : 0)));
    const int server = socket(six ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage {};
    socklen_t length;
    if (six) {
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(port);
        address->sin6_addr = in6addr_any;
        length = sizeof *address;
    } else {
        auto *address = reinterpret_cast<sockaddr_in *>(&storage);
        address->sin_family = AF_INET;
        address->sin_port = htons(port);
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof *address;
    }
    if (!s_record || bind(server, reinterpret_cast<sockaddr *>(&storage), length) != 0
        || listen(server, 1) != 0) {
        perror("rexecpeer");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);
    const int fd = accept(server, nullptr, nullptr);
    if (fd < 0) {
        perror("rexecpeer: accept");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const char *step = argv[i];
        if (strncmp(step, "nuls=", 5) == 0) {
            const int wanted = atoi(step + 5);
            while (s_zeros < wanted && readSome(fd)) { }
        } else if (strncmp(step, "send=", 5) == 0) {
            const std::string bytes = fromHex(step + 5);
            if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
                perror("rexecpeer: write");
        } else if (strncmp(step, "flood=", 6) == 0) {
            long long left = atoll(step + 6);
            const std::string block(65536, 'x');
            while (left > 0) {
                const ssize_t n = write(fd, block.data(), size_t(std::min<long long>(left, 65536)));
                if (n <= 0)
                    break;
                left -= n;
            }
        } else if (strcmp(step, "close") == 0) {
            close(fd);
        } else if (strcmp(step, "reset") == 0) {
            const linger abort { 1, 0 };
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(fd);
        } else if (strcmp(step, "hold") == 0) {
            while (readSome(fd)) { }
            close(fd);
        } else {
            fprintf(stderr, "rexecpeer: unknown step %s\n", step);
            return 2;
        }
    }
    fclose(s_record);
    return 0;
}
