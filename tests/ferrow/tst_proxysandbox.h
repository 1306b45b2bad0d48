#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A private network and mount namespace for tests that run Ferrow for real: loopback
// only, its own /tmp/.X11-unix, so display numbers and port 9000 never collide with the
// machine's or another test's. Enter it from main, before any thread starts; tests skip
// with the reason when the machine refuses.
namespace ProxySandbox
{

// Empty on success, else why the sandbox could not be made.
QString enter();
// The reason enter() gave (empty when inside the sandbox).
QString problem();

// An IPv4 address of the sandbox that Qt does not take for loopback: how a remote host
// looks to the program, with its connections still inside the sandbox.
inline constexpr char kRemoteAddress[] = "192.0.2.1";
// Gives the loopback interface kRemoteAddress too; empty on success, else why not.
QString addRemoteAddress();

// Makes the process started next die with this test, so that a test killed by its
// timeout leaves no X server or Ferrow behind.
void dieWithTest(QProcess &process);

// Polls cond through the event loop until it holds or timeoutMs passes.
bool waitFor(const std::function<bool()> &cond, int timeoutMs);
// True once some socket listens on the TCP port (read from /proc, never by connecting:
// our listeners take exactly one connection).
bool tcpListening(int port);

// A throw-away Xvfb on the given display, listening on TCP, with a cookie file.
class Xvfb
{
public:
    Xvfb(
        int display, const QString &folder, const QString &geometry = QStringLiteral("640x480x24"));
    ~Xvfb();
    [[nodiscard]] bool start(QString &error);
    [[nodiscard]] QString authFile() const { return m_auth; }
    [[nodiscard]] QByteArray cookieHex() const { return m_cookie; }
    [[nodiscard]] int display() const { return m_display; }

private:
    int m_display;
    QString m_auth;
    QString m_geometry;
    QByteArray m_cookie;
    QProcess m_process;
};

// Runs a program to its end (bounded); stdout, stderr and exit code.
struct Result {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
Result run(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment, int timeoutMs = 60000);

// Writes an authority file holding one MIT-MAGIC-COOKIE-1 entry for ":display".
bool writeAuthority(const QString &file, int display, const QByteArray &cookieHex);

} // namespace ProxySandbox

// Actions run as another user (tests/support/otheruser.h) may follow the test object.
#define PROXY_SANDBOX_MAIN(TestObject, ...)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        __VA_OPT__(TestSupport::runUserActionIfAsked(argc, argv, { __VA_ARGS__ });)                \
        ProxySandbox::enter();                                                                     \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
