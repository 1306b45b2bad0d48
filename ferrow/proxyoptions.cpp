#include "proxyoptions.h"

#include <QRegularExpression>

#include <cstring>
#include <functional>
#include <limits>

namespace {

// One option: its word, its messages and how its value is read.
struct OptionRule
{
    const char *word;
    const char *invalid;   // value rejected
    const char *repeated;  // given twice
    const char *noValue;   // last word
    std::function<bool(const QString &)> apply;
};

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
        if (seen[r]) {
            error = QString::fromLatin1(rule.repeated);
            return false;
        }
        seen[r] = true;
        if (i + 1 >= arguments.size()) {
            error = QString::fromLatin1(rule.noValue);
            return false;
        }
        if (!rule.apply(arguments.at(++i))) {
            error = QString::fromLatin1(rule.invalid);
            return false;
        }
    }
    return true;
}

bool readInt(const QString &text, int low, int high, int &out)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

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

} // namespace

bool getMode(QStringList &arguments, bool &isClient, QString &error)
{
    if (arguments.isEmpty()) {
        isClient = false;
        return true;
    }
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
        {"--display", "Invalid display", "Already seen a display", "Display requires a value",
         [&](const QString &v) { return readInt(v, 0, std::numeric_limits<int>::max(), options.display); }},
        {"--listen", "Invalid listen", "Already seen a listen", "Listen requires a value",
         [&](const QString &v) { return readInt(v, 0, kMaxPort, options.listenPort); }},
    };
    return parseWithRules(arguments, rules, false, error);
}

bool parseServerArguments(const QStringList &arguments, ServerOptions &options, QString &error)
{
    const std::vector<OptionRule> rules = {
        {"--host", "", "Already seen a host", "Host requires a value",
         [&](const QString &v) {
             options.host = v;
             return true;
         }},
        {"--port", "Invalid port", "Already seen a port", "Port requires a value",
         [&](const QString &v) { return readInt(v, 0, kMaxPort, options.port); }},
        {"--fakeCookie", "Invalid fake cookie", "Already seen a fake cookie",
         "Fake cookie requires a value",
         [&](const QString &v) { return decodeCookie(v, options.fakeCookie); }},
        {"--realCookie", "Invalid real cookie", "Already seen a real cookie",
         "Real cookie requires a value",
         [&](const QString &v) { return decodeCookie(v, options.realCookie); }},
        {"--imageCacheSize", "Invalid image cache size", "Already seen an image cache size",
         "Image cache size requires a value",
         [&](const QString &v) { return readUInt32(v, options.imageCacheSize); }},
        {"--compressionLevel", "Invalid compression level", "Already seen a compression level",
         "Compression level requires a value",
         [&](const QString &v) { return readInt(v, 0, 9, options.compressionLevel); }},
        {"--linkType", "Invalid link type", "Already seen a link type",
         "Link type requires a value",
         [&](const QString &v) { return readInt(v, 0, 4, options.linkType); }},
        {"--resize", "Invalid resize", "Already seen a resize", "Resize requires a value",
         [&](const QString &v) {
             if (v != QLatin1String("yes") && v != QLatin1String("no"))
                 return false;
             options.resize = v == QLatin1String("yes");
             return true;
         }},
        {"--keyboard", "", "Already seen a keyboard", "Keyboard requires a value",
         [&](const QString &v) {
             options.keyboard = v;
             return true;
         }},
    };
    return parseWithRules(arguments, rules, false, error);
}

bool parseRemoteArguments(const QStringList &words, RemoteSettings &settings, QString &error)
{
    const std::vector<OptionRule> rules = {
        {"--imageCacheSize", "Invalid image cache size", "Already seen an image cache size",
         "Image cache size requires a value",
         [&](const QString &v) { return readUInt32(v, settings.imageCacheSize); }},
        {"--compressionLevel", "Invalid compression level", "Already seen a compression level",
         "Compression level requires a value",
         [&](const QString &v) { return readInt(v, 0, 9, settings.compressionLevel); }},
        {"--linkType", "Invalid link type", "Already seen a link type",
         "Link type requires a value",
         [&](const QString &v) { return readInt(v, 0, 4, settings.linkType); }},
        {"--resize", "Invalid resize", "Already seen a resize", "Resize requires a value",
         [&](const QString &v) {
             int r = 0;
             if (!readInt(v, 0, 1, r))
                 return false;
             settings.resize = r == 1;
             return true;
         }},
        {"--keyboard", "", "Already seen a keyboard", "Keyboard requires a value",
         [&](const QString &v) {
             settings.keyboard = v;
             return true;
         }},
    };
    return parseWithRules(words, rules, true, error);
}

bool decodeCookie(const QString &hex, QByteArray &cookie)
{
    // Exactly 32 hexadecimal digits: fromHex alone would skip stray characters silently.
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    if (!hexDigits.match(hex).hasMatch())
        return false;
    cookie = QByteArray::fromHex(hex.toLatin1());
    return true;
}

void scrubCookieArguments(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--fakeCookie") == 0 || std::strcmp(argv[i], "--realCookie") == 0) {
            ++i;
            std::memset(argv[i], 'x', std::strlen(argv[i]));
        }
    }
}
