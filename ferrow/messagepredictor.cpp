#include "messagepredictor.h"

#include <algorithm>
#include <cstring>

namespace
{

uint32_t slotOf(uint32_t kind)
{
    return (kind * 0x9e3779b1u) >> 26;
}

} // namespace

static_assert(MessagePredictor::kMaxLength % 2 == 0);

void MessagePredictor::clear()
{
    for (Kind &k : m_kinds) {
        std::vector<uint8_t> bytes;
        bytes.swap(k.bytes);
        k = Kind {};
        k.bytes.swap(bytes); // the memory stays for the next link
    }
    m_offered = nullptr;
    m_added = nullptr;
    m_last = ~0u;
}

MessagePredictor::Kind *MessagePredictor::find(uint32_t kind)
{
    static_assert(kKinds == 64); // slotOf keeps 6 bits
    Kind &k = m_kinds[slotOf(kind)];
    return k.kind == kind ? &k : nullptr;
}

MessagePredictor::Kind &MessagePredictor::claim(uint32_t kind, uint32_t length)
{
    Kind &k = m_kinds[slotOf(kind)];
    if (k.kind != kind) {
        k.kind = kind;
        k.next = ~0u;
        k.lastTaken = false;
    }
    if (k.length != length || k.count == 0) {
        k.length = length;
        k.count = 0;
        k.head = 0;
        k.stride = 1;
    }
    if (k.bytes.empty())
        k.bytes.resize(size_t(kHistory) * kMaxLength);
    return k;
}

const uint8_t *MessagePredictor::held(const Kind &k, uint32_t back) const
{
    return k.bytes.data() + size_t((k.head + kHistory - 1 - back) % kHistory) * kMaxLength;
}

bool MessagePredictor::heldExact(const Kind &k, uint32_t back) const
{
    return k.exact[(k.head + kHistory - 1 - back) % kHistory];
}

// Word by word 2 * later - earlier, in the link's byte order: a field that moves by the same
// step again, whatever carries between its bytes.
bool MessagePredictor::predicts(const Kind &k, uint32_t stride, uint32_t from, uint8_t *into,
    const uint8_t *target) const
{
    if (k.count < from + 2 * stride)
        return false;
    const uint8_t *later = held(k, from + stride - 1);
    const uint8_t *earlier = held(k, from + 2 * stride - 1);
    const unsigned hi = m_bigEndian ? 0 : 1;
    for (uint32_t i = 0; i < k.length; i += 2) {
        const uint32_t a = uint32_t(later[i + hi]) << 8 | later[i + 1 - hi];
        const uint32_t b = uint32_t(earlier[i + hi]) << 8 | earlier[i + 1 - hi];
        const uint32_t word = (2 * a - b) & 0xffff;
        if (into) {
            into[i + hi] = uint8_t(word >> 8);
            into[i + 1 - hi] = uint8_t(word);
        } else if (target[i + hi] != uint8_t(word >> 8) || target[i + 1 - hi] != uint8_t(word)) {
            return false;
        }
    }
    return true;
}

bool MessagePredictor::offer(uint32_t &length, uint32_t &context)
{
    m_offered = nullptr;
    const Kind *last = m_last == ~0u ? nullptr : find(m_last);
    Kind *k = last && last->next != ~0u ? find(last->next) : nullptr;
    if (!k || k->moved || k->count < 2 * k->stride)
        return false;
    m_offered = k;
    length = k->length;
    context = k->kind << 1 | (k->lastTaken ? 1 : 0);
    return true;
}

bool MessagePredictor::offerExact() const
{
    return m_offered && heldExact(*m_offered, m_offered->stride - 1)
        && heldExact(*m_offered, 2 * m_offered->stride - 1);
}

bool MessagePredictor::offeredIs(const uint8_t *message) const
{
    return offerExact() && predicts(*m_offered, m_offered->stride, 0, nullptr, message);
}

const uint8_t *MessagePredictor::offered()
{
    predicts(*m_offered, m_offered->stride, 0, m_prediction.data(), nullptr);
    return m_prediction.data();
}

void MessagePredictor::push(Kind &k, const uint8_t *message, bool exact)
{
    std::memcpy(k.bytes.data() + size_t(k.head) * kMaxLength, message, k.length);
    k.exact[k.head] = exact;
    k.head = (k.head + 1) % kHistory;
    k.count = std::min(k.count + 1, kHistory);
}

void MessagePredictor::follow(uint32_t kind)
{
    if (m_last != ~0u)
        if (Kind *last = find(m_last))
            last->next = kind;
    m_last = kind;
}

void MessagePredictor::taken(const uint8_t *message)
{
    Kind &k = *m_offered;
    push(k, message, true);
    k.lastTaken = true;
    m_offered = nullptr;
    m_added = nullptr;
    follow(k.kind);
}

void MessagePredictor::add(
    uint32_t kind, const uint8_t *message, uint32_t length, bool exact, bool moved)
{
    if (m_offered)
        m_offered->lastTaken = false;
    m_offered = nullptr;
    m_added = nullptr;
    if (length < 4 || length > kMaxLength || length % 2 != 0) {
        if (Kind *k = find(kind))
            k->count = 0;
    } else {
        Kind &k = claim(kind, length);
        k.moved = moved;
        push(k, message, exact);
        m_added = &k;
    }
    follow(kind);
}

bool MessagePredictor::wantsStride() const
{
    return m_added && !m_added->moved && m_added->count >= 3;
}

uint32_t MessagePredictor::bestStride() const
{
    const Kind &k = *m_added;
    auto works = [&](uint32_t stride) {
        return heldExact(k, 0) && k.count >= 1 + 2 * stride && heldExact(k, stride)
            && heldExact(k, 2 * stride) && predicts(k, stride, 1, nullptr, held(k, 0));
    };
    if (works(k.stride))
        return k.stride;
    for (uint32_t stride = 1; stride <= kMaxStride; ++stride)
        if (stride != k.stride && works(stride))
            return stride;
    return k.stride;
}

uint32_t MessagePredictor::stride() const
{
    return m_added ? m_added->stride : 1;
}

void MessagePredictor::setStride(uint32_t stride)
{
    if (m_added && stride >= 1 && stride <= kMaxStride)
        m_added->stride = stride;
}
