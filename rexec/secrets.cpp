#include "secrets.h"

#include <QByteArray>
#include <QString>

#include <cstring>

namespace Halvern
{

void wipe(QString &secret)
{
    if (secret.data_ptr().isMutable()) {
        // constData() never detaches; another holder of the same data sees the wipe too,
        // which is wanted: every copy of a password is one too many.
        auto *data = const_cast<QChar *>(secret.constData());
        explicit_bzero(data, size_t(secret.size()) * sizeof(QChar));
    }
    secret.clear();
}

// Literals live in read-only memory and are no secret of the user's: isMutable() skips them.
void wipe(QByteArray &secret)
{
    if (secret.data_ptr().isMutable())
        explicit_bzero(const_cast<char *>(secret.constData()), size_t(secret.size()));
    secret.clear();
}

} // namespace Halvern
