/*
 * Builds, clears and compares the whole cache state of the request direction. The constructor
 * sizes each value cache by its role, reset() brings every member back to its starting content
 * without changing those sizes, and operator== tells whether two ends still agree. A cache added
 * to the class has to be handled in all three.
 */
#include "requestcaches.h"

#include "requesttables_p.h"

#include <algorithm>

RequestCaches::RequestCaches(uint32_t imageCacheSize)
    : bytes(ByteCount)
    , m_imageCacheSize(imageCacheSize)
{
    values.reserve(ValueCount);
    for (uint16_t i = 0; i < ValueCount; ++i) {
        uint32_t capacity = 8;
        switch (i) {
        case Cursor:
        case Gc:
        case Drawable:
        case Window:
        case Colormap:
        case Visual:
        case Property:
        case PropertyType:
        case PropertyData:
        case Requestor:
        case Picture:
        case PictureFormat:
        case GlyphSet:
            capacity = 16;
            break;
        case ConfigureMask:
            capacity = 4;
            break;
        default:
            // A graphics-context component wider than 4 bits gets as many entries as it has bits,
            // so a 16-bit one gets 16; narrower ones keep the default of 8.
            if (i >= GcValue0 && i < GcValue0 + 23 && RequestTables::gcWidth(i - GcValue0) > 4)
                capacity = RequestTables::gcWidth(i - GcValue0);
            break;
        }
        values.emplace_back(capacity);
    }
    texts.reserve(TextCount);
    for (uint16_t i = 0; i < TextCount; ++i)
        texts.emplace_back(*textContexts);
}

void RequestCaches::reset()
{
    // Filled in place, because the text coders refer to this array.
    textContexts->fill(ByteCache {});
    // Rebuilt with its own capacity, which carries over the constructor's choice by role.
    for (ValueCache &cache : values)
        cache = ValueCache(cache.capacity());
    std::fill(bytes.begin(), bytes.end(), ByteCache {});
    for (TextCoder &coder : texts)
        coder.reset();
    opcodes.fill(ByteCache {});
    remembered.fill(0);
    blocks.fill(StringSlot {});
    m_image.reset();
}

bool RequestCaches::operator==(const RequestCaches &other) const
{
    return *textContexts == *other.textContexts && values == other.values && bytes == other.bytes
        && texts == other.texts && opcodes == other.opcodes && remembered == other.remembered
        && blocks == other.blocks && m_image.same(other.m_image, m_imageCacheSize);
}
