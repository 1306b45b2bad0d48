#pragma once

#include <QString>
#include <QStringList>

namespace Halvern
{

// The kinds of question the SSH client asks; each has one handler.
enum class PromptKind {
    Login,
    Passphrase,
    Password,
    PasswordWarning,
    UpdateHostKey,
    StoreHostKey,
    Algorithm,
    LogAppend,
    Question,
};

// A prompt's kind and what its handler is given, in the handler's order:
//   Login: nothing             Passphrase: key name         Password: host, user
//   PasswordWarning: prompt    Update/StoreHostKey: host, key
//   Algorithm: use, algorithm  LogAppend: log file          Question: prompt
struct ClassifiedPrompt {
    PromptKind kind = PromptKind::Question;
    QStringList arguments;
};

// Tries the patterns in their order against the whole prompt; the first that
// matches decides. A prompt that none matches is a generic question. Pure.
ClassifiedPrompt classifyPrompt(const QString &prompt);

} // namespace Halvern
