#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace Halvern
{

// Decodes text that arrives in pieces (socket reads, standard-input blocks): a UTF-8
// character cut by the end of one piece waits for the next, so the text does not depend
// on where the pieces were cut. Each call decodes without the decoder's own state: Qt
// 6.4's UTF-8 decoder drops the byte after a broken sequence cut between two calls.
class TextPieces
{
public:
    QString decode(const QByteArray &piece);

private:
    QStringDecoder m_decoder { QStringDecoder::System, QStringDecoder::Flag::Stateless };
    QByteArray m_held;
};

} // namespace Halvern
