#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A strict reader of HTTP/1.x request heads, in plain C++ so that it can be fuzzed on its own.
//
// The head is the request line and the header lines, each ended by CR LF, up to the blank
// line. Accepted: "METHOD SP TARGET SP HTTP/1.d" with a token for the method and visible
// ASCII for the target; header lines "name: value" with a token name (no blank before the
// colon), blanks around the value dropped; a line that starts with a blank or a tab
// continues the previous value (joined with one blank). Refused: a bare CR or LF anywhere,
// control characters, a continuation with nothing to continue, a version other than 1.x.
// Repeated fields are all kept in order; what a repeat means is the caller's decision.
namespace Drennick
{

struct HeaderField {
    std::string name;
    std::string value;
};

struct RequestHead {
    std::string method;
    std::string target;
    int majorVersion = 0;
    int minorVersion = 0;
    std::vector<HeaderField> fields;

    // The fields called name, compared without regard to ASCII case, in order.
    std::vector<std::string_view> values(std::string_view name) const;
};

// Where the head of a request that is still arriving ends.
struct HeadScan {
    enum class State {
        Incomplete, // no blank line yet; wait for more
        Complete, // headLength bytes of head (the last CR LF included), body at bodyStart
        Malformed, // a bare CR or LF, or no blank line within the size limit
    };
    State state = State::Incomplete;
    std::size_t headLength = 0;
    std::size_t bodyStart = 0;
};

// Looks for the first CR LF CR LF in what has arrived so far. A head, blank line included,
// may take at most maximumSize bytes.
HeadScan scanRequestHead(std::string_view received, std::size_t maximumSize);

// Parses a head as scanRequestHead delimits it (every line ended by CR LF, blank line left
// out). Nothing when it is not a valid request head.
std::optional<RequestHead> parseRequestHead(std::string_view head);

// A Content-Length value: decimal digits only, at most what fits in 63 bits. Nothing for
// an empty value, a sign, blanks, other characters or an overflow.
std::optional<std::int64_t> parseContentLength(std::string_view value);

// ASCII-only case-insensitive comparison, as header names and tokens are compared.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace Drennick
