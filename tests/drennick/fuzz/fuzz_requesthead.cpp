// Feeds arbitrary bytes to the request-head reader as the server does: scan for the end of
// the head, parse what the scan delimits, read each Content-Length. Any input must end in
// a clean answer; the checks below trap on an answer that contradicts the input.
#include "requesthead.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Drennick;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    constexpr std::size_t Maximum = 16 * 1024;

    const HeadScan scan = scanRequestHead(input, Maximum);
    if (scan.state == HeadScan::State::Complete) {
        check(scan.bodyStart == scan.headLength + 2 && scan.bodyStart <= size
            && scan.bodyStart <= Maximum);
        check(input.substr(scan.headLength - 2, 4) == "\r\n\r\n");
        const std::string_view head = input.substr(0, scan.headLength);
        if (const std::optional<RequestHead> request = parseRequestHead(head)) {
            check(!request->method.empty() && request->target.size() < head.size());
            check(request->majorVersion == 1);
            for (const std::string_view length : request->values("content-length"))
                parseContentLength(length);
        }
    }
    parseRequestHead(input);
    parseContentLength(input);
    return 0;
}
