/*
 * Mounts over a folder for the lifetime of a ScopedMount, inside a mount namespace of the test's
 * own. Both factories enter that namespace first, then mount, and hand out an object only on
 * success; its destructor detaches the mount. A failure comes back as null, with the system's
 * error put into words by refuse.
 */
#include "tests/support/scopedmount.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport
{

namespace
{

// Set only once both steps have succeeded, so a failed attempt is tried again in full by the next
// call.
bool s_inPrivateNamespace = false;

// Reads errno, so it must run right after the failed call. The constant false lets a caller return
// it directly.
bool refuse(QString *whyNot, const QString &what)
{
    if (whyNot)
        *whyNot = QStringLiteral("%1: %2 (needs root or CAP_SYS_ADMIN and mount namespaces)")
                      .arg(what, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

bool enterPrivateMountNamespace(QString *whyNot)
{
    if (s_inPrivateNamespace)
        return true;
    if (::unshare(CLONE_NEWNS) != 0)
        return refuse(whyNot, QStringLiteral("cannot make a private mount namespace"));
    // Without this, mounts made here would spread back to the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return refuse(whyNot, QStringLiteral("cannot make the mounts private"));
    s_inPrivateNamespace = true;
    return true;
}

ScopedMount::~ScopedMount()
{
    ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

std::unique_ptr<ScopedMount> ScopedMount::bindReadOnly(const QString &folder, QString *whyNot)
{
    if (!enterPrivateMountNamespace(whyNot))
        return nullptr;
    const QByteArray path = QFile::encodeName(folder);
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        refuse(whyNot, QStringLiteral("cannot bind-mount '%1'").arg(folder));
        return nullptr;
    }
    // Owns the bind mount from here on: if the remount fails, leaving the function detaches it
    // again.
    std::unique_ptr<ScopedMount> mount(new ScopedMount(folder));
    // Linux ignores MS_RDONLY when a bind mount is first made, so it takes this second call on the
    // mount to apply it.
    if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)
        != 0) {
        refuse(whyNot, QStringLiteral("cannot make '%1' read-only").arg(folder));
        return nullptr;
    }
    return mount;
}

std::unique_ptr<ScopedMount> ScopedMount::tmpfs(
    const QString &folder, const QString &options, QString *whyNot)
{
    if (!enterPrivateMountNamespace(whyNot))
        return nullptr;
    const QByteArray path = QFile::encodeName(folder);
    unsigned long flags = 0;
    QStringList rest;
    // "ro" becomes a mount flag and the rest goes to tmpfs as its data: "ro,size=64k" gives
    // MS_RDONLY and "size=64k".
    for (const QString &option : options.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (option == QLatin1String("ro"))
            flags |= MS_RDONLY;
        else
            rest << option;
    }
    const QByteArray data = rest.join(QLatin1Char(',')).toLocal8Bit();
    if (::mount("tmpfs", path.constData(), "tmpfs", flags, data.constData()) != 0) {
        refuse(whyNot, QStringLiteral("cannot mount a tmpfs on '%1'").arg(folder));
        return nullptr;
    }
    return std::unique_ptr<ScopedMount>(new ScopedMount(folder));
}

} // namespace TestSupport
