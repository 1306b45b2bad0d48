#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>

// Running code as another user, for failure fixtures: root reads and writes
// whatever the modes say, so "no access" is shown by a user who has none.
// The other user's part always runs in a new program (fork and exec): a test
// process has threads (Qt's, the sanitizers'), and a forked copy of it may find
// a lock held by a thread that is not there and hang.
//
// Code of the test itself runs as a named action: the test program starts
// itself again as the other user, and its main runs the action and exits
// before Qt Test starts. Both helpers need root; check canRunAsUser first and
// skip with its reason:
//
//     static int saveAction(const QStringList &arguments)
//     {
//         return save(arguments.value(0)) ? 0 : 1;
//     }
//     ...
//         QString why;
//         if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
//             QSKIP(qPrintable(why));
//         QCOMPARE(TestSupport::runActionAsUser("nobody", "save", { path }), 1);
//     ...
//     CORVANE_TEST_GUILESS_MAIN_WITH_ACTIONS(TestSave, { "save", &saveAction })
namespace TestSupport
{

// True when this process may switch to user (running as root, the user exists,
// and runuser is installed); otherwise false with the reason in *whyNot.
bool canRunAsUser(const QString &user, QString *whyNot);

// The uid and gid of user, or -1 when there is no such user.
int userId(const QString &user);
int groupId(const QString &user);

struct CommandResult {
    bool started = false; // false: runuser could not be started or timed out
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs program with arguments as user through "runuser -u USER --", waiting at
// most timeoutMs; a command still running then is killed (started stays true,
// crashed is set).
CommandResult runCommandAsUser(const QString &user, const QString &program,
    const QStringList &arguments, int timeoutMs = 30000);

// An action gets the arguments given to runActionAsUser and returns the exit
// code. It runs in a fresh process with no QCoreApplication: one that needs an
// application object or an event loop makes its own.
using UserAction = int (*)(const QStringList &arguments);
struct NamedUserAction {
    const char *name;
    UserAction run;
};

// Exit codes of the started program beside the action's own.
enum : int { UserActionThrew = 125, UserActionUnknown = 124 };

// Called first in main: when this program was started by runActionAsUser, runs
// the named action and exits with its code (UserActionThrew when it throws,
// UserActionUnknown when actions has no such name); otherwise returns at once.
void runUserActionIfAsked(int argc, char **argv, std::initializer_list<NamedUserAction> actions);

// Starts this program again as user to run action with arguments, through
// runCommandAsUser. Returns the exit code, or -1 when there is no such user, the
// program could not be started, was killed after timeoutMs or died by a signal.
// The program's standard error is passed on as a warning.
int runActionAsUser(const QString &user, const char *action, const QStringList &arguments = {},
    int timeoutMs = 30000);

} // namespace TestSupport

// Qt Test's main functions with a table of actions: CORVANE_TEST_MAIN_WITH_ACTIONS(
// TestObject, { "name", &function }, ...) in place of QTEST_MAIN(TestObject).
#define CORVANE_TEST_MAIN_WITH_ACTIONS(TestObject, ...)                                         \
    QTEST_MAIN_WRAPPER(TestObject,                                                              \
        TestSupport::runUserActionIfAsked(argc, argv, { __VA_ARGS__ });                         \
        QTEST_MAIN_SETUP())
#define CORVANE_TEST_GUILESS_MAIN_WITH_ACTIONS(TestObject, ...)                                 \
    QTEST_MAIN_WRAPPER(TestObject,                                                              \
        TestSupport::runUserActionIfAsked(argc, argv, { __VA_ARGS__ });                         \
        QTEST_QAPP_SETUP(QCoreApplication))
