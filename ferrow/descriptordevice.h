#pragma once

#include <QByteArray>
#include <QIODevice>

// A connected stream socket's descriptor as a sequential QIODevice, for the hello lines that
// come before the proxy takes the connection over: reads and writes are plain system calls,
// waits are poll() bounded by the time given, with no Qt socket and no event loop. What a
// wait read and no one took yet is held, and goes with the descriptor to whoever takes it.
// Owns the descriptor until then; writes are complete or fail. One thread.
class DescriptorDevice final : public QIODevice
{
    Q_OBJECT

public:
    // The descriptor is made non-blocking; the device is open for reading and writing, and
    // readAhead (what a socket had read from it before) comes first.
    explicit DescriptorDevice(int fd, const QByteArray &readAhead = {}, QObject *parent = nullptr);
    ~DescriptorDevice() override;
    DescriptorDevice(const DescriptorDevice &) = delete;
    DescriptorDevice &operator=(const DescriptorDevice &) = delete;

    bool isSequential() const override { return true; }
    // What is held plus what the system holds for us.
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;
    // Reads what has come, once something has; false at the deadline, the end or an error.
    bool waitForReadyRead(int msecs) override;
    // Nothing is ever left to write.
    bool waitForBytesWritten(int) override { return false; }

    // Gives the descriptor up (-1 if it was already) with what was read from it and not taken.
    [[nodiscard]] int takeDescriptor(QByteArray &readAhead);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    int m_fd;
    QByteArray m_held;
};
