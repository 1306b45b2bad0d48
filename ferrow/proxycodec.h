#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// What the framed transport needs of a codec: local bytes in, one frame out, and one
// frame in, local bytes out. The channel-backed codec of the program implements it;
// tests drive the transport with simpler ones. Views stay valid until the next call.
class ProxyCodec
{
public:
    virtual ~ProxyCodec() = default;

    // Room for n bytes read from the local device, kept with what is still waiting.
    [[nodiscard]] virtual char *reserveLocalData(qsizetype n) = 0;
    // Gives back the last n bytes reserved, which a read did not fill.
    virtual void unreserveLocalData(qsizetype n) = 0;
    // Encodes complete messages waiting into one frame; an empty frame means nothing (more)
    // to send. Call again after each non-empty frame: one call may leave messages waiting.
    [[nodiscard]] virtual bool encodeLocalData(QByteArrayView &frame) = 0;
    [[nodiscard]] virtual bool decodeProxyData(QByteArrayView frame, QByteArrayView &local) = 0;

    // The longest frame the peer can send us, and the longest we may send it (at most
    // 2^35 - 1, what five prefix bytes hold). The transport refuses a longer incoming frame
    // on its prefix, before buffering any of it.
    [[nodiscard]] virtual quint64 maxIncomingFrame() const = 0;
    [[nodiscard]] virtual quint64 maxOutgoingFrame() const = 0;
};
