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
    // Encodes every complete message waiting; an empty frame means nothing to send.
    [[nodiscard]] virtual bool encodeLocalData(QByteArrayView &frame) = 0;
    [[nodiscard]] virtual bool decodeProxyData(QByteArrayView frame, QByteArrayView &local) = 0;
};
