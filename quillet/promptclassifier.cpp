#include "promptclassifier.h"

#include <QRegularExpression>

#include <initializer_list>

namespace Halvern
{

namespace
{

struct PromptRule {
    const char16_t *pattern;
    PromptKind kind;
    // The groups given to the handler, in its order; 0 is the whole prompt.
    std::initializer_list<int> groups;
};

// Every group is greedy: a prompt holding " for host " or "@" twice is split at the
// last one. The last groups of the host-key, algorithm and log rules take the rest of
// the prompt, a final "?" included.
const PromptRule s_rules[] = {
    { u"^login as: $", PromptKind::Login, {} },
    { u"^Passphrase for key \"(.*)\": $", PromptKind::Passphrase, { 1 } },
    { u"^(.*)@(.*)'s password: $", PromptKind::Password, { 2, 1 } },
    { u"^Warning: your password will expire in .*$", PromptKind::PasswordWarning, { 0 } },
    { u"^Update key (.*) for host (.*)?$", PromptKind::UpdateHostKey, { 2, 1 } },
    { u"^Store key (.*) for host (.*)?$", PromptKind::StoreHostKey, { 2, 1 } },
    { u"^Use algorithm (.*) for (.*)?$", PromptKind::Algorithm, { 2, 1 } },
    { u"^Append to log (.*)?$", PromptKind::LogAppend, { 1 } },
};

} // namespace

ClassifiedPrompt classifyPrompt(const QString &prompt)
{
    // Built one at a time, only until one matches. The whole prompt must match, and
    // "." crosses line ends as it did in the whole-text matching the patterns were
    // written for.
    for (const PromptRule &rule : s_rules) {
        const QRegularExpression expression(
            QRegularExpression::anchoredPattern(QString::fromUtf16(rule.pattern)),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = expression.match(prompt);
        if (!match.hasMatch())
            continue;
        ClassifiedPrompt result { rule.kind, {} };
        for (int group : rule.groups)
            result.arguments.append(match.captured(group));
        return result;
    }
    return { PromptKind::Question, { prompt } };
}

} // namespace Halvern
