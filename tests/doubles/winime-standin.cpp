// Stands in for the X server's "WinIME" extension, which no X server here has: an X protocol
// proxy in front of a real Xvfb, on a display socket of its own.
//
//   winime-standin --xvfb :N --log FILE --control SOCKET
//                  [--auth-name NAME [--auth-data HEX]]
//
// Prints its display number on standard output once clients can connect. Towards its
// clients it answers QueryExtension "WinIME" as present, records each WinIME request (one
// line each in the log) and forwards it as a request of the same count, so sequence
// numbers stay right: a request without reply as NoOperation of the same length,
// GetCompositionString as GetInputFocus, whose reply it replaces by the WinIME one. It
// checks the authorization of each setup request (logged, refused when it differs from
// --auth-name/--auth-data) and reaches Xvfb without one.
//
// Control socket, one command a line, answered "ok" or "error ...":
//   commit CTX TEXT   queue TEXT (bytes up to the line end) for CTX, send a result event
//   start CTX         send a start event for CTX
// Events go out between two whole messages and carry the last sequence number sent.

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The opcode and the event and error bases this proxy hands out in its QueryExtension answer.
// Clients build their WinIME requests from that answer, so takeRequests can pick them out by
// comparing the first byte with kMajorOpcode.
constexpr uint8_t kMajorOpcode = 200;
constexpr uint8_t kFirstEvent = 100;
constexpr uint8_t kFirstError = 200;
// Request opcodes of the core X protocol: one is watched for, the other two are what WinIME
// requests are turned into.
constexpr uint8_t kQueryExtension = 98;
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kNoOperation = 127;

// Written by the signal handler and read by the main loop. The loop's poll has no timeout; a
// signal makes it fail with EINTR, and the loop condition then sees the flag.
volatile sig_atomic_t s_stop = 0;
// Global because the atexit handler takes no arguments. An empty string means there is nothing to
// remove, so claimDisplay clears both when it gives a number back.
std::string s_socketPath;
std::string s_lockPath;
FILE *s_log = nullptr;

void onSignal(int)
{
    s_stop = 1;
}

void cleanUp()
{
    if (!s_socketPath.empty())
        ::unlink(s_socketPath.c_str());
    if (!s_lockPath.empty())
        ::unlink(s_lockPath.c_str());
}

void logLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(s_log, format, args);
    va_end(args);
    std::fputc('\n', s_log);
    // Flushed line by line, so a test can read the log while the proxy is still running.
    std::fflush(s_log);
}

std::string hex(const uint8_t *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

size_t pad4(size_t n)
{
    // X pads variable data to four bytes: 5 becomes 8, 8 stays 8 and 0 stays 0.
    return (n + 3) & ~size_t(3);
}

// Reads and writes numbers in the byte order the client chose. The server link uses the same
// order, because the client's order byte is forwarded in the setup request, so one Order serves
// both directions of a connection.
struct Order
{
    bool msb = false;
    uint16_t get16(const uint8_t *p) const
    {
        return msb ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t get32(const uint8_t *p) const
    {
        // Built from two 16-bit halves. The bytes 01 02 03 04 give 0x01020304 with msb set and
        // 0x04030201 without.
        return msb ? uint32_t(get16(p)) << 16 | get16(p + 2)
                   : uint32_t(get16(p + 2)) << 16 | get16(p);
    }
    void put16(uint8_t *p, uint16_t v) const
    {
        if (msb) {
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v);
        } else {
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
        }
    }
    void put32(uint8_t *p, uint32_t v) const
    {
        put16(p + (msb ? 0 : 2), uint16_t(v >> 16));
        put16(p + (msb ? 2 : 0), uint16_t(v));
    }
};

// Which kind of substituted answer a forwarded request is waiting for; takeMessages chooses the
// rewrite by it.
enum class Pending { QueryWinIme, CompositionString };

// One client with its own link to Xvfb. The from buffers hold bytes until a whole message is
// there, and the to buffers hold whole messages not yet fully written. The descriptors are not
// closed on destruction; dropConnection does that.
struct Connection
{
    int client = -1;
    int server = -1;
    Order order;
    bool setupSent = false;   // the client's setup request went on
    bool setupDone = false;   // the server's setup reply came back
    bool closing = false;
    std::vector<uint8_t> fromClient;
    std::vector<uint8_t> fromServer;
    std::vector<uint8_t> toClient;
    std::vector<uint8_t> toServer;
    // Counts from 1 for the first request after the setup, as the X server does. The protocol
    // carries only the low 16 bits, hence the casts to uint16_t where it is used as a key: request
    // 65537 is looked up as 1.
    uint32_t requests = 0;     // sequence number of the last request forwarded
    uint16_t lastSequence = 0; // last sequence number sent to the client
    // Requests whose reply must be changed, by sequence number, with the context they name (0 for
    // QueryExtension). An entry goes away when its reply or error arrives.
    std::map<uint16_t, std::pair<Pending, uint32_t>> pending;
};

struct Options
{
    std::string xvfb;
    std::string logPath;
    std::string controlPath;
    // Kept apart from the expected value, so that "not checked" differs from "must be empty".
    bool checkName = false;
    std::string authName;
    bool checkData = false;
    std::vector<uint8_t> authData;
};

Options s_options;
// Held by pointer so that a Connection keeps its address when the vector grows or shrinks;
// s_contextOwner stores these addresses.
std::vector<std::unique_ptr<Connection>> s_connections;
// The connection that last created each context. The pointers are not owning, so dropConnection
// has to take them out before the Connection is destroyed.
std::map<uint32_t, Connection *> s_contextOwner;
// Committed texts by context, oldest first, waiting for GetCompositionString. They are not tied to
// a connection and stay when a client leaves.
std::map<uint32_t, std::deque<std::string>> s_texts;

// Appends to out as it goes, so out may hold the leading bytes when the result is false. An odd
// number of digits is rejected before anything is appended.
bool parseHex(const std::string &text, std::vector<uint8_t> &out)
{
    if (text.size() % 2)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char byte[3] = { text[i], text[i + 1], 0 };
        char *end = nullptr;
        out.push_back(uint8_t(std::strtoul(byte, &end, 16)));
        if (*end)
            return false;
    }
    return true;
}

// The address of path, or of the same name in the abstract name space (where X clients on
// Linux look first); false when the name does not fit.
bool unixAddress(const std::string &path, bool abstract, sockaddr_un &address, socklen_t &length)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The extra byte is the terminating zero of a path or the leading zero of an abstract name.
    // With the 108 bytes sun_path has on Linux, names of up to 106 bytes pass.
    if (path.size() + 1 >= sizeof address.sun_path)
        return false;
    if (abstract) {
        // The first byte of sun_path stays zero, which is what marks an abstract name.
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        // Every byte within the length counts as part of an abstract name, trailing zeros too. The
        // length therefore ends exactly at the name; with the whole structure's size, clients
        // would look for a different name.
        length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    } else {
        std::memcpy(address.sun_path, path.data(), path.size());
        length = sizeof address;
    }
    return true;
}

int connectUnix(const std::string &path, bool abstract)
{
    sockaddr_un address;
    socklen_t length;
    if (!unixAddress(path, abstract, address, length))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Xvfb by its abstract name first, as X clients do: an X server that ends unlinks its
// socket path by name, which can take away the path of the next server on that number.
int connectDisplay(const std::string &path)
{
    const int fd = connectUnix(path, true);
    return fd >= 0 ? fd : connectUnix(path, false);
}

// A listening socket at path, or under the same name in the abstract name space.
int listenUnix(const std::string &path, bool abstract = false)
{
    sockaddr_un address;
    socklen_t length;
    if (!unixAddress(path, abstract, address, length))
        return -1;
    // A socket file left behind would make bind fail. Abstract names have no file and vanish with
    // their socket.
    if (!abstract)
        ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A display number nobody holds: its lock file is created exclusively, as X servers do.
// Returns the listening sockets, path and abstract.
std::pair<int, int> claimDisplay(int *number)
{
    ::mkdir("/tmp/.X11-unix", 01777);
    for (int n = 64; n < 1000; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        // O_EXCL makes test and creation one step, so two processes trying the same number cannot
        // both get it. An existing lock file simply moves the search on to the next number.
        const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd < 0)
            continue;
        char pid[16];
        // The usual X lock file content: the process id right-aligned in ten columns and a line
        // feed, 11 bytes in all.
        const int length = std::snprintf(pid, sizeof pid, "%10d\n", int(::getpid()));
        if (::write(fd, pid, size_t(length)) != length) {
            ::close(fd);
            ::unlink(lock.c_str());
            continue;
        }
        ::close(fd);
        // Recorded at once, so that cleanUp removes the lock from here on.
        s_lockPath = lock;
        // Someone who holds the abstract name without a lock file keeps the number.
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        // The abstract name is tried before the path, because listenUnix unlinks an existing path.
        // Only when the abstract bind has succeeded is the path replaced, so a running server that
        // holds the abstract name keeps its socket file.
        const int abstract = listenUnix(path, true);
        if (abstract >= 0) {
            s_socketPath = path;
            const int listener = listenUnix(s_socketPath);
            if (listener >= 0) {
                *number = n;
                return { listener, abstract };
            }
            ::close(abstract);
        }
        ::unlink(lock.c_str());
        // The number has been given back. Without this, cleanUp could later unlink files that
        // another server has created under it.
        s_lockPath.clear();
        s_socketPath.clear();
    }
    return { -1, -1 };
}

// Queues the protocol's "Failed" setup reply: a zero status, the reason's length, version 11.0 and
// the length of the padded reason in four-byte units. A reason of 45 bytes is padded to 48, giving
// a unit count of 12 and a reply of 56 bytes. The reason's length has one byte, so it must not
// exceed 255.
void refuseSetup(Connection &c, const char *reason)
{
    const size_t length = std::strlen(reason);
    std::vector<uint8_t> reply(8 + pad4(length), 0);
    reply[0] = 0;
    reply[1] = uint8_t(length);
    c.order.put16(&reply[2], 11);
    c.order.put16(&reply[4], 0);
    c.order.put16(&reply[6], uint16_t(pad4(length) / 4));
    std::memcpy(&reply[8], reason, length);
    c.toClient.insert(c.toClient.end(), reply.begin(), reply.end());
    // The main loop drops a closing connection only once toClient is empty, so the client still
    // receives the reason.
    c.closing = true;
}

// The setup request: logged, checked, and sent on without authorization.
bool takeSetup(Connection &c)
{
    // False means either "not complete yet" or "refused". The main loop tells them apart by
    // setupSent and closing, and calls again with more bytes while setupSent is false.
    if (c.fromClient.size() < 12)
        return false;
    const uint8_t *b = c.fromClient.data();
    // Must come before the lengths are read, since they are already in the client's order.
    c.order.msb = b[0] == 'B';
    const size_t nameLength = c.order.get16(b + 6);
    const size_t dataLength = c.order.get16(b + 8);
    // Both fields are padded separately. An 18-byte name with 16 bytes of data makes 12 + 20 + 16
    // = 48 bytes.
    const size_t total = 12 + pad4(nameLength) + pad4(dataLength);
    if (c.fromClient.size() < total)
        return false;
    const std::string name(reinterpret_cast<const char *>(b + 12), nameLength);
    const std::vector<uint8_t> data(b + 12 + pad4(nameLength),
                                    b + 12 + pad4(nameLength) + dataLength);
    logLine("setup order=%c auth-name=%s auth-data=%s", c.order.msb ? 'B' : 'l', name.c_str(),
            hex(data.data(), data.size()).c_str());
    // Set for a refused setup too, so that the main loop does not try to parse the setup again;
    // closing then keeps it away from takeRequests.
    c.setupSent = true;
    if ((s_options.checkName && name != s_options.authName)
        || (s_options.checkData && data != s_options.authData)) {
        logLine("setup refused");
        refuseSetup(c, "Authorization required by the WinIME stand-in");
        c.fromClient.clear();
        return false;
    }
    // Only the fixed 12 bytes go on, with both lengths set to zero, so the server sees a
    // well-formed request that carries no authorization.
    std::vector<uint8_t> setup(b, b + 12);
    c.order.put16(&setup[6], 0);
    c.order.put16(&setup[8], 0);
    c.toServer.insert(c.toServer.end(), setup.begin(), setup.end());
    c.fromClient.erase(c.fromClient.begin(), c.fromClient.begin() + long(total));
    return true;
}

// Logs the request, then rewrites it in place into one Xvfb understands. The caller has already
// counted it, so c.requests is its own sequence number.
void recordWinIme(Connection &c, std::vector<uint8_t> &request)
{
    const Order &o = c.order;
    const uint8_t minor = request[1];
    // A request too short to name a context is logged with context 0 instead of being read past
    // its end.
    const uint32_t context = request.size() >= 8 ? o.get32(&request[4]) : 0;
    switch (minor) {
    case 1:
        logLine("CreateContext context=0x%x length=%zu", context, request.size() / 4);
        // If two clients create the same context number, the later one receives its events.
        s_contextOwner[context] = &c;
        break;
    case 4:
        // Twenty bytes cover all the fields read below. The position is signed, so 0xfff6 is
        // logged as -10, while width and height are unsigned.
        if (request.size() >= 20) {
            logLine("SetCompositionWindow context=0x%x mode=%u x=%d y=%d width=%u height=%u "
                    "length=%zu",
                    context, o.get32(&request[8]), int(int16_t(o.get16(&request[12]))),
                    int(int16_t(o.get16(&request[14]))), o.get16(&request[16]),
                    o.get16(&request[18]), request.size() / 4);
        } else {
            logLine("SetCompositionWindow short length=%zu", request.size() / 4);
        }
        break;
    case 5:
        logLine("GetCompositionString context=0x%x length=%zu", context, request.size() / 4);
        c.pending[uint16_t(c.requests)] = { Pending::CompositionString, context };
        // GetInputFocus is one unit long: the rest of the request is dropped.
        request.assign(4, 0);
        request[0] = kGetInputFocus;
        o.put16(&request[2], 1);
        // Returns early, because the opcode set after the switch would undo the GetInputFocus just
        // built and no reply would come.
        return;
    case 6:
        logLine("SetFocus context=0x%x window=0x%x length=%zu", context,
                request.size() >= 12 ? o.get32(&request[8]) : 0, request.size() / 4);
        break;
    default:
        logLine("WinIME minor=%u length=%zu", minor, request.size() / 4);
        break;
    }
    // NoOperation may have any length and its contents are ignored, so changing the opcode is
    // enough; length field and body stay.
    request[0] = kNoOperation;
}

// Whole requests from the client, rewritten where they concern WinIME.
void takeRequests(Connection &c)
{
    // One read may bring several requests or part of one. Each turn takes one whole request off
    // the front, and the rest stays in fromClient for the next call.
    for (;;) {
        const uint8_t *b = c.fromClient.data();
        const size_t have = c.fromClient.size();
        if (have < 4)
            return;
        size_t size = size_t(c.order.get16(b + 2)) * 4;
        if (size == 0) { // BIG-REQUESTS: the length follows the header
            if (have < 8)
                return;
            size = size_t(c.order.get32(b + 4)) * 4;
            // The extended header alone takes 8 bytes, so a smaller length is impossible.
            // Accepting 0 would take nothing off the buffer and never end the loop.
            if (size < 8) {
                c.closing = true;
                return;
            }
        }
        if (have < size)
            return;
        // Copied before the erase, because b points into fromClient.
        std::vector<uint8_t> request(b, b + size);
        c.fromClient.erase(c.fromClient.begin(), c.fromClient.begin() + long(size));
        // Counts every request, not only the WinIME ones. A missed one would shift the keys in
        // pending against the sequence numbers in the server's replies.
        ++c.requests;
        if (request[0] == kQueryExtension && size >= 8) {
            const size_t n = c.order.get16(&request[4]);
            // The name length comes from the client, so it is checked against the request before
            // the name is read. For "WinIME", 8 + 6 = 14 fits the padded request of 16 bytes. The
            // query goes on unchanged; only its reply is altered.
            if (8 + n <= size && std::string(reinterpret_cast<char *>(&request[8]), n) == "WinIME") {
                logLine("QueryExtension WinIME");
                c.pending[uint16_t(c.requests)] = { Pending::QueryWinIme, 0 };
            }
        } else if (request[0] == kMajorOpcode) {
            recordWinIme(c, request);
        }
        c.toServer.insert(c.toServer.end(), request.begin(), request.end());
    }
}

// Answers with the oldest queued text and removes it, so each commit is fetched once. With nothing
// queued the reply has a text length of 0. Five bytes of text give a 40-byte reply with a unit
// count of 2 and a byte count of 5; the byte count tells the client where the padding starts.
void compositionReply(Connection &c, uint16_t sequence, uint32_t context)
{
    std::string text;
    auto queued = s_texts.find(context);
    if (queued != s_texts.end() && !queued->second.empty()) {
        text = queued->second.front();
        queued->second.pop_front();
    }
    std::vector<uint8_t> reply(32 + pad4(text.size()), 0);
    reply[0] = 1;
    c.order.put16(&reply[2], sequence);
    c.order.put32(&reply[4], uint32_t(pad4(text.size()) / 4));
    c.order.put16(&reply[8], uint16_t(text.size()));
    std::memcpy(&reply[32], text.data(), text.size());
    c.toClient.insert(c.toClient.end(), reply.begin(), reply.end());
}

// Whole messages from the server: replies answering our stand-in requests are rewritten.
void takeMessages(Connection &c)
{
    // The setup reply has a layout of its own: 8 bytes, then as many four-byte units as the number
    // at offset 6 says. It carries no sequence number and must be taken off before the 32-byte
    // messages can be told apart.
    if (!c.setupDone) {
        if (c.fromServer.size() < 8)
            return;
        const size_t total = 8 + size_t(c.order.get16(&c.fromServer[6])) * 4;
        if (c.fromServer.size() < total)
            return;
        c.toClient.insert(c.toClient.end(), c.fromServer.begin(), c.fromServer.begin() + long(total));
        c.fromServer.erase(c.fromServer.begin(), c.fromServer.begin() + long(total));
        c.setupDone = true;
    }
    for (;;) {
        const size_t have = c.fromServer.size();
        if (have < 32)
            return;
        std::vector<uint8_t> &in = c.fromServer;
        size_t size = 32;
        // Errors and ordinary events are exactly 32 bytes; these two kinds add the units counted
        // at offset 4. The mask removes the bit that marks an event sent by another client.
        if (in[0] == 1 || (in[0] & 0x7f) == 35) // reply, or GenericEvent
            size += size_t(c.order.get32(&in[4])) * 4;
        if (have < size)
            return;
        std::vector<uint8_t> message(in.begin(), in.begin() + long(size));
        in.erase(in.begin(), in.begin() + long(size));
        if ((message[0] & 0x7f) != 11) // KeymapNotify has no sequence number
            c.lastSequence = c.order.get16(&message[2]);
        auto pending = c.pending.end();
        // Only errors (0) and replies (1) answer a request. An event can carry the same sequence
        // number ahead of the reply and must not use up the entry.
        if (message[0] <= 1)
            pending = c.pending.find(c.lastSequence);
        if (pending != c.pending.end()) {
            const auto [kind, context] = pending->second;
            c.pending.erase(pending);
            // An error also removes the entry but is passed on as it came; only a real reply is
            // rewritten.
            if (message[0] == 1 && kind == Pending::QueryWinIme) {
                // The four bytes that answer QueryExtension: present, major opcode, first event
                // and first error.
                message[8] = 1;
                message[9] = kMajorOpcode;
                message[10] = kFirstEvent;
                message[11] = kFirstError;
            } else if (message[0] == 1 && kind == Pending::CompositionString) {
                compositionReply(c, c.lastSequence, context);
                // Skips the append below, so the client does not get the GetInputFocus reply as a
                // second answer.
                continue;
            }
        }
        c.toClient.insert(c.toClient.end(), message.begin(), message.end());
    }
}

// Only queues the event. As toClient is filled by whole messages, appending here cannot split one,
// even when its front is partly written. The kind is 3 for a result and 0 for a start.
void sendEvent(Connection &c, uint8_t kind, uint32_t context)
{
    uint8_t event[32] = {};
    event[0] = kFirstEvent;
    event[1] = kind;
    c.order.put16(event + 2, c.lastSequence);
    c.order.put32(event + 4, context);
    c.toClient.insert(c.toClient.end(), event, event + 32);
    logLine("event kind=%u context=0x%x sequence=%u", kind, context, c.lastSequence);
}

// For "commit 0x2a ni hao" the first space is at 6 and the second at 11, which gives the verb
// "commit", context 42 and the text "ni hao". Further spaces belong to the text.
std::string runCommand(const std::string &line)
{
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    if (space == std::string::npos)
        return "error no context";
    const size_t textStart = line.find(' ', space + 1);
    const std::string contextText = line.substr(space + 1, textStart == std::string::npos
                                                               ? std::string::npos
                                                               : textStart - space - 1);
    char *end = nullptr;
    // Base 0 accepts decimal, 0x and leading-zero octal numbers.
    const uint32_t context = uint32_t(std::strtoul(contextText.c_str(), &end, 0));
    if (contextText.empty() || *end)
        return "error bad context";
    Connection *target = nullptr;
    // A context without a known owner goes to the newest connection, so a test can also send
    // events for a context no client has created.
    auto owner = s_contextOwner.find(context);
    if (owner != s_contextOwner.end())
        target = owner->second;
    else if (!s_connections.empty())
        target = s_connections.back().get();
    // Before the setup reply has been passed on, an event would reach the client ahead of it and
    // be taken for part of it.
    if (!target || !target->setupDone)
        return "error no client";
    if (verb == "commit") {
        // Queued before the event, so the text is there when the client reacts with
        // GetCompositionString. A commit without text queues an empty one.
        s_texts[context].push_back(textStart == std::string::npos ? std::string()
                                                                  : line.substr(textStart + 1));
        sendEvent(*target, 3, context);
    } else if (verb == "start") {
        sendEvent(*target, 0, context);
    } else {
        return "error unknown command";
    }
    return "ok";
}

// Writes what is queued; false when the peer is gone.
bool flushTo(int fd, std::vector<uint8_t> &out)
{
    while (!out.empty()) {
        // Does not block, so one slow client cannot stop the others. What does not fit stays in
        // out and counts as success; the main loop then polls for POLLOUT.
        const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        out.erase(out.begin(), out.begin() + n);
    }
    return true;
}

bool readInto(int fd, std::vector<uint8_t> &in)
{
    uint8_t buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file and real errors return false; an interrupted read is simply tried again in a
    // later round.
    if (n <= 0)
        return n < 0 && (errno == EINTR || errno == EAGAIN);
    in.insert(in.end(), buffer, buffer + n);
    return true;
}

// Removes the references to c and closes its sockets; the caller erases the Connection itself
// afterwards.
void dropConnection(Connection *c)
{
    for (auto it = s_contextOwner.begin(); it != s_contextOwner.end();) {
        if (it->second == c)
            it = s_contextOwner.erase(it);
        else
            ++it;
    }
    ::close(c->client);
    if (c->server >= 0)
        ::close(c->server);
}

struct Control
{
    int fd;
    std::string input;
};

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--xvfb")
            s_options.xvfb = value;
        else if (option == "--log")
            s_options.logPath = value;
        else if (option == "--control")
            s_options.controlPath = value;
        else if (option == "--auth-name") {
            s_options.checkName = true;
            s_options.authName = value;
        } else if (option == "--auth-data") {
            s_options.checkData = true;
            if (!parseHex(value, s_options.authData)) {
                std::fprintf(stderr, "winime-standin: bad --auth-data\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "winime-standin: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (s_options.xvfb.size() < 2 || s_options.xvfb[0] != ':' || s_options.logPath.empty()
        || s_options.controlPath.empty()) {
        std::fprintf(stderr, "usage: winime-standin --xvfb :N --log FILE --control SOCKET "
                             "[--auth-name NAME [--auth-data HEX]]\n");
        return 2;
    }
    s_log = std::fopen(s_options.logPath.c_str(), "a");
    if (!s_log) {
        std::perror(s_options.logPath.c_str());
        return 1;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // Registered before the display is claimed, so the error returns below also remove the lock
    // and socket files.
    std::atexit(cleanUp);

    const std::string xvfbSocket = "/tmp/.X11-unix/X" + s_options.xvfb.substr(1);
    const int control = listenUnix(s_options.controlPath);
    int number = -1;
    const auto [listener, abstractListener] = claimDisplay(&number);
    if (control < 0 || listener < 0) {
        std::fprintf(stderr, "winime-standin: cannot listen\n");
        return 1;
    }
    // Printed only when the control socket and both display sockets listen. A client that connects
    // right away waits in the backlog until the loop accepts it.
    std::printf("%d\n", number);
    std::fflush(stdout);

    std::vector<Control> controls;
    while (!s_stop) {
        // Rebuilt each round in a fixed order: three listeners, the control connections, then
        // client and server of each connection. The handling below walks it with index in the same
        // order, so every entry must advance index even when it is skipped. With two control
        // connections and one client, that client is at 5 and its server at 6.
        std::vector<pollfd> fds;
        fds.push_back({ listener, POLLIN, 0 });
        fds.push_back({ abstractListener, POLLIN, 0 });
        fds.push_back({ control, POLLIN, 0 });
        for (const Control &ctl : controls)
            fds.push_back({ ctl.fd, POLLIN, 0 });
        for (const auto &c : s_connections) {
            // POLLOUT is asked for only while something is queued; an idle socket is nearly always
            // writable and would make poll return at once, over and over.
            fds.push_back({ c->client, short(POLLIN | (c->toClient.empty() ? 0 : POLLOUT)), 0 });
            fds.push_back({ c->server, short(POLLIN | (c->toServer.empty() ? 0 : POLLOUT)), 0 });
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // What was polled; connections accepted below wait for the next round.
        const size_t controlCount = controls.size();
        const size_t connectionCount = s_connections.size();
        size_t index = 0;
        for (const int socket : { listener, abstractListener }) {
            if (!(fds[index++].revents & POLLIN))
                continue;
            const int client = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Each client gets its own server connection, which keeps the sequence numbers of
                // both sides in step. If Xvfb cannot be reached, the client is closed.
                const int server = connectDisplay(xvfbSocket);
                if (server < 0) {
                    ::close(client);
                } else {
                    auto c = std::make_unique<Connection>();
                    c->client = client;
                    c->server = server;
                    s_connections.push_back(std::move(c));
                }
            }
        }
        if (fds[index++].revents & POLLIN) {
            const int fd = ::accept4(control, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                controls.push_back({ fd, {} });
        }
        std::vector<bool> controlGone(controlCount, false);
        for (size_t i = 0; i < controlCount; ++i) {
            if (!(fds[index++].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(controls[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                controlGone[i] = true;
                continue;
            }
            controls[i].input.append(buffer, size_t(n));
            size_t newline;
            // A read may hold several commands or end inside one; an unfinished line stays in
            // input.
            while ((newline = controls[i].input.find('\n')) != std::string::npos) {
                const std::string line = controls[i].input.substr(0, newline);
                controls[i].input.erase(0, newline + 1);
                const std::string answer = runCommand(line) + "\n";
                // The events must be on their way before the caller hears "ok".
                for (const auto &c : s_connections)
                    flushTo(c->client, c->toClient);
                if (::send(controls[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
                    controlGone[i] = true;
            }
        }
        // Runs backwards so that an erase does not move the entries still to be checked.
        // Connections accepted in this round lie behind controlCount and are left alone.
        for (size_t i = controlCount; i-- > 0;) {
            if (controlGone[i]) {
                ::close(controls[i].fd);
                controls.erase(controls.begin() + long(i));
            }
        }
        std::vector<bool> gone(connectionCount, false);
        for (size_t i = 0; i < connectionCount; ++i) {
            Connection &c = *s_connections[i];
            const short clientEvents = fds[index++].revents;
            const short serverEvents = fds[index++].revents;
            bool alive = true;
            if (clientEvents & (POLLIN | POLLHUP | POLLERR)) {
                // The call stands first in the condition so that it runs whatever alive already
                // is; the flushes below follow the same pattern. Bytes read earlier are still
                // handled in the round in which the peer turns out to be gone.
                alive = readInto(c.client, c.fromClient) && alive;
                if (!c.setupSent)
                    takeSetup(c);
                // Follows directly on takeSetup, because requests may have arrived together with
                // the setup, and poll would not report bytes already read.
                if (c.setupSent && !c.closing)
                    takeRequests(c);
            }
            if (serverEvents & (POLLIN | POLLHUP | POLLERR)) {
                alive = readInto(c.server, c.fromServer) && alive;
                if (c.setupSent)
                    takeMessages(c);
            }
            alive = flushTo(c.server, c.toServer) && alive;
            alive = flushTo(c.client, c.toClient) && alive;
            // A refused or malformed client goes only after its last bytes have been written.
            if (c.closing && c.toClient.empty())
                alive = false;
            gone[i] = !alive;
        }
        for (size_t i = connectionCount; i-- > 0;) {
            if (gone[i]) {
                // Must come before the erase, which destroys the Connection that s_contextOwner
                // may still point to.
                dropConnection(s_connections[i].get());
                s_connections.erase(s_connections.begin() + long(i));
            }
        }
    }
    // Returning from main runs cleanUp through atexit, which an unhandled SIGTERM would not do.
    return 0;
}
