#pragma once

class QString;

namespace Halvern
{

// One line on standard error in the local 8-bit encoding, written at once; used for
// failure and progress lines, which must not wait behind any buffer.
void printErrorLine(const QString &text);

} // namespace Halvern
