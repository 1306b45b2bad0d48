#pragma once

#include <QByteArray>
#include <QIODevice>

#include <memory>

class QFile;

// A read-only, random-access device over head, the whole of an open file, and
// tail: the request body as the network layer reads it, in its own chunks. Its
// size is known up front (the file's size when the device is made), so the body
// can be sent with a Content-Length and without being buffered. A file that
// changes size meanwhile makes reads fail rather than send a wrong body.
class MultipartDevice final : public QIODevice
{
    Q_OBJECT

public:
    MultipartDevice(const QByteArray &head, std::unique_ptr<QFile> file, const QByteArray &tail,
        QObject *parent = nullptr);
    ~MultipartDevice() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_head;
    std::unique_ptr<QFile> m_file;
    qint64 m_fileSize = 0;
    QByteArray m_tail;
};
