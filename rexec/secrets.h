#pragma once

class QByteArray;
class QString;

namespace Halvern
{

// Overwrite a secret's bytes where they lie (without detaching a shared copy
// first, which would leave the original untouched), then empty it.
void wipe(QString &secret);
void wipe(QByteArray &secret);

} // namespace Halvern
