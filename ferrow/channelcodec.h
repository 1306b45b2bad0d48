#pragma once

#include "proxycodec.h"

#include "encodebuffer.h"
#include "inputbuffer.h"
#include "outputbuffer.h"

#include <QByteArray>

#include <memory>

class Channel;

// Drives a codec channel for the transport: owns the channel and the three buffers it
// codes through, reused for every frame. One thread.
class ChannelCodec final : public ProxyCodec
{
public:
    explicit ChannelCodec(std::unique_ptr<Channel> channel);
    ~ChannelCodec() override;

    // The client end's codec; linkLevel is the lower of the two announced levels.
    [[nodiscard]] static std::unique_ptr<ChannelCodec> forClient(
        int linkLevel, quint32 imageCacheSize, int compressionLevel);
    [[nodiscard]] static std::unique_ptr<ChannelCodec> forServer(int linkLevel,
        quint32 imageCacheSize, int compressionLevel, const QByteArray &fakeCookie,
        const QByteArray &realCookie);

    char *reserveLocalData(qsizetype n) override;
    void unreserveLocalData(qsizetype n) override;
    bool encodeLocalData(QByteArrayView &frame) override;
    bool decodeProxyData(QByteArrayView frame, QByteArrayView &local) override;
    quint64 maxIncomingFrame() const override;
    quint64 maxOutgoingFrame() const override;

private:
    std::unique_ptr<Channel> m_channel;
    InputBuffer m_input;
    EncodeBuffer m_encode;
    OutputBuffer m_output { 1024 };
};
