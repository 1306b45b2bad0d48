/*
 * Writes straight to the descriptor, repeating after partial or interrupted writes.
 */
#include "console.h"

#include <QByteArray>
#include <QString>

#include <cerrno>

#include <unistd.h>

namespace Halvern
{

void printErrorLine(const QString &text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n
            = ::write(STDERR_FILENO, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Gives up silently, since there is no further place to report a failure of standard
        // error.
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace Halvern
