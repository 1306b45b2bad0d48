/*
 * Turns lists of words into option structs by driving one loop with tables of rules. Each parse
 * function builds rules whose lambdas write straight into the caller's struct, then hands them to
 * parseWithRules, which pairs words with values and picks the error text. Fields whose option is
 * absent keep what the struct held before, so the defaults come from the caller. A failed parse
 * can leave earlier options already stored. getMode takes the mode word off the list, so it has to
 * run before the list goes to a parser that rejects unknown words.
 */
#include "proxyoptions.h"


#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace
{

// One option: its word, its messages and how its value is read.
struct OptionRule {
    const char *word;
    const char *invalid; // value rejected
    const char *repeated; // given twice
    const char *noValue; // last word
    // Checks and stores in one step; returning false makes the loop report the invalid text.
    std::function<bool(const QString &)> apply;
};

// Expects word and value pairs. With skipUnknown, only the unknown word itself is passed over and
// the word after it is looked up in its turn: in "--foo 3 --resize 1" both "--foo" and "3" are
// skipped, then "--resize" takes "1".
bool parseWithRules(const QStringList &arguments, const std::vector<OptionRule> &rules,
    bool skipUnknown, QString &error)
{
    std::vector<bool> seen(rules.size(), false);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        size_t r = 0;
        while (r < rules.size() && word != QLatin1String(rules[r].word))
            ++r;
        if (r == rules.size()) {
            if (skipUnknown)
                continue;
            error = QStringLiteral("Unrecognized argument '%1'").arg(word);
            return false;
        }
        const OptionRule &rule = rules[r];
        // Tested before the value is looked at, so a repeated option is reported as such even when
        // it is the last word.
        if (seen[r]) {
            error = QString::fromLatin1(rule.repeated);
            return false;
        }
        seen[r] = true;
        if (i + 1 >= arguments.size()) {
            error = QString::fromLatin1(rule.noValue);
            return false;
        }
        // The increment consumes the value, so the next round starts at an option word. A value is
        // never matched against the rules, even if it looks like an option.
        if (!rule.apply(arguments.at(++i))) {
            error = QString::fromLatin1(rule.invalid);
            return false;
        }
    }
    return true;
}

// Both bounds are inclusive. Parsing in 64 bits lets the range test run before the cast to int, so
// the cast cannot lose anything; out changes only on success.
bool readInt(const QString &text, int low, int high, int &out)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

// Takes 0 to 4294967295; 4294967296 fails in toUInt. A leading sign is refused separately, so "+5"
// is rejected here although readInt takes it.
bool readUInt32(const QString &text, quint32 &out)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    if (!ok || text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
        return false;
    out = v;
    return true;
}

constexpr int kMaxPort = 65535;

// The settings the server end takes on its command line and passes on in its hello; the
// hello gives "--resize" as 0 or 1, the command line as "yes" or "no".
void appendSettingRules(std::vector<OptionRule> &rules, quint32 &imageCacheSize,
    int &compressionLevel, int &linkType, bool &resize, bool numericResize, QString &keyboard)
{
    rules.push_back({ "--imageCacheSize", "Invalid image cache size",
        "Already seen an image cache size", "Image cache size requires a value",
        [&](const QString &v) { return readUInt32(v, imageCacheSize); } });
    rules.push_back({ "--compressionLevel", "Invalid compression level",
        "Already seen a compression level", "Compression level requires a value",
        [&](const QString &v) { return readInt(v, 0, 9, compressionLevel); } });
    rules.push_back({ "--linkType", "Invalid link type", "Already seen a link type",
        "Link type requires a value",
        [&](const QString &v) { return readInt(v, 0, 4, linkType); } });
    // numericResize is captured by value because the lambda runs after this function has returned.
    // The other captures refer to the caller's variables, which must outlive the rules.
    rules.push_back({ "--resize", "Invalid resize", "Already seen a resize",
        "Resize requires a value", [&resize, numericResize](const QString &v) {
            const QLatin1String yes(numericResize ? "1" : "yes");
            const QLatin1String no(numericResize ? "0" : "no");
            if (v != yes && v != no)
                return false;
            resize = v == yes;
            return true;
        } });
    // Any text is accepted, even an empty one, so the invalid message is never used.
    rules.push_back({ "--keyboard", "", "Already seen a keyboard", "Keyboard requires a value",
        [&](const QString &v) {
            keyboard = v;
            return true;
        } });
}

} // namespace

bool getMode(QStringList &arguments, bool &isClient, QString &error)
{
    if (arguments.isEmpty()) {
        isClient = false;
        return true;
    }
    // The word is removed even when it turns out to be unrecognized.
    const QString mode = arguments.takeFirst();
    if (mode == QLatin1String("--client")) {
        isClient = true;
        return true;
    }
    if (mode == QLatin1String("--server")) {
        isClient = false;
        return true;
    }
    error = QStringLiteral("Unrecognized mode '%1'").arg(mode);
    return false;
}

bool parseClientArguments(const QStringList &arguments, ClientOptions &options, QString &error)
{
    const std::vector<OptionRule> rules = {
        { "--display", "Invalid display", "Already seen a display", "Display requires a value",
            [&](const QString &v) {
                return readInt(v, 0, std::numeric_limits<int>::max(), options.display);
            } },
        { "--listen", "Invalid listen", "Already seen a listen", "Listen requires a value",
            [&](const QString &v) { return readInt(v, 0, kMaxPort, options.listenPort); } },
    };
    return parseWithRules(arguments, rules, false, error);
}

bool parseServerArguments(const QStringList &arguments, ServerOptions &options, QString &error)
{
    std::vector<OptionRule> rules = {
        { "--host", "", "Already seen a host", "Host requires a value",
            [&](const QString &v) {
                options.host = v;
                return true;
            } },
        { "--port", "Invalid port", "Already seen a port", "Port requires a value",
            [&](const QString &v) { return readInt(v, 0, kMaxPort, options.port); } },
        { "--fakeCookie", "Invalid fake cookie", "Already seen a fake cookie",
            "Fake cookie requires a value",
            [&](const QString &v) { return decodeCookie(v, options.fakeCookie); } },
        { "--realCookie", "Invalid real cookie", "Already seen a real cookie",
            "Real cookie requires a value",
            [&](const QString &v) { return decodeCookie(v, options.realCookie); } },
    };
    // The false selects "yes" and "no" for "--resize".
    appendSettingRules(rules, options.imageCacheSize, options.compressionLevel, options.linkType,
        options.resize, false, options.keyboard);
    return parseWithRules(arguments, rules, false, error);
}

bool parseRemoteArguments(const QStringList &words, RemoteSettings &settings, QString &error)
{
    std::vector<OptionRule> rules;
    appendSettingRules(rules, settings.imageCacheSize, settings.compressionLevel, settings.linkType,
        settings.resize, true, settings.keyboard);
    // Skipping covers unknown words only: a repeated or malformed known setting still fails the
    // parse.
    return parseWithRules(words, rules, true, error);
}

bool decodeCookie(const QString &hex, QByteArray &cookie)
{
    // Exactly 32 hexadecimal digits: fromHex alone would skip stray characters silently.
    const auto hexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    if (hex.size() != 32 || !std::all_of(hex.begin(), hex.end(), hexDigit))
        return false;
    // Two digits make one byte, so 32 digits give 16 bytes.
    cookie = QByteArray::fromHex(hex.toLatin1());
    return true;
}

void scrubCookieArguments(int argc, char **argv)
{
    // Stopping one short of argc guarantees that a matched option has a value after it.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--fakeCookie") == 0
            || std::strcmp(argv[i], "--realCookie") == 0) {
            ++i;
            // Overwrites in place up to the terminator, so the length stays the same: 32 digits
            // become 32 x characters.
            std::memset(argv[i], 'x', std::strlen(argv[i]));
        }
    }
}
