#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Lossless coding of true-colour (and 16-bit) pixels into a plain bit stream, for images of
// many colours where a binary coder would spend too much CPU: each channel predicted from its
// neighbours (median edge predictor), red and blue less the share of green's error that has
// lately matched theirs, the error in an adaptive Golomb-Rice code whose parameter follows the
// mean error in a context of the local activity; runs of a pixel equal to its flat
// neighbourhood go as their length.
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

    // Mean error so far of one context: sum of magnitudes and count (halved now and then).
    struct Mean {
        uint32_t sum = 4;
        uint32_t count = 1;
        bool operator==(const Mean &other) const = default;
    };

    // How much of green's error red or blue share: none, half or all, whichever lately cost
    // least.
    struct Share {
        std::array<uint32_t, 3> costs {};
        uint32_t count = 0;
        int part(int green) const;
        void learn(int green, int error);
        bool operator==(const Share &other) const = default;
    };

private:
    template <typename Stream>
    bool code(Stream &stream, uint32_t *pixels, uint32_t width, uint32_t rows, unsigned channels,
        uint64_t limit);

    static constexpr unsigned kBuckets = 16;
    std::array<Mean, 4 * kBuckets> m_errors;
    std::array<Mean, 2> m_runs;
    std::array<Share, 2> m_shares;
};
