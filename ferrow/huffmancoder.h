#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class EncodeBuffer;
class DecodeBuffer;

// Prefix code over the symbols 0..N, where N is the escape: a value at or above N is sent as
// the escape's code followed by the value in 16 bits. Built once; const use is thread-safe.
class HuffmanCoder final
{
public:
    // From weights of the symbols 0..N-1 (N = weights.size()) and the escape's weight.
    HuffmanCoder(const std::vector<uint32_t> &weights, uint32_t escapeWeight);
    // From fixed code strings of '0' and '1', one per symbol; the last one is the escape.
    explicit HuffmanCoder(const std::vector<std::string_view> &codes);

    void encode(uint32_t value, EncodeBuffer &buffer) const;
    [[nodiscard]] bool decode(DecodeBuffer &buffer, uint32_t &value) const;

    uint32_t escapeSymbol() const { return m_escape; }
    // The code of a symbol as '0'/'1' text (tests).
    std::string code(uint32_t symbol) const;

    // The coders of the image codec, built at their first use (thread-safe): a link that codes
    // no bitmap the original way, as every level-4 link, never builds them.
    static const HuffmanCoder &firstRowZeroRuns();
    static const HuffmanCoder &firstRowOneRuns();
    static const HuffmanCoder &columnZeroRuns();
    static const HuffmanCoder &columnOneRuns();
    static const HuffmanCoder &modes();

private:
    struct Node {
        int32_t child[2] = { -1, -1 };
        uint32_t symbol = 0;
    };
    struct Code {
        uint64_t bits = 0; // first bit highest; trees are at most 64 deep
        uint32_t length = 0;
    };
    void assignCodes(int32_t root);

    std::vector<Node> m_nodes;
    int32_t m_root = -1;
    std::vector<Code> m_codes;
    uint32_t m_escape = 0;
};
