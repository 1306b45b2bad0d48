/*
 * Encodes byte by byte, holding back only the decision about what follows a CR.
 */
#include "nvtencoder.h"

QByteArray NvtEncoder::encode(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 8 + 2);
    for (const char c : bytes) {
        if (m_carriageReturn) {
            m_carriageReturn = false;
            // The CR is already out, so only the LF is added: "a\r" then "\nb" gives "a\r" and
            // "\nb", one line end across two blocks.
            if (c == '\n') {
                out += '\n';
                continue;
            }
            out += '\0';
        }
        switch (c) {
        case '\r':
            out += '\r';
            m_carriageReturn = true;
            break;
        case '\n':
            out += "\r\n";
            break;
        case char(255):
            out += char(255);
            out += char(255);
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray NvtEncoder::finish()
{
    if (!m_carriageReturn)
        return QByteArray();
    m_carriageReturn = false;
    return QByteArray(1, '\0');
}
