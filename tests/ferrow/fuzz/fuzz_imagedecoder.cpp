// Decodes an arbitrary frame as PutImage data under settings and a header taken from the
// first bytes: every path of the image decoder must fail cleanly on hostile input.
#include "decodebuffer.h"
#include "imagecodec.h"
#include "linkmodel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

// The level-4 link's decoding end, made once: building one costs far more than a reset.
LinkModel &linkModel()
{
    static CacheKeys keys;
    static LinkModel model(LinkModel::Role::Decode, keys, 1u << 24);
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 14)
        return 0;
    PutImageHeader header;
    header.format = data[0] % 4;
    static const uint8_t depths[] = { 1, 8, 16, 24, 32, 4, 15, 0 };
    header.depth = depths[data[1] % 8];
    header.width = uint16_t(data[2] | data[3] << 8);
    header.height = uint16_t(data[4] | data[5] << 8);
    header.leftPad = data[6];
    ImageSettings settings;
    settings.compressionLevel = data[7] % 10;
    settings.protocolLevel = 2 + data[8] % 3;
    settings.imageByteOrder = data[9] & 1;
    settings.bitmapBitOrder = (data[9] >> 1) & 1;
    static const uint32_t pads[] = { 8, 16, 32, 0, 7 };
    settings.scanlinePad = pads[data[10] % 5];
    settings.imageCacheEnabled = data[11] & 1;
    const uint32_t length = uint32_t(data[12] | data[13] << 8) * 4;

    ImageCodec codec(length * 2 + 16);
    std::vector<uint8_t> image(length);
    // twice, so the second pass meets what the first left in the caches
    if (settings.protocolLevel == 4) {
        LinkModel &model = linkModel();
        model.reset();
        if (!model.startDecoding(data + 14, uint32_t(size - 14)))
            return 0;
        for (int pass = 0; pass < 2; ++pass) {
            DecodeBuffer buffer(model);
            (void)codec.decode(buffer, header, image.data(), length, settings);
        }
        return 0;
    }
    for (int pass = 0; pass < 2; ++pass) {
        DecodeBuffer buffer(data + 14, uint32_t(size - 14));
        (void)codec.decode(buffer, header, image.data(), length, settings);
    }
    return 0;
}
