// libFuzzer target of Quillet's prompt classifier: any prompt (as UTF-8 bytes) gives one
// kind, the arguments that kind's handler takes, and arguments that put the prompt back
// together; a question carries the whole prompt.
#include "promptclassifier.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Halvern::PromptKind;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The command line caps one argument at 128 KiB.
    if (size > 128 * 1024)
        return 0;
    const QString prompt = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const Halvern::ClassifiedPrompt result = Halvern::classifyPrompt(prompt);
    const QStringList &a = result.arguments;
    switch (result.kind) {
    case PromptKind::Login:
        check(a.isEmpty() && prompt == QLatin1String("login as: "));
        break;
    case PromptKind::Passphrase:
        check(a.size() == 1
            && prompt == QLatin1String("Passphrase for key \"") + a[0] + QLatin1String("\": "));
        break;
    case PromptKind::Password:
        check(a.size() == 2
            && prompt == a[1] + QLatin1Char('@') + a[0] + QLatin1String("'s password: "));
        break;
    case PromptKind::PasswordWarning:
    case PromptKind::Question:
        check(a.size() == 1 && a[0] == prompt);
        break;
    case PromptKind::UpdateHostKey:
        check(a.size() == 2
            && prompt == QLatin1String("Update key ") + a[1] + QLatin1String(" for host ") + a[0]);
        break;
    case PromptKind::StoreHostKey:
        check(a.size() == 2
            && prompt == QLatin1String("Store key ") + a[1] + QLatin1String(" for host ") + a[0]);
        break;
    case PromptKind::Algorithm:
        check(a.size() == 2
            && prompt == QLatin1String("Use algorithm ") + a[1] + QLatin1String(" for ") + a[0]);
        break;
    case PromptKind::LogAppend:
        check(a.size() == 1 && prompt == QLatin1String("Append to log ") + a[0]);
        break;
    }
    return 0;
}
