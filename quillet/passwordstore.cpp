#include "passwordstore.h"

#include "passwordmap.h"
#include "platform/dataprotection.h"

#include <QByteArray>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace Halvern
{

namespace
{

namespace bip = boost::interprocess;
using namespace PasswordMap;

// Long enough for a client that is busy with the map, short enough that a client that
// died holding the mutex (a process-shared mutex is not robust) does not hang the login.
constexpr int lockSeconds = 3;

// Where managed_shared_memory puts its segment manager, after the word that says
// whether the segment is initialised; the same headers build the client's side.
constexpr std::size_t managerOffset = bip::ipcdetail::shmem_open_or_create<
    Segment::memory_algorithm>::type::ManagedOpenOrCreateUserOffset;
// The value of that word once the creator has finished (Boost's InitializedSegment).
constexpr std::uint32_t initializedSegment = 2;

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
}

// The object behind the descriptor is the one that gets mapped: a segment that another
// user owns, or that others may write to, could be swapped or read under us.
bool isOurs(const bip::shared_memory_object &object, std::size_t *size)
{
    struct stat status {
    };
    if (fstat(object.get_mapping_handle().handle, &status) != 0)
        return false;
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    *size = std::size_t(status.st_size);
    return true;
}

} // namespace

QString passwordMapName()
{
    // Entry by entry in the system's order, the name compared exactly (case included).
    static constexpr char prefix[] = "HALVERN_PASSWORDS=";
    for (char **entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, prefix, sizeof prefix - 1) == 0)
            return QString::fromLocal8Bit(*entry + sizeof prefix - 1);
    }
    return {};
}

QString protectPassword(const QString &password)
{
    QByteArray clear = password.toUtf8();
    QByteArray blob;
    QString error;
    const bool protectedOk = protectData(clear, QString(), &blob, false, &error);
    wipe(clear);
    if (!protectedOk)
        throw std::runtime_error("Unable to protect the password: " + error.toStdString());
    return QString::fromLatin1(blob.toBase64());
}

bool storeRememberedPassword(
    const QString &mapName, const QString &host, const QString &user, const QString &protectedText)
{
    // Opened, never created; Boost's own opener would spin for ever on an empty or
    // unfinished segment, so the checks come first and the mapping is ours.
    const bip::shared_memory_object object(
        bip::open_only, mapName.toUtf8().constData(), bip::read_write);
    std::size_t size = 0;
    if (!isOurs(object, &size) || size < managerOffset + sizeof(SegmentManager))
        return false;
    bip::mapped_region region(object, bip::read_write, 0, size);
    auto *base = static_cast<char *>(region.get_address());
    if (std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t *>(base)).load()
        != initializedSegment)
        return false;
    auto *manager = reinterpret_cast<SegmentManager *>(base + managerOffset);

    Mutex *mutex = manager->find<Mutex>(mutexObjectName).first;
    if (!mutex)
        return false;
    Map *map = manager->find<Map>(mapObjectName).first;
    if (!map)
        return false;

    const boost::posix_time::ptime deadline = boost::posix_time::microsec_clock::universal_time()
        + boost::posix_time::seconds(lockSeconds);
    bip::scoped_lock<Mutex> lock(*mutex, deadline);
    if (!lock.owns())
        return false;

    const QByteArray keyBytes = QStringLiteral("%1 %2").arg(host, user).toUtf8();
    const QByteArray valueBytes = protectedText.toUtf8();
    // Both strings are allocated before the map changes: when the segment is full the
    // allocation throws and the old entry stays.
    const String::allocator_type allocator(manager);
    String key(keyBytes.constData(), String::size_type(keyBytes.size()), allocator);
    String value(valueBytes.constData(), String::size_type(valueBytes.size()), allocator);
    const Map::iterator existing = map->find(key);
    if (existing != map->end())
        existing->second.swap(value);
    else
        map->emplace(boost::move(key), boost::move(value));
    return true;
}

} // namespace Halvern
