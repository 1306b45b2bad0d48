// What an rexec server answers, over a real TCP connection on loopback: a zero first byte
// starts the session; any other is a refusal whose text is the rest of the stream, cut at
// 4 KiB, without its line ends, as Latin-1; no byte at all is a closed connection. The server
// closes after the input.
#include "runtimeerror.h"
#include "socketstartup.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr qsizetype s_textLimit = 4096;

void check(bool condition, const char *property)
{
    if (condition)
        return;
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

int s_listener = -1;
sockaddr_in s_address {};

void listenOnLoopback()
{
    s_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    s_address.sin_family = AF_INET;
    s_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof s_address;
    check(s_listener >= 0
            && ::bind(s_listener, reinterpret_cast<sockaddr *>(&s_address), sizeof s_address) == 0
            && ::listen(s_listener, 4) == 0
            && ::getsockname(s_listener, reinterpret_cast<sockaddr *>(&s_address), &length) == 0,
        "a listener on loopback");
}

// The expected outcome: empty when the session starts, else the error text.
QString expectedText(const QByteArray &input)
{
    if (input.isEmpty())
        return QCoreApplication::translate(
            "QAbstractSocket", "The remote host closed the connection");
    if (input.at(0) == 0)
        return QString();
    QByteArray text = input.mid(1, s_textLimit);
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    return QString::fromLatin1(text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    (void)app;
    listenOnLoopback();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Well within what loopback buffers hold, so the server never waits for the client.
    if (size > 3 * s_textLimit)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(client >= 0
            && ::connect(client, reinterpret_cast<sockaddr *>(&s_address), sizeof s_address) == 0,
        "a connection on loopback");
    const int server = ::accept4(s_listener, nullptr, nullptr, SOCK_CLOEXEC);
    check(server >= 0, "an accepted connection");
    // The answer may come before the request: the client reads only after it has sent.
    check(::send(server, input.constData(), size_t(input.size()), MSG_NOSIGNAL) == input.size(),
        "the server's answer sent whole");
    ::shutdown(server, SHUT_WR);

    auto *socket = new QTcpSocket;
    check(socket->setSocketDescriptor(client, QAbstractSocket::ConnectedState), "a socket");
    QString error;
    bool refused = false;
    try {
        Halvern::rexecHandshake("user", "password", "uname -a", socket);
    } catch (const Halvern::RuntimeError &e) {
        refused = true;
        error = e.message();
    }
    delete socket;
    // Read what the client sent before closing, so that the close is orderly.
    char drain[256];
    while (::recv(server, drain, sizeof drain, MSG_DONTWAIT) > 0) { }
    ::close(server);

    const QString expected = expectedText(input);
    check(
        refused == (input.isEmpty() || input.at(0) != 0), "a refusal exactly for a non-zero byte");
    if (error != expected) {
        std::fprintf(
            stderr, "got \"%s\"\nexpected \"%s\"\n", qPrintable(error), qPrintable(expected));
        check(false, "the server's text as the error");
    }
    return 0;
}
