/*
 * Connects the transport to a Channel through buffers that the codec owns and reuses. To send, the
 * transport reserves room in m_input, gives back what it did not fill and calls encodeLocalData
 * until the frame comes out empty. Received frames are decoded into m_output. A failed call logs
 * the channel's reason and leaves the caller's view unchanged.
 */
#include "channelcodec.h"

#include "clientchannel.h"
#include "serverchannel.h"

#include <QLoggingCategory>

#include <algorithm>
#include <limits>
#include <string>

Q_LOGGING_CATEGORY(lcFerrowCodec, "corvane.ferrow.codec")

ChannelCodec::ChannelCodec(std::unique_ptr<Channel> channel)
    : m_channel(std::move(channel))
{
}

ChannelCodec::~ChannelCodec() = default;

std::unique_ptr<ChannelCodec> ChannelCodec::forClient(
    int linkLevel, quint32 imageCacheSize, int compressionLevel)
{
    // Both ends derive the image cache from the same lower level, so they always agree.
    return std::make_unique<ChannelCodec>(std::make_unique<ClientChannel>(
        linkLevel >= 1, imageCacheSize, compressionLevel, linkLevel));
}

std::unique_ptr<ChannelCodec> ChannelCodec::forServer(int linkLevel, quint32 imageCacheSize,
    int compressionLevel, const QByteArray &fakeCookie, const QByteArray &realCookie)
{
    // The cookies are copied by length, so a zero byte inside one does not cut it short.
    return std::make_unique<ChannelCodec>(
        std::make_unique<ServerChannel>(linkLevel >= 1, imageCacheSize, compressionLevel,
            fakeCookie.toStdString(), realCookie.toStdString(), linkLevel));
}

char *ChannelCodec::reserveLocalData(qsizetype n)
{
    // Checked before the cast to uint32_t, which would turn 2^32 + 5 into 5; the largest n let
    // through is 2147483647.
    if (n <= 0 || quint64(n) > std::numeric_limits<uint32_t>::max() / 2)
        return nullptr;
    return reinterpret_cast<char *>(m_input.reserve(uint32_t(n)));
}

void ChannelCodec::unreserveLocalData(qsizetype n)
{
    // A count above what m_input holds is cut to its size, so the cast cannot wrap.
    if (n > 0)
        m_input.unreserve(uint32_t(std::min<qsizetype>(n, m_input.size())));
}

bool ChannelCodec::encodeLocalData(QByteArrayView &frame)
{
    if (!m_channel->encodeLocalData(m_input, m_encode)) {
        qCWarning(lcFerrowCodec, "%s", m_channel->errorString().c_str());
        return false;
    }
    // The view points into m_encode, so it must be used before the next encode.
    frame = QByteArrayView(
        reinterpret_cast<const char *>(m_encode.getData()), qsizetype(m_encode.getLength()));
    return true;
}

quint64 ChannelCodec::maxIncomingFrame() const
{
    return m_channel->maxIncomingFrame();
}

quint64 ChannelCodec::maxOutgoingFrame() const
{
    return m_channel->maxOutgoingFrame();
}

bool ChannelCodec::decodeProxyData(QByteArrayView frame, QByteArrayView &local)
{
    m_output.setLength(0);
    if (!m_channel->decodeProxyData(
            reinterpret_cast<const uint8_t *>(frame.data()), uint32_t(frame.size()), m_output)) {
        qCWarning(lcFerrowCodec, "%s", m_channel->errorString().c_str());
        return false;
    }
    local = QByteArrayView(
        reinterpret_cast<const char *>(m_output.data()), qsizetype(m_output.length()));
    return true;
}
