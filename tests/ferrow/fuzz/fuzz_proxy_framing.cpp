// Arbitrary bytes from the peer, arriving in pieces of input-chosen sizes, through the
// transport's frame reader: the frames and flow-control codes it takes must be exactly those
// a plain reading of the link format finds, up to the first fault, and no frame beyond the
// codec's bound is ever kept.
#include "proxycodec.h"
#include "qtproxy.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr quint64 kMaxFrame = 4096;

class Recorder final : public ProxyCodec
{
public:
    char *reserveLocalData(qsizetype) override { return nullptr; }
    void unreserveLocalData(qsizetype) override { }
    bool encodeLocalData(QByteArrayView &frame) override
    {
        frame = {};
        return true;
    }
    bool decodeProxyData(QByteArrayView frame, QByteArrayView &local) override
    {
        if (quint64(frame.size()) > kMaxFrame)
            __builtin_trap();
        frames.append(frame.toByteArray());
        local = {};
        return true;
    }
    quint64 maxIncomingFrame() const override { return kMaxFrame; }
    quint64 maxOutgoingFrame() const override { return kMaxFrame; }
    QList<QByteArray> frames;
};

// The link format read plainly: frames up to the first fault or the end.
QList<QByteArray> reference(const QByteArray &wire, bool &fault)
{
    QList<QByteArray> frames;
    fault = false;
    qsizetype at = 0;
    while (at < wire.size()) {
        if (wire[at] == 0) {
            if (at + 1 < wire.size() && quint8(wire[at + 1]) > 1)
                fault = true;
            if (fault || at + 1 >= wire.size())
                return frames;
            at += 2;
            continue;
        }
        quint64 length = 0;
        int prefix = 0;
        quint8 byte = 0x80;
        while ((byte & 0x80) && at < wire.size()) {
            byte = quint8(wire[at++]);
            length = length << 7 | (byte & 0x7f);
            if (++prefix > 5 || length > kMaxFrame) {
                fault = true;
                return frames;
            }
        }
        if ((byte & 0x80) || wire.size() - at < qsizetype(length))
            return frames;
        if (length > 0)
            frames.append(wire.mid(at, qsizetype(length)));
        at += qsizetype(length);
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // First byte: piece size and flow control; the rest is what the peer sent.
    const qsizetype piece = (data[0] & 0x7f) + 1;
    const QByteArray wire(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // The peer's bytes arrive through a socket, a piece at a time.
    int link[2], local[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, link) != 0)
        return 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, local) != 0) {
        ::close(link[0]);
        ::close(link[1]);
        return 0;
    }
    Recorder codec;
    bool failed = false;
    QString errorString;
    {
        QtProxy proxy(local[0], link[0], data[0] & 0x80, &codec);
        for (qsizetype at = 0; !proxy.failed() && at < wire.size(); at += piece) {
            const qsizetype n = std::min(piece, wire.size() - at);
            if (::write(link[1], wire.constData() + at, size_t(n)) != n)
                __builtin_trap();
            proxy.Proxy_readyRead();
        }
        if (!proxy.failed())
            (void)proxy.flushAtClose(QtProxy::Side::Proxy, 0);
        failed = proxy.failed();
        errorString = proxy.errorString();
    }
    ::close(link[1]);
    ::close(local[1]);

    bool fault = false;
    const QList<QByteArray> expected = reference(wire, fault);
    // A frame of length 0 is taken and decodes to nothing; the recorder never sees it.
    if (codec.frames != expected)
        __builtin_trap();
    if (fault && (!failed || errorString.isEmpty()))
        __builtin_trap();
    return 0;
}
