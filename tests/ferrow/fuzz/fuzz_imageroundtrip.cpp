// Encodes arbitrary PutImage data and decodes it at the other end: the decoder must rebuild
// every lossless path exactly and both ends' image state must stay equal.
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "imagecodec.h"
#include "linkmodel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Both ends of the level-4 link, made once: building them costs far more than a reset.
struct Link {
    CacheKeys keys;
    LinkModel encoder { LinkModel::Role::Encode, keys, 1u << 24 };
    LinkModel decoder { LinkModel::Role::Decode, keys, 1u << 24 };
};

Link &link()
{
    static Link link;
    return link;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    PutImageHeader header;
    header.format = data[0] % 3;
    static const uint8_t depths[] = { 1, 8, 16, 24, 32, 4 };
    header.depth = depths[data[1] % 6];
    // small sizes, so the data covers the image now and then
    header.width = uint16_t(data[2] | (data[3] & 1) << 8);
    header.height = uint16_t(data[4] % 64);
    header.leftPad = data[5] % 4 == 0 ? data[5] % 32 : 0;
    ImageSettings settings;
    settings.compressionLevel = data[6] % 10;
    settings.protocolLevel = 2 + data[7] % 3;
    settings.imageByteOrder = data[8] & 1;
    settings.bitmapBitOrder = (data[8] >> 1) & 1;
    static const uint32_t pads[] = { 8, 16, 32 };
    settings.scanlinePad = pads[data[9] % 3];
    settings.imageCacheEnabled = data[10] & 1;
    const uint8_t *image = data + 12;
    const uint32_t length = uint32_t(size - 12) & ~3u;

    ImageCodec client(1 << 20), server(1 << 20);
    const bool modelled = settings.protocolLevel == 4;
    if (modelled) {
        link().encoder.reset();
        link().decoder.reset();
    }
    for (int pass = 0; pass < 2; ++pass) {
        EncodeBuffer frame;
        std::vector<uint8_t> bytes;
        if (modelled) {
            link().encoder.startFrame();
            frame.attach(&link().encoder);
        }
        if (!client.encode(frame, header, image, length, settings))
            return 0; // a level-2 peer cannot carry it; the link would end here
        std::string error;
        if (modelled && (!link().encoder.finishFrame(bytes, error)
                            || !link().decoder.startDecoding(bytes.data(), uint32_t(bytes.size()))))
            std::abort();
        DecodeBuffer buffer = modelled ? DecodeBuffer(link().decoder)
                                       : DecodeBuffer(frame.getData(), frame.getLength());
        std::vector<uint8_t> rebuilt(length);
        if (!server.decode(buffer, header, rebuilt.data(), length, settings))
            std::abort();
        if (modelled && !link().decoder.finishDecoding())
            std::abort();
        if (!(client == server))
            std::abort();
        const bool jpeg = settings.compressionLevel > 0 && header.format == 2
            && (header.depth == 24 || header.depth == 32);
        const bool bitmapRuns = settings.compressionLevel == 0 && header.format == 0
            && !(settings.protocolLevel >= 3 && header.leftPad != 0) && !modelled;
        if (jpeg || bitmapRuns)
            continue; // lossy, or only the bits within the width travel
        if (length && std::memcmp(rebuilt.data(), image, length) != 0)
            std::abort();
    }
    return 0;
}
