// A received hand-over message, as arbitrary bytes and padded to the message size: one that
// reads gives a path of at most 259 units without a zero unit, and the message made from that
// path reads back as the same path and matches the received one up to its zero unit.
#include "platform/handover.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readAndRemake(const QByteArray &received)
{
    const QString untouched = QStringLiteral("untouched");
    QString path = untouched;
    if (!readHandOverMessage(received, &path)) {
        check(path == untouched);
        return;
    }
    check(path.size() <= HandOverMaxUnits && !path.contains(QChar(0)));
    const QByteArray remade = handOverMessage(path);
    check(remade.size() == HandOverMessageSize);
    const qsizetype significant = 4 + 2 * (path.size() + 1);
    check(remade.left(significant) == received.left(significant));
    QString again;
    check(readHandOverMessage(remade, &again) && again == path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    readAndRemake(bytes);
    // Most inputs have the wrong size; the same bytes cut or padded to the message
    // size reach the path itself.
    QByteArray fitted = bytes.left(HandOverMessageSize);
    fitted.append(QByteArray(HandOverMessageSize - fitted.size(), '\0'));
    readAndRemake(fitted);
    return 0;
}
