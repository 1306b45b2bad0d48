/*
 * Builds a file name in steps that callers chain: clean the name, make it unique, check its
 * length.
 */
#include "sessionfilename.h"

#include "common/productconstants.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace SessionFileName
{

QString baseName(const QString &name)
{
    // "a/b" and "a:b" both become "a_b"; unique() then separates them.
    static const QRegularExpression reserved(QStringLiteral("[\\\\/:*?\"<>|]"));
    return QString(name).replace(reserved, QStringLiteral("_"));
}

QString unique(const QString &folder, const QString &baseName)
{
    const QString extension = QString::fromLatin1(ProductConstants::SessionFileExtension);
    QString fileName = baseName + extension;
    for (quint64 n = 1; QFileInfo::exists(folder + QLatin1Char('/') + fileName); ++n)
        fileName = QStringLiteral("%1~%2%3").arg(baseName).arg(n).arg(extension);
    return fileName;
}

bool fits(const QString &fileName)
{
    // Counts encoded bytes, not characters: in UTF-8, 128 letters "é" need 256 bytes.
    return QFile::encodeName(fileName).size() <= MaxComponentBytes;
}

} // namespace SessionFileName
