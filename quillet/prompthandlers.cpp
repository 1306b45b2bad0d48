/*
 * Turns the prompt from the command line into a dialog and the user's choice into text on standard
 * output. quilletMain classifies the prompt, and runPromptHandler uses its kind as an index into
 * s_handlers. The handler's return value becomes the program's exit status. Cancelling a login,
 * pass phrase, password or generic question writes nothing and returns 1, while the host-key,
 * algorithm and log prompts answer "no" and return 0.
 */
#include "prompthandlers.h"

#include "algdlg.h"
#include "answerwriter.h"
#include "logdlg.h"
#include "logindlg.h"
#include "passphrasedlg.h"
#include "passworddlg.h"
#include "passwordstore.h"
#include "promptdlg.h"
#include "storehostkeydlg.h"
#include "updatehostkeydlg.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>

#include <array>

namespace Halvern
{

namespace
{

using Handler = int (*)(const QStringList &arguments);

int promptLogin(const QStringList &)
{
    LoginDlg dialog;
    if (dialog.exec() != QDialog::Accepted)
        return 1;
    writeAnswer(dialog.userName());
    return 0;
}

int promptPassphrase(const QStringList &arguments)
{
    PassphraseDlg dialog;
    // value gives an empty string for a missing argument, where at would require the index to
    // exist.
    dialog.setKey(arguments.value(0));
    if (dialog.exec() != QDialog::Accepted)
        return 1;
    writeAnswer(dialog.passphrase());
    return 0;
}

// The password is written before anything is remembered, and remembering never
// changes the answer: every failure there is dropped.
int promptPassword(const QStringList &arguments)
{
    // The classifier has already swapped the two: "bob@srv's password: " arrives as srv, bob.
    const QString host = arguments.value(0);
    const QString user = arguments.value(1);
    PasswordDlg dialog;
    dialog.setLogin(host, user);
    if (dialog.exec() != QDialog::Accepted)
        return 1;
    const QString password = dialog.password();
    writeAnswer(password);
    if (dialog.isRememberChecked()) {
        try {
            // Protection comes first: when it throws, the shared map is not even opened.
            const QString protectedText = protectPassword(password);
            storeRememberedPassword(passwordMapName(), host, user, protectedText);
        } catch (...) {
        }
    }
    return 0;
}

int showPasswordWarning(const QStringList &arguments)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), arguments.value(0),
        QMessageBox::Ok);
    // The prompt may come from the server: shown as it stands, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 0;
}

// Serves both host-key dialogs, which need only setHostKey and isRememberChecked in common.
// Refusing is an answer too, so it is written and the result stays 0; "save" accepts and remembers
// the key, "yes" only accepts it.
template <typename HostKeyDialog> int promptHostKey(const QStringList &arguments)
{
    HostKeyDialog dialog;
    dialog.setHostKey(arguments.value(0), arguments.value(1));
    if (dialog.exec() != QDialog::Accepted)
        writeAnswer(QStringLiteral("no"));
    else
        writeAnswer(dialog.isRememberChecked() ? QStringLiteral("save") : QStringLiteral("yes"));
    return 0;
}

int promptUpdateHostKey(const QStringList &arguments)
{
    return promptHostKey<UpdateHostKeyDlg>(arguments);
}

int promptStoreHostKey(const QStringList &arguments)
{
    return promptHostKey<StoreHostKeyDlg>(arguments);
}

int promptAlgorithm(const QStringList &arguments)
{
    AlgDlg dialog;
    dialog.setValues(arguments.value(0), arguments.value(1));
    writeAnswer(dialog.exec() == QDialog::Accepted ? QStringLiteral("yes") : QStringLiteral("no"));
    return 0;
}

int promptLogAppend(const QStringList &arguments)
{
    LogDlg dialog;
    dialog.setLogFile(arguments.value(0));
    if (dialog.exec() != QDialog::Accepted)
        writeAnswer(QStringLiteral("no"));
    else
        writeAnswer(
            dialog.overwriteExisting() ? QStringLiteral("overwrite") : QStringLiteral("append"));
    return 0;
}

int promptQuestion(const QStringList &arguments)
{
    PromptDlg dialog;
    dialog.setPrompt(arguments.value(0));
    if (dialog.exec() != QDialog::Accepted)
        return 1;
    writeAnswer(dialog.answer());
    return 0;
}

// In the order of PromptKind.
constexpr std::array<Handler, 9> s_handlers = {
    promptLogin,
    promptPassphrase,
    promptPassword,
    showPasswordWarning,
    promptUpdateHostKey,
    promptStoreHostKey,
    promptAlgorithm,
    promptLogAppend,
    promptQuestion,
};
// Question is the last kind, with value 8, so the table needs 9 entries. This catches a kind added
// before Question without a handler, but not two handlers in the wrong order.
static_assert(s_handlers.size() == std::size_t(PromptKind::Question) + 1);

} // namespace

int runPromptHandler(const ClassifiedPrompt &prompt)
{
    return s_handlers[std::size_t(prompt.kind)](prompt.arguments);
}

int quilletMain(const QStringList &arguments)
{
    // Entry 0 is the program's own name and entry 1 the prompt; later entries are ignored.
    if (arguments.size() < 2)
        return 1;
    return runPromptHandler(classifyPrompt(arguments.at(1)));
}

} // namespace Halvern
