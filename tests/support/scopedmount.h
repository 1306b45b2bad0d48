#pragma once

#include <QString>

#include <memory>

// Read-only folders and small file systems for failure fixtures, in a private
// mount namespace so that nothing is seen outside this test process and its
// children. The first use moves the calling thread (the test's main thread) into
// a new mount namespace with private propagation; the processes it starts later
// inherit it. Needs root (or CAP_SYS_ADMIN); every factory returns null with the
// reason in *whyNot where the machine can't, for a QSKIP:
//
//     QString why;
//     auto readOnly = TestSupport::ScopedMount::bindReadOnly(folder, &why);
//     if (!readOnly)
//         QSKIP(qPrintable(why));
//
// The mount goes away (lazily detached) when the object is destroyed.
namespace TestSupport
{

// Moves the calling thread into a private mount namespace once; later calls do
// nothing. False with the reason when the system refuses.
bool enterPrivateMountNamespace(QString *whyNot);

class ScopedMount final
{
public:
    ~ScopedMount();
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;

    // Makes the existing folder read-only in place (a read-only bind mount of itself).
    static std::unique_ptr<ScopedMount> bindReadOnly(const QString &folder, QString *whyNot);

    // Mounts a fresh tmpfs on the existing folder with the given options, such as
    // "size=64k" (a full disk) or "ro".
    static std::unique_ptr<ScopedMount> tmpfs(
        const QString &folder, const QString &options, QString *whyNot);

    QString folder() const { return m_folder; }

private:
    explicit ScopedMount(const QString &folder)
        : m_folder(folder)
    {
    }

    QString m_folder;
};

} // namespace TestSupport
