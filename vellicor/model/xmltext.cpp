/*
 * Scans the UTF-16 units in order and stops at the first one not allowed; empty text passes.
 */
#include "xmltext.h"

bool isXmlText(QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0xd800)
            continue;
        if (c == u'\t' || c == u'\n' || c == u'\r')
            continue;
        if (c >= 0xe000 && c <= 0xfffd)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // Skips the low half, which would be refused on its own: D83D DE00 is one character.
            ++i;
            continue;
        }
        return false;
    }
    return true;
}
