#pragma once

#include <QIODevice>

namespace Halvern
{

// A write-only device on a descriptor it does not own (standard output or standard
// error). A write returns only once every byte has gone or the descriptor failed:
// partial writes are continued, a non-blocking descriptor that is full is waited for,
// and a failure is kept as the system's error number and text.
class DescriptorDevice final : public QIODevice
{
    Q_OBJECT
public:
    explicit DescriptorDevice(int descriptor, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    // The errno of the failed write; 0 while none has failed.
    int systemError() const { return m_systemError; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    int m_descriptor;
    int m_systemError = 0;
};

} // namespace Halvern
