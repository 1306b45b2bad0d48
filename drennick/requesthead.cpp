#include "requesthead.h"

#include <limits>

namespace Drennick
{

namespace
{

constexpr std::string_view LineEnd = "\r\n";

bool isTokenCharacter(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!isTokenCharacter(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Field values may hold blanks, visible ASCII and bytes above 0x7f; no other control codes.
bool isValueText(std::string_view text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 ? u != '\t' : u == 0x7f)
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool parseRequestLine(std::string_view line, RequestHead *head)
{
    const std::size_t firstBlank = line.find(' ');
    if (firstBlank == std::string_view::npos)
        return false;
    const std::string_view method = line.substr(0, firstBlank);
    const std::string_view rest = line.substr(firstBlank + 1);
    const std::size_t secondBlank = rest.find(' ');
    if (secondBlank == std::string_view::npos)
        return false;
    const std::string_view target = rest.substr(0, secondBlank);
    const std::string_view version = rest.substr(secondBlank + 1);

    if (!isToken(method) || target.empty())
        return false;
    for (const char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f)
            return false;
    }
    // "HTTP/" digit "." digit, and only the major version this reader knows.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[5] != '1'
        || version[6] != '.' || version[7] < '0' || version[7] > '9')
        return false;

    head->method = method;
    head->target = target;
    head->majorVersion = 1;
    head->minorVersion = version[7] - '0';
    return true;
}

bool parseFieldLine(std::string_view line, RequestHead *head)
{
    if (isBlank(line.front())) {
        // A folded line continues the value before it.
        if (head->fields.empty())
            return false;
        const std::string_view more = trimmed(line);
        if (!isValueText(more))
            return false;
        std::string &value = head->fields.back().value;
        if (!value.empty() && !more.empty())
            value += ' ';
        value += more;
        return true;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (!isToken(name) || !isValueText(value))
        return false;
    head->fields.push_back({ std::string(name), std::string(value) });
    return true;
}

} // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::vector<std::string_view> RequestHead::values(std::string_view name) const
{
    std::vector<std::string_view> found;
    for (const HeaderField &field : fields) {
        if (equalsIgnoringCase(field.name, name))
            found.push_back(field.value);
    }
    return found;
}

HeadScan scanRequestHead(std::string_view received, std::size_t maximumSize)
{
    HeadScan scan;
    const std::size_t limit = received.size() < maximumSize ? received.size() : maximumSize;
    for (std::size_t i = 0; i < limit; ++i) {
        const char c = received[i];
        if (c == '\n' && (i == 0 || received[i - 1] != '\r')) {
            scan.state = HeadScan::State::Malformed;
            return scan;
        }
        if (c != '\r')
            continue;
        if (i + 1 == received.size())
            break; // the LF may still come
        if (received[i + 1] != '\n') {
            scan.state = HeadScan::State::Malformed;
            return scan;
        }
        if (i + 3 < received.size() && received.compare(i, 4, "\r\n\r\n") == 0) {
            if (i + 4 > maximumSize)
                break;
            scan.state = HeadScan::State::Complete;
            scan.headLength = i + 2;
            scan.bodyStart = i + 4;
            return scan;
        }
    }
    if (received.size() >= maximumSize)
        scan.state = HeadScan::State::Malformed;
    return scan;
}

std::optional<RequestHead> parseRequestHead(std::string_view head)
{
    RequestHead result;
    bool first = true;
    while (!head.empty()) {
        const std::size_t end = head.find(LineEnd);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end + LineEnd.size());
        if (line.find_first_of("\r\n") != std::string_view::npos)
            return std::nullopt;
        if (line.empty())
            return std::nullopt; // the blank line ends a head; it is not part of one
        if (first ? !parseRequestLine(line, &result) : !parseFieldLine(line, &result))
            return std::nullopt;
        first = false;
    }
    if (first)
        return std::nullopt;
    return result;
}

std::optional<std::int64_t> parseContentLength(std::string_view value)
{
    if (value.empty())
        return std::nullopt;
    constexpr std::int64_t Maximum = std::numeric_limits<std::int64_t>::max();
    std::int64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (length > (Maximum - digit) / 10)
            return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

} // namespace Drennick
