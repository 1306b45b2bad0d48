#pragma once

#include <QString>

namespace Halvern
{

// Writes an answer on standard output for the SSH client: the text exactly as given, in
// UTF-8 (the local 8-bit encoding here), without a line end; an empty answer writes
// nothing. The encoded copy is wiped once written, since answers are mostly secrets.
// False when standard output took fewer bytes than the answer holds.
bool writeAnswer(const QString &answer);

} // namespace Halvern
