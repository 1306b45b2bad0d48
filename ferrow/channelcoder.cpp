#include "channelcoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

// A Golomb-Rice quotient of this many zeros or more is sent as the escape and the value in full.
constexpr unsigned kErrorLimit = 16;
constexpr unsigned kRunLimit = 24;
constexpr uint32_t kMeanWindow = 64;

struct Buckets {
    constexpr Buckets()
    {
        constexpr int bounds[] = { 0, 1, 2, 3, 5, 7, 10, 14, 20, 28, 40, 56, 80, 112, 160 };
        for (int a = 0; a < int(sizeof of / sizeof of[0]); ++a) {
            uint8_t b = 0;
            while (b < 15 && a > bounds[b])
                ++b;
            of[a] = b;
        }
    }
    uint8_t of[3 * 255 + 1] {};
};
constexpr Buckets s_buckets;

// The median edge predictor: the gradient W + N - NW, unless an edge runs along W or N (the
// gradient held between W and N, which compiles without branches).
inline int predict(int w, int n, int nw)
{
    return std::clamp(w + n - nw, std::min(w, n), std::max(w, n));
}

inline void learn(ChannelCoder::Mean &mean, uint32_t magnitude)
{
    mean.sum += magnitude;
    if (++mean.count == kMeanWindow) {
        mean.sum >>= 1;
        mean.count >>= 1;
    }
    // the mean moves a little at a time, and the parameter with it
    uint32_t &k = mean.parameter;
    while (k < 15 && (mean.count << k) < mean.sum)
        ++k;
    while (k > 0 && (mean.count << (k - 1)) >= mean.sum)
        --k;
}

class BitWriter
{
public:
    static constexpr bool decoding = false;

    explicit BitWriter(std::vector<uint8_t> &out)
        : m_out(out)
    {
    }
    // value in bits (1..32) bits, most significant first
    void put(uint32_t value, unsigned bits)
    {
        m_bits = m_bits << bits | value;
        m_count += bits;
        while (m_count >= 8) {
            m_count -= 8;
            m_out.push_back(uint8_t(m_bits >> m_count));
        }
    }
    // Golomb-Rice: the quotient as zeros closed by a one, then k low bits; a quotient of limit
    // or more as limit zeros and the value in escapeBits bits.
    uint32_t golomb(uint32_t value, unsigned k, unsigned limit, unsigned escapeBits)
    {
        const uint32_t quotient = value >> k;
        if (quotient >= limit) {
            put(0, limit);
            put(value, escapeBits);
            return value;
        }
        put(1, quotient + 1);
        if (k)
            put(value & ((1u << k) - 1), k);
        return value;
    }
    uint64_t size() const { return m_out.size(); }
    void finish()
    {
        if (m_count)
            m_out.push_back(uint8_t(m_bits << (8 - m_count)));
        m_count = 0;
    }

private:
    std::vector<uint8_t> &m_out;
    uint64_t m_bits = 0;
    unsigned m_count = 0;
};

class BitReader
{
public:
    static constexpr bool decoding = true;

    BitReader(const uint8_t *data, uint32_t length)
        : m_pos(data)
        , m_end(data + length)
    {
    }
    uint32_t get(unsigned bits)
    {
        refill();
        const uint32_t value = uint32_t(m_bits >> (64 - bits));
        m_bits <<= bits;
        m_count -= bits;
        return value;
    }
    uint32_t golomb(uint32_t, unsigned k, unsigned limit, unsigned escapeBits)
    {
        refill();
        const unsigned zeros = m_bits ? unsigned(__builtin_clzll(m_bits)) : 64;
        if (zeros >= limit) {
            m_bits <<= limit;
            m_count -= limit;
            return get(escapeBits);
        }
        m_bits <<= zeros + 1;
        m_count -= zeros + 1;
        const uint32_t low = k ? get(k) : 0;
        return uint32_t(zeros) << k | low;
    }
    static constexpr uint64_t size() { return 0; }
    // Past the end the stream reads as zeros; more than a few such bytes means it was cut.
    bool overrun() const { return m_past > 8; }

private:
    void refill()
    {
        if (m_count > 56)
            return;
        if (m_end - m_pos >= 8) {
            // Whole bytes land at m_count; the bits of a part byte below them are the same
            // ones the next refill puts there again.
            uint64_t word = 0;
            std::memcpy(&word, m_pos, 8);
            m_bits |= __builtin_bswap64(word) >> m_count;
            const unsigned bytes = (64 - m_count) / 8;
            m_pos += bytes;
            m_count += 8 * bytes;
            return;
        }
        while (m_count <= 56) {
            uint64_t byte = 0;
            if (m_pos < m_end)
                byte = *m_pos++;
            else
                ++m_past;
            m_bits |= byte << (56 - m_count);
            m_count += 8;
        }
    }

    const uint8_t *m_pos;
    const uint8_t *m_end;
    uint64_t m_bits = 0;
    unsigned m_count = 0;
    uint32_t m_past = 0;
};

inline uint32_t zigzag(int error)
{
    return error >= 0 ? uint32_t(2 * error) : uint32_t(-2 * error - 1);
}

inline int unzigzag(uint32_t value)
{
    return value & 1 ? -int(value >> 1) - 1 : int(value >> 1);
}

} // namespace

ChannelCoder::ChannelCoder()
{
    reset();
}

void ChannelCoder::reset()
{
    m_errors.fill(Mean {});
    m_runs.fill(Mean {});
    m_predictors.fill(Choice<4> {});
    m_shares.fill(Choice<3> {});
}

bool ChannelCoder::operator==(const ChannelCoder &other) const
{
    return m_errors == other.m_errors && m_runs == other.m_runs
        && m_predictors == other.m_predictors && m_shares == other.m_shares;
}

template <typename Stream>
bool ChannelCoder::code(Stream &stream, uint32_t *pixels, uint32_t width, uint32_t rows,
    unsigned channels, uint64_t limit)
{
    // Channel i sits at shift[i]; with three or more green (8) goes first and carries the others.
    static constexpr unsigned colourShifts[] = { 8, 16, 0, 24 };
    static constexpr unsigned plainShifts[] = { 0, 8 };
    const bool colour = channels >= 3;
    const unsigned *shifts = colour ? colourShifts : plainShifts;
    unsigned lastRun = 0;
    for (uint32_t y = 0; y < rows && stream.size() <= limit; ++y) {
        uint32_t *row = pixels + size_t(y) * width;
        const uint32_t *up = y > 0 ? row - width : nullptr;
        // the pixel that ends a run differs from the run: it goes as a pixel, not a new run
        bool runMayStart = true;
        for (uint32_t x = 0; x < width;) {
            const uint32_t n = up ? up[x] : (x > 0 ? row[x - 1] : 0);
            const uint32_t w = x > 0 ? row[x - 1] : n;
            const uint32_t nw = up && x > 0 ? up[x - 1] : n;
            const uint32_t ne = up && x + 1 < width ? up[x + 1] : n;
            if (runMayStart && w == n && n == nw && n == ne) {
                uint32_t run = 0;
                if (!Stream::decoding) {
                    while (x + run < width && row[x + run] == w)
                        ++run;
                }
                Mean &mean = m_runs[lastRun];
                run = stream.golomb(run, mean.parameter, kRunLimit, 16);
                if (run > width - x)
                    return false;
                learn(mean, run);
                lastRun = x + run == width;
                std::fill(row + x, row + x + run, w);
                x += run;
                runMayStart = false;
                continue;
            }
            runMayStart = true;
            const uint32_t pixel = row[x];
            uint32_t value = 0;
            int green = 0;
            for (unsigned i = 0; i < channels; ++i) {
                const unsigned shift = shifts[i];
                const int wc = int((w >> shift) & 0xff);
                const int nc = int((n >> shift) & 0xff);
                const int nwc = int((nw >> shift) & 0xff);
                const int nec = int((ne >> shift) & 0xff);
                const unsigned activity
                    = std::abs(wc - nwc) + std::abs(nc - nwc) + std::abs(nec - nc);
                Choice<4> &predictor = m_predictors[i * kBuckets + s_buckets.of[activity]];
                const int guesses[4] = { predict(wc, nc, nwc), (wc + nc + 1) >> 1,
                    (wc + nec + 1) >> 1, (wc + nc + nec + nwc + 2) >> 2 };
                const int predicted = guesses[predictor.best()];
                Choice<3> *share = colour && (i == 1 || i == 2) ? &m_shares[i - 1] : nullptr;
                const int shares[3] = { 0, green / 2, green };
                const int base = share ? shares[share->best()] : 0;
                // red and blue also follow how far green missed
                Mean &mean = m_errors[i * kBuckets
                    + s_buckets.of[std::min(activity + 2 * unsigned(std::abs(base)), 765u)]];
                const int actual = int8_t(uint8_t(((pixel >> shift) & 0xff) - predicted));
                const uint32_t coded = stream.golomb(
                    zigzag(int8_t(uint8_t(actual - base))), mean.parameter, kErrorLimit, 8);
                learn(mean, coded);
                const int error = int8_t(uint8_t(unzigzag(coded & 0xff) + base));
                const int rebuilt = uint8_t(predicted + error);
                value |= uint32_t(rebuilt) << shift;
                predictor.learn(rebuilt, guesses);
                if (share)
                    share->learn(error, shares);
                else if (i == 0)
                    green = error;
            }
            row[x++] = value;
        }
    }
    return true;
}

void ChannelCoder::encode(uint32_t *pixels, uint32_t width, uint32_t rows, unsigned channels,
    std::vector<uint8_t> &out, uint64_t limit)
{
    BitWriter stream(out);
    code(stream, pixels, width, rows, channels, limit);
    stream.finish();
}

bool ChannelCoder::decode(const uint8_t *data, uint32_t length, uint32_t width, uint32_t rows,
    unsigned channels, uint32_t *pixels)
{
    BitReader stream(data, length);
    return code(stream, pixels, width, rows, channels, UINT64_MAX) && !stream.overrun();
}
