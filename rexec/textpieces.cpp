#include "textpieces.h"

namespace Halvern
{

namespace
{

// Where a UTF-8 character that the end of bytes cuts short begins; bytes.size() when
// none is cut.
qsizetype cutCharacterStart(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype i = size - 1; i >= 0 && i >= size - 3; --i) {
        const auto byte = quint8(bytes.at(i));
        if ((byte & 0xc0) == 0x80)
            continue; // continuation byte
        const qsizetype length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        return byte < 0xf8 && size - i < length ? i : size;
    }
    return size;
}

} // namespace

QString TextPieces::decode(const QByteArray &piece)
{
    QByteArray whole = m_held + piece;
    const qsizetype cut = cutCharacterStart(whole);
    m_held = whole.sliced(cut);
    whole.truncate(cut);
    return m_decoder.decode(whole);
}

} // namespace Halvern
