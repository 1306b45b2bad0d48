/*
 * Builds prefix codes and turns numbers into their bits and back. Both constructors fill one node
 * array and finish in assignCodes, which flattens the tree into a table; encode reads that table,
 * while decode walks the nodes bit by bit. NodeHeap decides the shape of a tree made from weights,
 * so its handling of equal weights is part of the link format. The static functions at the end
 * hold the fixed tables for the image codec's run lengths and row modes.
 */
#include "huffmancoder.h"

#include "decodebuffer.h"
#include "encodebuffer.h"

#include <utility>

namespace
{

// A binary min-heap with the exact tie rules both ends of the link use, so that equal weights
// give the same tree everywhere.
class NodeHeap
{
public:
    struct Item {
        uint64_t weight;
        int32_t node;
    };

    // Sifts up with a strict comparison, so an item as light as its parent stays below it.
    // Swapping equal weights as well would change codes on the link.
    void push(Item item)
    {
        m_items.push_back(item);
        size_t i = m_items.size() - 1;
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!(m_items[i].weight < m_items[parent].weight))
                break;
            std::swap(m_items[i], m_items[parent]);
            i = parent;
        }
    }

    // The heap must not be empty. The last item moves to the top and sinks; between equal children
    // the left one is taken, and an item as light as its lighter child stops.
    Item pop()
    {
        Item top = m_items.front();
        m_items.front() = m_items.back();
        m_items.pop_back();
        size_t i = 0;
        for (;;) {
            const size_t left = 2 * i + 1;
            const size_t right = left + 1;
            if (left >= m_items.size())
                break;
            size_t child = left;
            if (right < m_items.size() && m_items[right].weight < m_items[left].weight)
                child = right;
            if (!(m_items[child].weight < m_items[i].weight))
                break;
            std::swap(m_items[i], m_items[child]);
            i = child;
        }
        return top;
    }

    size_t size() const { return m_items.size(); }

private:
    std::vector<Item> m_items;
};

} // namespace

// Merges the two lightest nodes until one is left, the first popped becoming branch 0. With
// weights 5 and 2 and escape weight 1, the escape and symbol 1 merge to weight 3 and then join
// symbol 0, which gives the codes 1 for symbol 0, 01 for symbol 1 and 00 for the escape.
HuffmanCoder::HuffmanCoder(const std::vector<uint32_t> &weights, uint32_t escapeWeight)
    : m_escape(uint32_t(weights.size()))
{
    NodeHeap heap;
    // Leaves go in by symbol with the escape last, because insertion order also settles ties. A
    // symbol of weight 0 still gets a leaf, so it can be coded.
    for (uint32_t symbol = 0; symbol <= m_escape; ++symbol) {
        Node leaf;
        leaf.symbol = symbol;
        m_nodes.push_back(leaf);
        heap.push(
            { symbol < m_escape ? weights[symbol] : escapeWeight, int32_t(m_nodes.size() - 1) });
    }
    while (heap.size() >= 2) {
        const NodeHeap::Item a = heap.pop();
        const NodeHeap::Item b = heap.pop();
        Node inner;
        inner.child[0] = a.node;
        inner.child[1] = b.node;
        m_nodes.push_back(inner);
        heap.push({ a.weight + b.weight, int32_t(m_nodes.size() - 1) });
    }
    m_root = heap.pop().node;
    m_codes.assign(m_escape + 1, Code {});
    assignCodes(m_root);
}

HuffmanCoder::HuffmanCoder(const std::vector<std::string_view> &codes)
    : m_escape(uint32_t(codes.size()))
{
    // Every symbol has a code here; the escape has none and never occurs.
    m_nodes.push_back(Node {});
    m_root = 0;
    for (uint32_t symbol = 0; symbol < codes.size(); ++symbol) {
        int32_t node = m_root;
        for (char c : codes[symbol]) {
            const int side = c == '1' ? 1 : 0;
            if (m_nodes[node].child[side] < 0) {
                m_nodes.push_back(Node {});
                // The parent is indexed afresh because push_back may have moved the node array.
                m_nodes[node].child[side] = int32_t(m_nodes.size() - 1);
            }
            node = m_nodes[node].child[side];
        }
        m_nodes[node].symbol = symbol;
    }
    m_codes.assign(m_escape + 1, Code {});
    assignCodes(m_root);
}

void HuffmanCoder::assignCodes(int32_t root)
{
    // Iterative walk: a degenerate weight table can make the tree deep.
    std::vector<std::pair<int32_t, Code>> stack { { root, Code {} } };
    while (!stack.empty()) {
        auto [node, code] = stack.back();
        stack.pop_back();
        const Node &n = m_nodes[node];
        if (n.child[0] < 0 && n.child[1] < 0) {
            if (n.symbol < m_codes.size())
                m_codes[n.symbol] = code;
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            if (n.child[side] >= 0)
                stack.push_back(
                    { n.child[side], Code { (code.bits << 1) | uint64_t(side), code.length + 1 } });
        }
    }
}

void HuffmanCoder::encode(uint32_t value, EncodeBuffer &buffer) const
{
    const uint32_t symbol = value < m_escape ? value : m_escape;
    const Code &code = m_codes[symbol];
    // Bits go out singly, the first code bit first, which is the order decode walks the tree; a
    // wider write could be split at a byte boundary with its low part first.
    for (uint32_t i = code.length; i > 0; --i)
        buffer.encodeDirect((code.bits >> (i - 1)) & 1, 1);
    // The escaped value follows whole, not reduced by the escape's number.
    if (value >= m_escape)
        buffer.encodeValue(value, 16, 8);
}

bool HuffmanCoder::decode(DecodeBuffer &buffer, uint32_t &value) const
{
    value = 0;
    int32_t node = m_root;
    while (m_nodes[node].child[0] >= 0 || m_nodes[node].child[1] >= 0) {
        uint32_t bit = 0;
        if (!buffer.decodeDirect(bit, 1))
            return false;
        const int32_t next = m_nodes[node].child[bit];
        // Inner nodes built from weights have both branches; a tree built from code strings may
        // lack one, and bits that lead there are refused.
        if (next < 0)
            return buffer.fail(DecodeStatus::Malformed, "bits that are no prefix code");
        node = next;
    }
    const uint32_t symbol = m_nodes[node].symbol;
    if (symbol < m_escape) {
        value = symbol;
        return true;
    }
    return buffer.decodeValue(value, 16, 8);
}

std::string HuffmanCoder::code(uint32_t symbol) const
{
    std::string text;
    if (symbol >= m_codes.size())
        return text;
    const Code &c = m_codes[symbol];
    for (uint32_t i = c.length; i > 0; --i)
        text += ((c.bits >> (i - 1)) & 1) ? '1' : '0';
    return text;
}

// The position in the list is the run length, so the order of the weights fixes the codes at both
// ends. A run longer than the list covers goes through the escape.
const HuffmanCoder &HuffmanCoder::firstRowZeroRuns()
{
    static const HuffmanCoder coder(
        { 82551, 69015, 30616, 24739, 15491, 10108, 7422, 7569, 3408, 3457, 2013, 2144, 3527, 3187,
            2883, 1717, 1487, 1024, 789, 618, 993, 1029, 664, 711, 667, 736, 572, 492, 909, 432,
            422, 306, 269, 265, 522, 445, 249, 210, 252, 150, 189, 181, 253, 217, 251, 272, 183,
            231, 198, 186, 177, 196, 134, 287, 190, 327, 150, 155, 119, 138, 230, 262, 0 },
        15400);
    return coder;
}

const HuffmanCoder &HuffmanCoder::firstRowOneRuns()
{
    static const HuffmanCoder coder(
        { 181385, 57253, 51214, 19913, 14296, 8104, 3138, 1706, 1985, 1244, 1011, 581, 869, 327,
            456, 397, 661, 191, 198, 155, 95, 76, 28, 18, 10, 3, 3, 11, 2, 0, 6, 2 },
        4);
    return coder;
}

// Several weights here are zero, as is the escape's, so the codes of those symbols rest on
// NodeHeap's order for equal weights.
const HuffmanCoder &HuffmanCoder::columnZeroRuns()
{
    static const HuffmanCoder coder(
        { 4646, 5347, 7237, 10526, 11306, 4105, 2643, 1766, 6663, 3805, 2908, 1225, 502, 1161, 758,
            363, 186, 75, 61, 513, 120, 4, 21, 4, 0, 0, 29, 1, 0, 0, 0, 0 },
        0);
    return coder;
}

const HuffmanCoder &HuffmanCoder::columnOneRuns()
{
    static const HuffmanCoder coder(
        { 20339, 8153, 4903, 2193, 933, 310, 1024, 402, 486, 645, 598, 132, 162, 92, 35, 5, 3, 7,
            10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
        0);
    return coder;
}

// The symbols are the mode numbers of ImageCodec::encodeRuns: an unmoved change costs one bit, a
// shift by one position three bits and a shift by two five.
const HuffmanCoder &HuffmanCoder::modes()
{
    static const HuffmanCoder coder(
        std::vector<std::string_view> { "0", "100", "110", "101", "1111", "11100", "11101" });
    return coder;
}
