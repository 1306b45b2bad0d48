// Replays a trace recorded by bench_ferrow_tap through a ClientChannel and a ServerChannel in
// one process and prints, for one compression level: raw X bytes per direction, link bytes
// per direction (frames and their length prefixes), one zlib stream at level 6 flushed after
// every read (what ssh -C gives) and not flushed (a bound), encode and decode throughput in
// MB of raw X traffic per CPU second, peak memory, whether the rebuilt streams are identical
// and, when they are not, the PSNR of the rebuilt PutImage data.
//
//   bench_ferrow_replay TRACE LEVEL [NAME [LINK]]
// LINK is the link's protocol level, the lower of the two ends' (3 unless given).
// FERROW_BENCH_LINKHASH=1 also prints a hash of each direction's link bytes: a change meant to
// make the codec cheaper must leave them as they were.
// FERROW_BENCH_QT_START=1 takes some of the heap before the channels are built, as the
// program's start-up does.
// FERROW_BENCH_FAULTS=1 also prints the page faults each end and zlib took in the times counted:
// on a virtual machine a short link's CPU goes mostly with them.
// FERROW_BENCH_ZLIB_SETUP=1 counts zlib's deflateInit and inflateInit in its CPU, as an end's
// set-up counts in the codec's: a stream made for one X connection rather than one shared by
// many (ssh -C).
#include "clientchannel.h"
#include "encodebuffer.h"
#include "inputbuffer.h"
#include "outputbuffer.h"
#include "serverchannel.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>

namespace
{

using Bytes = std::vector<uint8_t>;

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Page faults of the process so far (minor and major).
long faults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

uint32_t prefixLength(uint32_t length)
{
    uint32_t n = 1;
    while (length >>= 7)
        ++n;
    return n;
}

// zlib's memory for the reference, as a program of its own (ssh) has it: new pages, not this
// process's heap, which Channel::keepFreedMemory grows ahead in huge pages for the channels.
constexpr size_t kOwnHeader = alignof(std::max_align_t);

voidpf allocateOwn(voidpf, uInt items, uInt size)
{
    const size_t bytes = size_t(items) * size + kOwnHeader;
    void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return Z_NULL;
    std::memcpy(block, &bytes, sizeof bytes);
    return static_cast<uint8_t *>(block) + kOwnHeader;
}

void freeOwn(voidpf, voidpf address)
{
    uint8_t *block = static_cast<uint8_t *>(address) - kOwnHeader;
    size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    munmap(block, bytes);
}

// One zlib stream at level 6 over a direction, flushed after every read or not at all; the
// flushed one also inflates what it made and counts both CPU times, the reference for the
// codec's encode and decode.
class ZlibReference
{
public:
    explicit ZlibReference(bool flush)
        : m_flush(flush)
    {
        for (z_stream *stream : { &m_stream, &m_inflate }) {
            stream->zalloc = allocateOwn;
            stream->zfree = freeOwn;
        }
        const long startFaults = faults();
        const double start = cpuSeconds();
        deflateInit(&m_stream, 6);
        const double middle = cpuSeconds();
        const long middleFaults = faults();
        inflateInit(&m_inflate);
        if (std::getenv("FERROW_BENCH_ZLIB_SETUP")) {
            deflateSeconds = middle - start;
            inflateSeconds = cpuSeconds() - middle;
            deflateFaults = middleFaults - startFaults;
            inflateFaults = faults() - middleFaults;
        }
    }
    ~ZlibReference()
    {
        deflateEnd(&m_stream);
        inflateEnd(&m_inflate);
    }
    void add(const uint8_t *bytes, uint32_t length, bool last = false)
    {
        const long startFaults = faults();
        const double start = cpuSeconds();
        m_stream.next_in = const_cast<uint8_t *>(bytes);
        m_stream.avail_in = length;
        const int mode = last ? Z_FINISH : m_flush ? Z_SYNC_FLUSH : Z_NO_FLUSH;
        uint8_t out[65536];
        m_out.clear();
        do {
            m_stream.next_out = out;
            m_stream.avail_out = sizeof out;
            deflate(&m_stream, mode);
            m_bytes += sizeof out - m_stream.avail_out;
            if (m_flush)
                m_out.insert(m_out.end(), out, out + (sizeof out - m_stream.avail_out));
        } while (m_stream.avail_out == 0);
        const double middle = cpuSeconds();
        const long middleFaults = faults();
        deflateSeconds += middle - start;
        deflateFaults += middleFaults - startFaults;
        if (!m_flush || m_out.empty())
            return;
        m_inflate.next_in = m_out.data();
        m_inflate.avail_in = uInt(m_out.size());
        do {
            m_inflate.next_out = out;
            m_inflate.avail_out = sizeof out;
            inflate(&m_inflate, Z_SYNC_FLUSH);
        } while (m_inflate.avail_out == 0);
        inflateSeconds += cpuSeconds() - middle;
        inflateFaults += faults() - middleFaults;
    }
    uint64_t bytes() const { return m_bytes; }

    double deflateSeconds = 0;
    double inflateSeconds = 0;
    long deflateFaults = 0;
    long inflateFaults = 0;

private:
    z_stream m_stream {};
    z_stream m_inflate {};
    bool m_flush;
    uint64_t m_bytes = 0;
    Bytes m_out;
};

struct Direction {
    uint64_t raw = 0;
    uint64_t link = 0;
    // FNV-1a over the frames (FERROW_BENCH_LINKHASH)
    uint64_t linkHash = 14695981039346656037ull;
    double encodeSeconds = 0;
    double decodeSeconds = 0;
    long encodeFaults = 0;
    long decodeFaults = 0;
    Bytes original;
    Bytes rebuilt;
    ZlibReference flushed { true };
    ZlibReference unflushed { false };
    // kept for the whole trace, as the transport keeps them (ChannelCodec)
    EncodeBuffer frame;
    OutputBuffer output { 1024 };
};

// Sends what waits in input through the link until nothing is left to send.
bool carry(Channel &from, InputBuffer &input, Channel &to, Direction &d)
{
    EncodeBuffer &frame = d.frame;
    OutputBuffer &output = d.output;
    for (;;) {
        long f = faults();
        double t = cpuSeconds();
        if (!from.encodeLocalData(input, frame)) {
            std::fprintf(stderr, "encode: %s\n", from.errorString().c_str());
            return false;
        }
        d.encodeSeconds += cpuSeconds() - t;
        d.encodeFaults += faults() - f;
        if (!frame.getLength())
            return true;
        d.link += frame.getLength() + prefixLength(frame.getLength());
        for (uint32_t i = 0; i < frame.getLength(); ++i)
            d.linkHash = (d.linkHash ^ frame.getData()[i]) * 1099511628211ull;
        f = faults();
        t = cpuSeconds();
        if (!to.decodeProxyData(frame.getData(), frame.getLength(), output)) {
            std::fprintf(stderr, "decode: %s\n", to.errorString().c_str());
            return false;
        }
        d.decodeSeconds += cpuSeconds() - t;
        d.decodeFaults += faults() - f;
        d.rebuilt.insert(d.rebuilt.end(), output.data(), output.data() + output.length());
    }
}

// PSNR of the PutImage data of two request streams of the same layout (after the setup).
double imagePsnr(const Bytes &a, const Bytes &b, bool bigEndian)
{
    if (a.size() != b.size() || a.size() < 12)
        return -1;
    size_t at = 12 + ((a[6] | a[7] << 8) + 3) / 4 * 4 + ((a[8] | a[9] << 8) + 3) / 4 * 4;
    if (bigEndian)
        at = 12 + ((a[6] << 8 | a[7]) + 3) / 4 * 4 + ((a[8] << 8 | a[9]) + 3) / 4 * 4;
    double squares = 0;
    uint64_t samples = 0;
    while (at + 4 <= a.size()) {
        uint64_t length
            = 4ull * (bigEndian ? (a[at + 2] << 8 | a[at + 3]) : (a[at + 3] << 8 | a[at + 2]));
        if (length == 0 && at + 8 <= a.size())
            length = 4ull
                * (bigEndian
                        ? (uint32_t(a[at + 4]) << 24 | a[at + 5] << 16 | a[at + 6] << 8 | a[at + 7])
                        : (uint32_t(a[at + 7]) << 24 | a[at + 6] << 16 | a[at + 5] << 8
                            | a[at + 4]));
        if (length == 0 || at + length > a.size())
            break;
        if (a[at] == 72)
            for (size_t i = at + 24; i < at + length; ++i) {
                const double e = double(a[i]) - double(b[i]);
                squares += e * e;
                ++samples;
            }
        at += length;
    }
    if (!samples)
        return -1;
    if (squares == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (squares / double(samples)));
}

// A running program's stack has long been used when a link comes: the first touches of its pages
// (here the zlib reference's 64 KB of output) belong to neither end.
[[gnu::noinline]] void touchStack()
{
    volatile uint8_t room[256 << 10];
    for (size_t i = 0; i < sizeof room; i += 4096)
        room[i] = 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TRACE LEVEL [NAME [LINK]]\n", argv[0]);
        return 2;
    }
    FILE *trace = std::fopen(argv[1], "rb");
    if (!trace) {
        std::perror(argv[1]);
        return 1;
    }
    // as Ferrow itself runs
    Channel::keepFreedMemory();
    // The program's Qt start-up takes the heap's first pages before any link: the channels
    // built then find its first huge page faulted in.
    static const Bytes qtStart(std::getenv("FERROW_BENCH_QT_START") ? 256 << 10 : 0, 1);
    touchStack();
    const int level = std::atoi(argv[2]);
    const std::string name = argc > 3 ? argv[3] : argv[1];
    const int link = argc > 4 ? std::atoi(argv[4]) : 3;
    // Each end builds its channel once per X connection: that CPU counts for the end.
    long f = faults();
    double t = cpuSeconds();
    ClientChannel client(true, 33554432, level, link);
    const double clientSetup = cpuSeconds() - t;
    const long clientSetupFaults = faults() - f;
    f = faults();
    t = cpuSeconds();
    ServerChannel server(
        true, 33554432, level, std::string(16, '\0'), std::string(16, '\0'), link);
    const double serverSetup = cpuSeconds() - t;
    const long serverSetupFaults = faults() - f;
    InputBuffer clientInput, serverInput;
    Direction up, down;
    uint8_t header[5];
    Bytes chunk;
    bool ok = true;
    while (ok && std::fread(header, 1, 5, trace) == 5) {
        const uint32_t length
            = header[1] | header[2] << 8 | header[3] << 16 | uint32_t(header[4]) << 24;
        chunk.resize(length);
        if (std::fread(chunk.data(), 1, length, trace) != length)
            break;
        Direction &d = header[0] == 0 ? up : down;
        d.raw += length;
        d.original.insert(d.original.end(), chunk.begin(), chunk.end());
        d.flushed.add(chunk.data(), length);
        d.unflushed.add(chunk.data(), length);
        InputBuffer &input = header[0] == 0 ? clientInput : serverInput;
        std::memcpy(input.reserve(length), chunk.data(), length);
        ok = header[0] == 0 ? carry(client, input, server, d) : carry(server, input, client, d);
    }
    std::fclose(trace);
    up.unflushed.add(nullptr, 0, true);
    down.unflushed.add(nullptr, 0, true);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double raw = double(up.raw + down.raw) / 1e6;
    const double encode = up.encodeSeconds + down.encodeSeconds;
    const double decode = up.decodeSeconds + down.decodeSeconds;
    // Bytes the rebuilt streams differ in: unused bytes come back as zeros, hidden extension
    // names changed, images approximated at the lossy levels; a length change counts all.
    auto differing = [](const Direction &d) -> uint64_t {
        if (d.original.size() != d.rebuilt.size())
            return std::max(d.original.size(), d.rebuilt.size());
        uint64_t n = 0;
        for (size_t i = 0; i < d.original.size(); ++i)
            n += d.original[i] != d.rebuilt[i];
        return n;
    };
    const uint64_t diffUp = differing(up), diffDown = differing(down);
    const bool sameUp = diffUp == 0;
    const bool bigEndian = !up.original.empty() && up.original[0] == 'B';
    if (const char *dump = std::getenv("FERROW_BENCH_DUMP")) {
        FILE *out = std::fopen(dump, "wb");
        std::fwrite(up.rebuilt.data(), 1, up.rebuilt.size(), out);
        std::fclose(out);
    }
    // a change meant to leave the link as it was shows the same hashes
    if (std::getenv("FERROW_BENCH_LINKHASH"))
        std::printf("%-16s L%d | link hash c->s %016llx s->c %016llx\n", name.c_str(), level,
            (unsigned long long)up.linkHash, (unsigned long long)down.linkHash);
    if (std::getenv("FERROW_BENCH_DIFF"))
        for (Direction *d : { &up, &down })
            for (size_t i = 0; i < std::min(d->original.size(), d->rebuilt.size()); ++i)
                if (d->original[i] != d->rebuilt[i]) {
                    std::fprintf(stderr, "%s differs at %zu:", d == &up ? "c->s" : "s->c", i);
                    for (size_t j = i < 16 ? 0 : i - 16; j < std::min(d->original.size(), i + 16);
                         ++j)
                        std::fprintf(stderr, " %02x/%02x", d->original[j], d->rebuilt[j]);
                    std::fprintf(stderr, "\n");
                    break;
                }
    const double psnr = sameUp ? 99 : imagePsnr(up.original, up.rebuilt, bigEndian);
    // workload level | up: raw link zflush znoflush | down: raw link zflush znoflush | MB/s | KB |
    // same
    std::printf("%-16s L%d | c->s %9llu %8llu %8llu %8llu | s->c %9llu %8llu %8llu %8llu | "
                "enc %7.1f dec %7.1f MB/s | peak %6ld KB | differing %llu/%llu psnr %.1f%s\n",
        name.c_str(), level, (unsigned long long)up.raw, (unsigned long long)up.link,
        (unsigned long long)up.flushed.bytes(), (unsigned long long)up.unflushed.bytes(),
        (unsigned long long)down.raw, (unsigned long long)down.link,
        (unsigned long long)down.flushed.bytes(), (unsigned long long)down.unflushed.bytes(),
        encode > 0 ? raw / encode : 0.0, decode > 0 ? raw / decode : 0.0, usage.ru_maxrss,
        (unsigned long long)diffUp, (unsigned long long)diffDown, psnr, ok ? "" : " FAILED");
    // CPU seconds of the codec and of zlib-6 flushed on the same reads, per direction
    std::printf("%-16s L%d | cpu c->s enc %.3f dec %.3f zlib %.3f/%.3f | s->c enc %.3f dec %.3f "
                "zlib %.3f/%.3f\n",
        name.c_str(), level, up.encodeSeconds, up.decodeSeconds, up.flushed.deflateSeconds,
        up.flushed.inflateSeconds, down.encodeSeconds, down.decodeSeconds,
        down.flushed.deflateSeconds, down.flushed.inflateSeconds);
    // CPU per end: building its channel, encoding its own direction and decoding the other,
    // against zlib-6 deflating the one and inflating the other
    const double clientCpu = clientSetup + up.encodeSeconds + down.decodeSeconds;
    const double serverCpu = serverSetup + down.encodeSeconds + up.decodeSeconds;
    const double zlibClient = up.flushed.deflateSeconds + down.flushed.inflateSeconds;
    const double zlibServer = down.flushed.deflateSeconds + up.flushed.inflateSeconds;
    std::printf("%-16s L%d | cpu per end: set-up %.4f/%.4f | client %.4f zlib %.4f = %.2f | "
                "server %.4f zlib %.4f = %.2f\n",
        name.c_str(), level, clientSetup, serverSetup, clientCpu, zlibClient,
        zlibClient > 0 ? clientCpu / zlibClient : 0.0, serverCpu, zlibServer,
        zlibServer > 0 ? serverCpu / zlibServer : 0.0);
    if (std::getenv("FERROW_BENCH_FAULTS"))
        std::printf("%-16s L%d | faults per end: set-up %ld/%ld | client %ld+%ld+%ld zlib %ld+%ld | "
                    "server %ld+%ld+%ld zlib %ld+%ld\n",
            name.c_str(), level, clientSetupFaults, serverSetupFaults, clientSetupFaults,
            up.encodeFaults, down.decodeFaults, up.flushed.deflateFaults,
            down.flushed.inflateFaults, serverSetupFaults, down.encodeFaults, up.decodeFaults,
            down.flushed.deflateFaults, up.flushed.inflateFaults);
    return ok ? 0 : 1;
}
