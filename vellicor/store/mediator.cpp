#include "mediator.h"

#include "platform/atomicreplace.h"
#include "platform/temporaryfile.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTextStream>

Mediator::Mediator(QObject *parent)
    : QObject(parent)
{
}

void Mediator::resetToDefaults(StateTypes)
{
}

void Mediator::reset(StateTypes)
{
}

void Mediator::saveToFile()
{
}

void Mediator::fileChanged(const QString &)
{
}

bool Mediator::insertElement(QDomNode &parent, QDomElement &element)
{
    if (parent.isNull())
        return false;
    if (!element.hasAttributes() && !element.hasChildNodes())
        return true;
    const QString tag = element.tagName();
    const QDomElement old = parent.firstChildElement(tag);
    if (!old.isNull())
        parent.removeChild(old);
    if (!parent.hasChildNodes()) {
        parent.appendChild(element);
        return true;
    }
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        // QString's operator< compares UTF-16 code units, case-sensitive.
        if (tag < child.tagName()) {
            parent.insertBefore(element, child);
            return true;
        }
    }
    parent.appendChild(element);
    return true;
}

bool Mediator::saveDocument(const QDomNode &node, const QString &path)
{
    QString text;
    {
        QTextStream stream(&text);
        node.save(stream, 3);
    }
    // The files are shared with a Windows program: CR LF, whatever this system uses.
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));

    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    if (node.isDocument()) {
        const QDomNode first = node.firstChild();
        if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml")) {
            static const QRegularExpression declared(
                QStringLiteral("encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
            const auto match = declared.match(first.nodeValue());
            if (match.hasMatch()) {
                if (auto named = QStringConverter::encodingForName(match.captured(1).toLatin1()))
                    encoding = *named;
            }
        }
    }
    QStringEncoder encoder(encoding);
    const QByteArray bytes = encoder.encode(text);

    TemporaryFile file(false);
    if (!file.open(QFileInfo(path).absolutePath(), QIODevice::ReadWrite | QIODevice::Text))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        QFile::remove(file.fileName());
        return false;
    }
    return replaceFile(file, path);
}
