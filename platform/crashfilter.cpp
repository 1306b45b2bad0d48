#include "platform/crashfilter.h"

#include "common/productconstants.h"
#include "platform/privatefolder.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{

constexpr int Signals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr size_t StackCap = 64 * 1024;
constexpr size_t PathSize = 4096;

// Made at install, read only by the handler.
char s_programPath[PathSize];
char s_programName[PathSize];
char s_mendrelPath[PathSize];
char s_dumpPath[PathSize];
char *s_mendrelArguments[] = { s_programName, s_dumpPath, nullptr };
PrivateFolder *s_folder = nullptr; // never freed: the handler may need it up to the end
std::atomic<pid_t> s_handlingThread { 0 };
uintptr_t s_pageSize = 4096; // sysconf is not on the async-signal-safe list

// Small async-signal-safe writer: everything goes through write(2).
class Out
{
public:
    explicit Out(int fd)
        : m_fd(fd)
    {
    }

    bool ok() const { return m_ok; }

    void raw(const void *data, size_t size)
    {
        const auto *bytes = static_cast<const char *>(data);
        while (m_ok && size > 0) {
            const ssize_t n = write(m_fd, bytes, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ok = false;
                return;
            }
            bytes += n;
            size -= size_t(n);
        }
    }

    Out &text(const char *text)
    {
        raw(text, strlen(text));
        return *this;
    }

    Out &decimal(long long value)
    {
        char digits[24];
        int n = 0;
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        do {
            digits[sizeof digits - 1 - n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0)
            digits[sizeof digits - 1 - n++] = '-';
        raw(digits + sizeof digits - n, size_t(n));
        return *this;
    }

    // Fixed width, so that a header can be rewritten in place.
    Out &hex(unsigned long long value)
    {
        char digits[18] = { '0', 'x' };
        for (int i = 0; i < 16; ++i)
            digits[17 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xf];
        raw(digits, sizeof digits);
        return *this;
    }

private:
    int m_fd;
    bool m_ok = true;
};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

void readProgramCounter(const ucontext_t *context, uintptr_t *pc, uintptr_t *sp)
{
    *pc = 0;
    *sp = 0;
    if (!context)
        return;
#if defined(__x86_64__)
    *pc = uintptr_t(context->uc_mcontext.gregs[REG_RIP]);
    *sp = uintptr_t(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    *pc = uintptr_t(context->uc_mcontext.pc);
    *sp = uintptr_t(context->uc_mcontext.sp);
#endif
}

// A fault close to the stack pointer is a stack that ran into its guard: above the
// pointer the stack is mapped, and below it the system grows the stack on demand up to
// its limit, so no other access faults there.
bool isStackOverflow(int signal, const siginfo_t *info, const ucontext_t *context)
{
    constexpr uintptr_t Reach = 64 * 1024;
    if (signal != SIGSEGV || !info || !context)
        return false;
    uintptr_t pc = 0;
    uintptr_t sp = 0;
    readProgramCounter(context, &pc, &sp);
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (sp == 0 || address == 0)
        return false;
    return address < sp ? sp - address <= Reach : address - sp <= Reach;
}

// Told on the standard error, where this system's debugger output goes.
void announceStackOverflow()
{
    static const char bar[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
    static_assert(sizeof bar == 33 + 2);
    Out(STDERR_FILENO).text(bar).text("EXCEPTION_STACK_OVERFLOW occurred\n").text(bar);
}

void writeRegisters(Out &out, const ucontext_t *context)
{
    if (!context)
        return;
#if defined(__x86_64__)
    // In the order of the gregs array.
    static const char *const names[]
        = { "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi", "rbp", "rbx", "rdx",
              "rax", "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2" };
    const greg_t *regs = context->uc_mcontext.gregs;
    for (int i = 0; i < int(sizeof names / sizeof *names) && i < NGREG; ++i)
        out.text("register ")
            .text(names[i])
            .text(" ")
            .hex(static_cast<unsigned long long>(regs[i]))
            .text("\n");
#elif defined(__aarch64__)
    const auto &m = context->uc_mcontext;
    for (int i = 0; i < 31; ++i)
        out.text("register x").decimal(i).text(" ").hex(m.regs[i]).text("\n");
    out.text("register sp ").hex(m.sp).text("\n");
    out.text("register pc ").hex(m.pc).text("\n");
    out.text("register pstate ").hex(m.pstate).text("\n");
#endif
}

// The stack from sp upwards, capped. A page that cannot be read (a guard page, the
// end of the mapping) makes write(2) fail with EFAULT instead of faulting here: at
// the start it is skipped, later it ends the section. The header is rewritten with
// the real start and length once they are known.
void writeStack(Out &out, int fd, uintptr_t sp)
{
    const off_t header = lseek(fd, 0, SEEK_CUR);
    out.text("stack ").hex(0).text(" ").hex(0).text("\n");
    if (!out.ok() || header < 0 || sp == 0)
        return;
    const uintptr_t page = s_pageSize;
    uintptr_t at = sp;
    const uintptr_t end = sp + StackCap;
    uintptr_t start = 0;
    size_t length = 0;
    while (at < end) {
        const uintptr_t chunkEnd = ((at / page) + 1) * page < end ? ((at / page) + 1) * page : end;
        // The raw system call: a sanitizer's write() would object to reading the
        // stack's red zones, which are exactly what a dump wants.
        const ssize_t n = ssize_t(syscall(SYS_write, fd, at, chunkEnd - at));
        if (n > 0) {
            if (length == 0)
                start = at;
            length += size_t(n);
            if (size_t(n) != chunkEnd - at)
                break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (length > 0) {
            break;
        }
        at = chunkEnd;
    }
    const off_t after = lseek(fd, 0, SEEK_CUR);
    if (lseek(fd, header, SEEK_SET) < 0)
        return;
    out.text("stack ").hex(start).text(" ").hex(length).text("\n");
    lseek(fd, after, SEEK_SET);
    out.text("\n");
}

void writeMaps(Out &out)
{
    out.text("maps\n");
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(maps, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            out.raw(buffer, size_t(n));
        }
        close(maps);
    }
    out.text("end\n");
}

bool writeMiniDump(int fd, int signal, const siginfo_t *info, const ucontext_t *context)
{
    Out out(fd);
    // Only a fault the kernel raised has an address; one sent by kill() has none.
    const bool faulting = signal != SIGABRT && info && info->si_code > 0;
    out.text("CORVANE CRASH DUMP 1\n");
    out.text("program ").text(s_programPath).text("\n");
    out.text("pid ").decimal(getpid()).text("\n");
    out.text("tid ").decimal(long(syscall(SYS_gettid))).text("\n");
    out.text("signal ").decimal(signal).text(" ").text(signalName(signal)).text("\n");
    out.text("code ").decimal(info ? info->si_code : 0).text("\n");
    out.text("address ").hex(faulting ? reinterpret_cast<uintptr_t>(info->si_addr) : 0).text("\n");
    uintptr_t pc = 0;
    uintptr_t sp = 0;
    readProgramCounter(context, &pc, &sp);
    out.text("pc ").hex(pc).text("\n");
    out.text("sp ").hex(sp).text("\n");
    writeRegisters(out, context);
    writeStack(out, fd, sp);
    writeMaps(out);
    return out.ok();
}

// fork and execv, then learn through a close-on-exec pipe whether execv worked:
// the pipe closes unread when it did, and carries errno when it did not.
bool startMendrel()
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    // _Fork runs no atfork handlers, which may take locks the crashed thread holds.
    const pid_t child = _Fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The reporter inherits no descriptors beyond the standard three.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execv(s_mendrelPath, s_mendrelArguments);
        const int error = errno;
        if (write(report[1], &error, sizeof error) < 0)
            _exit(127);
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    ssize_t n;
    do {
        n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n != 0) {
        waitpid(child, nullptr, 0);
        return false;
    }
    return true;
}

void restoreDefaultsAndRaise(int signal)
{
    struct sigaction action {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int each : Signals)
        sigaction(each, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // A fault returns here only when the signal was sent rather than caused; the
    // faulting instruction then runs again under the default action.
}

void topLevelExceptionFilter(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const pid_t thread = pid_t(syscall(SYS_gettid));
    pid_t expected = 0;
    if (!s_handlingThread.compare_exchange_strong(expected, thread)) {
        if (expected == thread) { // the filter itself crashed
            restoreDefaultsAndRaise(signal);
            return;
        }
        for (;;) // another thread is writing the dump; its end is the process's end
            pause();
    }
    if (isStackOverflow(signal, info, static_cast<const ucontext_t *>(context)))
        announceStackOverflow();
    const int fd = s_folder
        ? s_folder->createFileSignalSafe("corvane-", ".dmp", s_dumpPath, sizeof s_dumpPath)
        : -1;
    bool ok = fd >= 0;
    if (ok) {
        ok = writeMiniDump(fd, signal, info, static_cast<const ucontext_t *>(context));
        ok = fsync(fd) == 0 && ok;
        close(fd);
    }
    if (ok && startMendrel())
        _exit(128 + signal);
    errno = savedErrno;
    restoreDefaultsAndRaise(signal);
}

[[noreturn]] void terminateHandler()
{
    std::abort();
}

bool copyText(char *target, const QByteArray &text)
{
    if (size_t(text.size()) >= PathSize)
        return false;
    memcpy(target, text.constData(), size_t(text.size()));
    target[text.size()] = '\0';
    return true;
}

// One alternate stack per thread, unmapped when the thread ends.
class AlternateStack
{
public:
    AlternateStack()
    {
        const long minimum = sysconf(_SC_SIGSTKSZ);
        m_size = size_t(minimum > 0 ? minimum : SIGSTKSZ) + 64 * 1024;
        void *memory = mmap(nullptr, m_size, PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack {};
        stack.ss_sp = memory;
        stack.ss_size = m_size;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, m_size);
            return;
        }
        m_memory = memory;
    }

    ~AlternateStack()
    {
        if (!m_memory)
            return;
        stack_t current {};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_memory) {
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(m_memory, m_size);
    }

    AlternateStack(const AlternateStack &) = delete;
    AlternateStack &operator=(const AlternateStack &) = delete;

    bool isSet() const { return m_memory != nullptr; }

private:
    void *m_memory = nullptr;
    size_t m_size = 0;
};

} // namespace

bool installCrashFilterOnThread()
{
    thread_local AlternateStack stack;
    return stack.isSet();
}

bool installCrashFilter(QString *errorText)
{
    const auto fail = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    char own[PathSize];
    const ssize_t length = readlink("/proc/self/exe", own, sizeof own - 1);
    if (length <= 0 || size_t(length) >= sizeof own - 1)
        return fail(QStringLiteral("Cannot find the program's own path for the crash filter"));
    const QByteArray program(own, length);
    const qsizetype slash = program.lastIndexOf('/');
    const QByteArray folder = program.left(slash);
    const QByteArray mendrel = folder + '/' + ProductConstants::CrashReporterProgram
        + ProductConstants::ExecutableSuffix;
    if (!copyText(s_programPath, program) || !copyText(s_programName, program.mid(slash + 1))
        || !copyText(s_mendrelPath, mendrel))
        return fail(QStringLiteral("The program's path is too long for the crash filter"));

    if (const long page = sysconf(_SC_PAGESIZE); page > 0)
        s_pageSize = uintptr_t(page);

    if (!s_folder) {
        auto folderForDumps = std::make_unique<PrivateFolder>();
        QString why;
        if (!folderForDumps->open(&why))
            return fail(why);
        s_folder = folderForDumps.release();
    }

    struct sigaction action {
    };
    action.sa_sigaction = topLevelExceptionFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int each : Signals)
        sigaddset(&action.sa_mask, each); // one crash at a time per thread
    for (int each : Signals)
        sigaction(each, &action, nullptr);
    std::set_terminate(terminateHandler);
    installCrashFilterOnThread();
    return true;
}
