// Crashes on purpose, with the crash filter installed: crashme KIND [--wait], where
// KIND is segv, fpe, abort, exception, overflow, thread-segv or thread-overflow;
// with --wait it prints "ready" once installed and crashes after a line on its
// standard input. Exits 3 when the filter cannot be installed. The lines
// that crash carry a "crash-line:" comment, so tests can tell where a recorded
// program counter should point.

#include "platform/crashfilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

namespace
{

volatile int *volatile s_nowhere = nullptr;
volatile int s_zero = 0;
volatile int s_seven = 7;
volatile int s_bottom = -1;

[[gnu::noinline]] void segv()
{
    *s_nowhere = 1; // crash-line: segv
}

[[gnu::noinline]] int fpe()
{
    return s_seven / s_zero; // crash-line: fpe
}

[[gnu::noinline]] int overflow(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == s_bottom)
        return 0;
    return overflow(depth + 1) + frame[0];
}

[[gnu::noinline]] void thrower()
{
    throw std::runtime_error("nobody catches this");
}

void crash(const char *kind)
{
    if (!strcmp(kind, "segv"))
        segv();
    else if (!strcmp(kind, "fpe"))
        std::printf("%d\n", fpe());
    else if (!strcmp(kind, "abort"))
        std::abort();
    else if (!strcmp(kind, "exception"))
        thrower();
    else if (!strcmp(kind, "overflow"))
        std::printf("%d\n", overflow(0));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3)
        return 2;
    // The system's handling is part of what tests watch; a core file is not.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    QString error;
    if (!installCrashFilter(&error)) {
        std::fprintf(stderr, "crashme: %s\n", qPrintable(error));
        return 3;
    }
    if (argc == 3) {
        std::puts("ready");
        std::fflush(stdout);
        std::getchar();
    }
    const char *kind = argv[1];
    if (!strncmp(kind, "thread-", 7)) {
        std::thread worker([kind] {
            installCrashFilterOnThread();
            crash(kind + 7);
        });
        worker.join();
    } else {
        crash(kind);
    }
    return 4; // did not crash
}
