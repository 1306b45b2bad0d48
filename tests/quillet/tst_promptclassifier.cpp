/*
 * Checks how Halvern::classifyPrompt() sorts a prompt string into a kind and a list of arguments.
 * Each row pairs a prompt with both expected values, and one test function runs for every row. The
 * rows sit close to the edges of each pattern: a missing blank, a repeated separator, an empty
 * part or a line end. A prompt that misses its pattern is expected to come back as a Question.
 */
#include "promptclassifier.h"

#include <QTest>

using Halvern::PromptKind;

// Test columns and QFETCH carry their values as QVariant, which has to know the enum as a
// metatype.
Q_DECLARE_METATYPE(Halvern::PromptKind)

// The classifier as one table: prompt -> handler and what the handler is given.
class TestPromptClassifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classify_data();
    void classify();
};

void TestPromptClassifier::classify_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<PromptKind>("kind");
    QTest::addColumn<QStringList>("arguments");

    const auto row
        = [](const char *name, const QString &prompt, PromptKind kind,
              const QStringList &arguments) { QTest::newRow(name) << prompt << kind << arguments; };
    // A Question's only argument is the whole prompt unchanged, so these rows give the text once
    // and it serves as both input and expectation.
    const auto question = [&row](const char *name, const QString &prompt) {
        row(name, prompt, PromptKind::Question, { prompt });
    };

    row("login", "login as: ", PromptKind::Login, {});
    question("login without the blank", "login as:");
    question("login with two blanks", "login as:  ");
    question("login with a line end", "login as: \n");
    question("login in other case", "Login as: ");

    row("passphrase", "Passphrase for key \"rsa-key-2012\": ", PromptKind::Passphrase,
        { "rsa-key-2012" });
    // An empty name still counts as one argument: the list holds one empty string and is not empty
    // itself.
    row("passphrase, empty name", "Passphrase for key \"\": ", PromptKind::Passphrase, { "" });
    row("passphrase, quotes inside", "Passphrase for key \"a\" \"b\": ", PromptKind::Passphrase,
        { "a\" \"b" });
    question("passphrase without the blank", "Passphrase for key \"k\":");

    // The host comes first in the arguments, although the prompt names the user first.
    row("password", "alice@example.org's password: ", PromptKind::Password,
        { "example.org", "alice" });
    // Of "a@b@host" the last @ divides, giving user "a@b" and host "host".
    row("password, two @: split at the last", "a@b@host's password: ", PromptKind::Password,
        { "host", "a@b" });
    row("password, empty user and host", "@'s password: ", PromptKind::Password, { "", "" });
    row("password, line end in the user", "al\nice@host's password: ", PromptKind::Password,
        { "host", "al\nice" });
    row("password, blank in the user", "al ice@host's password: ", PromptKind::Password,
        { "host", "al ice" });
    question("password without @", "host's password: ");
    question("password, no trailing blank", "a@host's password:");

    row("expiry warning", "Warning: your password will expire in 3 days",
        PromptKind::PasswordWarning, { "Warning: your password will expire in 3 days" });
    row("expiry warning over lines", "Warning: your password will expire in 3 days\nChange it.",
        PromptKind::PasswordWarning,
        { "Warning: your password will expire in 3 days\nChange it." });

    // What follows "for host " is kept to the last character, so the question mark stays part of
    // the host. The host again precedes the key.
    row("update key", "Update key ssh-rsa AAAA for host example.org?", PromptKind::UpdateHostKey,
        { "example.org?", "ssh-rsa AAAA" });
    row("update key, empty host", "Update key ssh-rsa AAAA for host ", PromptKind::UpdateHostKey,
        { "", "ssh-rsa AAAA" });
    row("update key, \"for host\" twice", "Update key k for host a for host b",
        PromptKind::UpdateHostKey, { "b", "k for host a" });
    row("store key", "Store key ssh-ed25519 AAAAC3 for host 10.0.0.1?", PromptKind::StoreHostKey,
        { "10.0.0.1?", "ssh-ed25519 AAAAC3" });
    row("store key, empty host", "Store key k for host ", PromptKind::StoreHostKey, { "", "k" });
    row("store key, key over lines", "Store key line1\nline2 for host h", PromptKind::StoreHostKey,
        { "h", "line1\nline2" });
    question("store key without host", "Store key k");

    row("algorithm", "Use algorithm arcfour for cipher?", PromptKind::Algorithm,
        { "cipher?", "arcfour" });
    row("algorithm, \"for\" twice", "Use algorithm a for b for c", PromptKind::Algorithm,
        { "c", "a for b" });
    row("algorithm, empty use", "Use algorithm a for ", PromptKind::Algorithm, { "", "a" });

    row("log", "Append to log /tmp/session.log?", PromptKind::LogAppend, { "/tmp/session.log?" });
    row("log, empty file", "Append to log ", PromptKind::LogAppend, { "" });

    question("one-time code", "Verification code: ");
    question("empty prompt", "");
    // Lacks the "'s password: " ending that the Password rows share, so it stays a Question.
    question("keyboard-interactive", "Password: ");
}

void TestPromptClassifier::classify()
{
    QFETCH(QString, prompt);
    QFETCH(PromptKind, kind);
    QFETCH(QStringList, arguments);

    const Halvern::ClassifiedPrompt result = Halvern::classifyPrompt(prompt);
    // Compared as int, which QCOMPARE can print when the kinds differ.
    QCOMPARE(int(result.kind), int(kind));
    QCOMPARE(result.arguments, arguments);
}

QTEST_GUILESS_MAIN(TestPromptClassifier)
#include "tst_promptclassifier.moc"
