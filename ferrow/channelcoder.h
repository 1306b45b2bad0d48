#pragma once

#include <array>
#include <cstdlib>
#include <cstdint>
#include <vector>

// Lossless coding of true-colour (and 16-bit) pixels into a plain bit stream, for images of
// many colours where a binary coder would spend too much CPU: each channel predicted from its
// neighbours by the predictor that lately missed least in a context of the local activity, red
// and blue less the share of green's error that lately matched theirs, the error in an adaptive
// Golomb-Rice code whose parameter follows the mean error of the context; runs of a pixel
// equal to its flat neighbourhood go as their length.
//
// Pixels have 2 to 4 channels of a byte: two are plain bytes; three or four are blue, green,
// red and x from the least significant byte up. Both ends keep one per direction and code
// the same images in the same order. Copyable; one thread.
class ChannelCoder final
{
public:
    ChannelCoder();

    // Appends the stream to out, or stops at the end of a row once out holds more than limit
    // bytes (for a measure). The pixels are written back as the decoder rebuilds them:
    // unchanged, but for channels above `channels`, which come back as zero.
    void encode(uint32_t *pixels, uint32_t width, uint32_t rows, unsigned channels,
        std::vector<uint8_t> &out, uint64_t limit = UINT64_MAX);
    // False when the stream ends before the pixels do or holds a run past its row.
    [[nodiscard]] bool decode(const uint8_t *stream, uint32_t length, uint32_t width,
        uint32_t rows, unsigned channels, uint32_t *pixels);

    void reset();
    bool operator==(const ChannelCoder &other) const;

    // Mean error so far of one context: sum of magnitudes and count (halved now and then),
    // and the Golomb-Rice parameter that suits it: the least k with count << k >= sum.
    struct Mean {
        uint32_t sum = 4;
        uint32_t count = 1;
        uint32_t parameter = 2;
        bool operator==(const Mean &other) const = default;
    };

    // Of a few ways to guess a value, the one whose guesses lately missed least (misses
    // halved now and then).
    template <unsigned N> struct Choice {
        std::array<uint32_t, N> misses {};
        uint32_t count = 0;
        unsigned best() const
        {
            unsigned best = 0;
            for (unsigned i = 1; i < N; ++i)
                best = misses[i] < misses[best] ? i : best;
            return best;
        }
        void learn(int actual, const int (&guesses)[N])
        {
            for (unsigned i = 0; i < N; ++i)
                misses[i] += uint32_t(std::abs(actual - guesses[i]));
            if (++count == 256) {
                count = 0;
                for (uint32_t &miss : misses)
                    miss >>= 1;
            }
        }
        bool operator==(const Choice &other) const = default;
    };

private:
    template <typename Stream>
    bool code(Stream &stream, uint32_t *pixels, uint32_t width, uint32_t rows, unsigned channels,
        uint64_t limit);

    static constexpr unsigned kBuckets = 16;
    std::array<Mean, 4 * kBuckets> m_errors;
    std::array<Mean, 2> m_runs;
    // per channel and activity: median edge, mean of left and above, of left and above-right,
    // of all four
    std::array<Choice<4>, 4 * kBuckets> m_predictors;
    // red and blue: none, half or all of green's error
    std::array<Choice<3>, 2> m_shares;
};
