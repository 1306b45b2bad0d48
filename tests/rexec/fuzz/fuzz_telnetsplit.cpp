// What a telnet server sends, read whole and read in chunks whose sizes the input picks: the
// client must answer the same bytes, pass on the same text and report the same events either
// way, as TCP may cut a stream anywhere.
//
// Input: a flags byte (bit 0 a window size, bit 1 a display location), a count n (low 3 bits),
// n chunk sizes (each byte + 1, used in turn; none: one byte at a time), then the stream.
#include "qttelnet.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

// A connected socket without a network: hands the client what the test delivers and keeps
// what the client writes.
class ScriptedSocket final : public QTcpSocket
{
public:
    ScriptedSocket() { setOpenMode(QIODevice::ReadWrite); }

    void deliver(const QByteArray &bytes)
    {
        m_incoming += bytes;
        emit readyRead();
    }
    const QByteArray &written() const { return m_written; }

    qint64 bytesAvailable() const override { return m_incoming.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_incoming.size());
        std::memcpy(data, m_incoming.constData(), size_t(n));
        m_incoming.remove(0, n);
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        m_written.append(data, size);
        return size;
    }

private:
    QByteArray m_incoming;
    QByteArray m_written;
};

struct Outcome {
    // Events in order; the text of adjacent messages is joined, as chunks may cut it anywhere.
    QStringList events;
    QByteArray written;
    bool connected = false;

    bool operator==(const Outcome &) const = default;
};

Outcome run(quint8 flags, const QByteArray &stream, const QList<int> &chunks)
{
    QtTelnet telnet;
    // Prompt patterns match within one read by design; without them nothing depends on cuts.
    telnet.setLoginPattern(QRegularExpression());
    telnet.setPasswordPattern(QRegularExpression());
    if (flags & 1)
        telnet.setWindowSize(80, 24);
    if (flags & 2)
        telnet.setDisplayLocation(QStringLiteral("workstation.example.org:0.0"));
    auto *socket = new ScriptedSocket;
    telnet.setSocket(socket);

    Outcome outcome;
    auto event = [&outcome](const char *name) { outcome.events.append(QLatin1String(name)); };
    QObject::connect(&telnet, &QtTelnet::loginRequired, [&] { event("loginRequired"); });
    QObject::connect(&telnet, &QtTelnet::loginFailed, [&] { event("loginFailed"); });
    QObject::connect(&telnet, &QtTelnet::loggedIn, [&] { event("loggedIn"); });
    QObject::connect(&telnet, &QtTelnet::loggedOut, [&] { event("loggedOut"); });
    QObject::connect(&telnet, &QtTelnet::message, [&outcome](const QString &text) {
        if (!outcome.events.isEmpty() && outcome.events.last().startsWith(u'"'))
            outcome.events.last() += text;
        else
            outcome.events.append(u'"' + text);
    });
    emit socket->connected();

    if (chunks.isEmpty()) {
        socket->deliver(stream);
    } else {
        qsizetype at = 0;
        for (qsizetype i = 0; at < stream.size(); ++i) {
            const qsizetype size = chunks.at(i % chunks.size());
            socket->deliver(stream.mid(at, size));
            at += size;
        }
    }
    outcome.written = socket->written();
    outcome.connected = telnet.isConnected();
    return outcome;
}

void report(const char *what, const Outcome &whole, const Outcome &cut)
{
    std::fprintf(stderr, "%s differ\n--- whole read\n%s\n%s\n--- chunks\n%s\n%s\n", what,
        qPrintable(whole.events.join(u'|')), whole.written.toHex(' ').constData(),
        qPrintable(cut.events.join(u'|')), cut.written.toHex(' ').constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    (void)app;
    // The client warns about every unknown sub-negotiation and the socket without a descriptor.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const quint8 flags = data[0];
    const size_t count = data[1] & 7;
    if (size < 2 + count)
        return 0;
    QList<int> chunks;
    for (size_t i = 0; i < count; ++i)
        chunks.append(data[2 + i] + 1);
    if (chunks.isEmpty())
        chunks.append(1);
    const QByteArray stream(
        reinterpret_cast<const char *>(data) + 2 + count, qsizetype(size - 2 - count));

    const Outcome whole = run(flags, stream, {});
    const Outcome cut = run(flags, stream, chunks);
    if (whole.written != cut.written)
        report("answers", whole, cut);
    if (whole.events != cut.events || whole.connected != cut.connected)
        report("events", whole, cut);
    return 0;
}
