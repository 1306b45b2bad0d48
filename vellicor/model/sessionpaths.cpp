#include "sessionpaths.h"

#include "common/applicationpaths.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

QString expandEnvironmentVariables(const QString &text)
{
    // A reference takes two '%'. Most texts have none, and the expression's first use
    // costs a compile and fresh pages on the thread that starts the tree read.
    const qsizetype first = text.indexOf(QLatin1Char('%'));
    if (first < 0 || text.indexOf(QLatin1Char('%'), first + 1) < 0)
        return text;
    static const QRegularExpression reference(QStringLiteral("%([^%]*)%"));
    QStringList names;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!names.contains(name))
            names.append(name);
    }
    QString result = text;
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty() || !qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            continue;
        result.replace(QLatin1Char('%') + name + QLatin1Char('%'),
            qEnvironmentVariable(name.toLocal8Bit().constData()));
    }
    return result;
}

QString resolveApplicationPath(const QString &text)
{
    QString path = fromStoredPath(expandEnvironmentVariables(text));
    if (QDir::isRelativePath(path))
        path = applicationDirectory() + QLatin1Char('/') + path;
    return QDir::cleanPath(path);
}
