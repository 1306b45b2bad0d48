#include "answerwriter.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Halvern
{

// Written straight to the descriptor rather than through a buffered stream, so that no
// copy of a password outlives this call in a buffer we cannot wipe.
bool writeAnswer(const QString &answer)
{
    QByteArray bytes = answer.toUtf8();
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    return left == 0;
}

} // namespace Halvern
