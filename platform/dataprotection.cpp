/*
 * Encrypts small secrets with XChaCha20-Poly1305 under a key kept in a file, either the user's own
 * or one shared by the machine. Protecting picks the key by scope and records that scope in the
 * blob, so unprotecting finds the same key without being told. The user key is created on first
 * use, while the machine key must already exist. Key files are read anew for each operation,
 * checked for type, size, owner and mode, and wiped from memory afterwards. Failures travel up as
 * false with a text in the optional error string.
 */
#include "platform/dataprotection.h"

#include "platform/knownfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr char Magic[4] = { 'C', 'V', 'D', 'P' };
constexpr unsigned char FormatVersion = 1;
constexpr unsigned char UserScope = 0;
constexpr unsigned char MachineScope = 1;
// Four bytes of magic, one of version, one of scope and two for the description's length.
constexpr int FixedHeaderSize = 8;
constexpr int NonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int TagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int KeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr char DefaultMachineKeyPath[] = "/var/lib/corvane/machine.key";

QString s_machineKeyPath;

// A key that wipes itself, whatever path the caller leaves by.
struct Key {
    unsigned char bytes[KeySize];
    // A plain memset before the object dies could be optimised away; sodium_memzero is not.
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(strerror(code));
}

bool initSodium(QString *error)
{
    // Calling this repeatedly is fine: sodium_init returns 1 when it has already run, and only a
    // negative result is a failure.
    if (sodium_init() < 0)
        return fail(error, QStringLiteral("the cryptography library could not be initialised"));
    return true;
}

// Moves size bytes with read(2) or write(2), through interruptions and short counts.
template <typename Byte, typename Call>
bool transferAll(int fd, Byte *buffer, size_t size, Call call)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = call(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file on reading, so a key file that shrank after its size was
        // checked fails here instead of leaving the buffer partly filled.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads a key file after checking what it is: a regular file of exactly the key's
// size, owned by the user (or root, for the machine key), and not open to others
// beyond what the scope allows.
bool readKeyFile(const QString &path, bool machine, Key *key, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking: opening a FIFO planted in the key's place must not wait for a writer.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (machine ? 0 : O_NOFOLLOW);
    // The user's key may not itself be a symbolic link, but the machine key may be reached through
    // one.
    const int fd = open(native.constData(), flags);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT && machine)
            return fail(error,
                QStringLiteral("the machine key %1 is missing; it is made when the "
                               "programs are installed")
                    .arg(path));
        return fail(
            error, QStringLiteral("cannot open the key %1: %2").arg(path, systemText(code)));
    }
    struct stat st {
    };
    bool ok = fstat(fd, &st) == 0;
    // The tests look at the open descriptor, so they judge the very file that is read. The first
    // failure sets the reason and ends the chain, whose last step reads the key; an empty reason
    // therefore means the key is filled. Mode 0644 passes for the machine key (0644 & 022 is 0)
    // but not for the user's (0644 & 077 is 044).
    QString why;
    if (!ok)
        why = systemText(errno);
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("not a regular file");
    else if (st.st_size != KeySize)
        why = QStringLiteral("not a key of %1 bytes").arg(KeySize);
    else if (machine ? (st.st_uid != 0 && st.st_uid != geteuid()) : st.st_uid != geteuid())
        why = QStringLiteral("owned by another user");
    else if (machine ? (st.st_mode & 022) != 0 : (st.st_mode & 077) != 0)
        why = machine ? QStringLiteral("writable by other users")
                      : QStringLiteral("accessible to other users");
    else if (!transferAll(fd, key->bytes, KeySize, ::read))
        why = QStringLiteral("cannot be read whole");
    close(fd);
    if (!why.isEmpty())
        return fail(error, QStringLiteral("the key %1 is refused: %2").arg(path, why));
    return true;
}

bool checkPrivateFolder(const QString &folder, QString *error)
{
    struct stat st {
    };
    // lstat does not follow a link, so a symbolic link in the folder's place fails the directory
    // test below.
    if (lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return fail(error,
            QStringLiteral("cannot examine the key folder %1: %2").arg(folder, systemText(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return fail(error,
            QStringLiteral("the key folder %1 is refused: it must be a folder of "
                           "this user that no one else may enter")
                .arg(folder));
    return true;
}

// Makes the user key: the new key is written whole to a private temporary file and
// then linked under its name, so that two programs starting at once agree on one key
// and no one ever reads half a key.
bool createUserKey(const QString &path, QString *error)
{
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new-%1").arg(getpid()));
    // Clears a leftover from an earlier process that had the same id, on which O_EXCL would
    // otherwise fail.
    unlink(temporary.constData());
    const int fd
        = open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(
            error, QStringLiteral("cannot create the key %1: %2").arg(path, systemText(errno)));
    Key key;
    randombytes_buf(key.bytes, KeySize);
    const bool written = transferAll(fd, key.bytes, KeySize, ::write) && fsync(fd) == 0;
    // Saved at once, since close and unlink may overwrite errno.
    const int writeError = errno;
    close(fd);
    bool ok = written;
    int code = writeError;
    // link fails when the name is taken, where rename would replace the file. An existing key thus
    // survives, and with it the means to read what it protected.
    if (ok && link(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        code = errno;
        ok = code == EEXIST; // another program made it first: use that one
    }
    // After a successful link the file lives on under its final name; only the temporary name
    // goes.
    unlink(temporary.constData());
    if (!ok)
        return fail(
            error, QStringLiteral("cannot create the key %1: %2").arg(path, systemText(code)));
    return true;
}

// Goes from the folder to its check, then to the key. The key is read back from the file even when
// just created, so a program that lost the race to create it uses the winner's key.
bool userKey(Key *key, QString *error)
{
    const QString path = userKeyPath();
    if (path.isEmpty())
        return fail(error, QStringLiteral("the system names no folder for the user's key"));
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo::exists(folder)) {
        // Only the last folder is made with 0700, which the check below demands. If the parents
        // could not be made, mkdir fails and reports it; EEXIST means the folder appeared
        // meanwhile, and the check judges it.
        QDir().mkpath(QFileInfo(folder).path());
        if (mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return fail(error,
                QStringLiteral("cannot create the key folder %1: %2")
                    .arg(folder, systemText(errno)));
    }
    if (!checkPrivateFolder(folder, error))
        return false;
    struct stat st {
    };
    // Only a missing key is created. Any other lstat error falls through to readKeyFile, whose own
    // open reports the trouble.
    if (lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT
        && !createUserKey(path, error))
        return false;
    return readKeyFile(path, false, key, error);
}

// Every value but MachineScope selects the user key, so unprotectData rejects unknown scopes
// before coming here.
bool keyFor(unsigned char scope, Key *key, QString *error)
{
    return scope == MachineScope ? readKeyFile(machineKeyPath(), true, key, error)
                                 : userKey(key, error);
}

// Low byte first whatever the processor: 300 (0x012c) is stored as 2c 01.
void putLittleEndian16(unsigned char *at, quint16 value)
{
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>(value >> 8);
}

} // namespace

QString userKeyPath()
{
    const QString roaming = roamingDataFolder();
    if (roaming.isEmpty())
        return QString();
    return QDir::cleanPath(roaming + QStringLiteral("/Keys/user.key"));
}

// The environment variable wins over the path set by setMachineKeyPath, which wins over the
// default. An empty value counts as not set.
QString machineKeyPath()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_MACHINE_KEY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (!s_machineKeyPath.isEmpty())
        return s_machineKeyPath;
    return QLatin1String(DefaultMachineKeyPath);
}

void setMachineKeyPath(const QString &path)
{
    s_machineKeyPath = path;
}

// The blob is header, description, nonce, ciphertext and tag in that order. Ten bytes of data with
// a three-byte description take 8 + 3 + 24 + 10 + 16 = 61 bytes. The description stays readable in
// the blob, so it must hold nothing secret.
bool protectData(const QByteArray &data, const QString &description, QByteArray *output,
    bool localMachine, QString *error)
{
    output->clear();
    if (!initSodium(error))
        return false;
    const QByteArray text = description.toUtf8();
    // Measured in UTF-8 bytes, not characters, because the header's length field has 16 bits.
    if (text.size() > 0xffff)
        return fail(error, QStringLiteral("the description is too long"));
    const unsigned char scope = localMachine ? MachineScope : UserScope;
    Key key;
    if (!keyFor(scope, &key, error))
        return false;

    const qsizetype associatedSize = FixedHeaderSize + text.size();
    QByteArray blob(associatedSize + NonceSize + data.size() + TagSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    memcpy(out, Magic, sizeof Magic);
    out[4] = FormatVersion;
    out[5] = scope;
    putLittleEndian16(out + 6, quint16(text.size()));
    memcpy(out + FixedHeaderSize, text.constData(), size_t(text.size()));
    unsigned char *nonce = out + associatedSize;
    // A nonce must not repeat under one key; 24 random bytes make that practically impossible.
    // Equal data therefore gives different blobs.
    randombytes_buf(nonce, NonceSize);
    unsigned long long cipherSize = 0;
    // The header and description go in as associated data: not encrypted, but covered by the tag.
    // They must be complete before this call.
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + NonceSize, &cipherSize,
        reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), out,
        size_t(associatedSize), nullptr, nonce, key.bytes);
    *output = blob;
    return true;
}

// Output and description must not be null, and both are left untouched on failure; error may be
// null.
bool unprotectData(const QByteArray &blob, QByteArray *output, QString *description, QString *error)
{
    if (!initSodium(error))
        return false;
    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    const qsizetype size = blob.size();
    if (size < FixedHeaderSize || memcmp(in, Magic, sizeof Magic) != 0)
        return fail(error, QStringLiteral("not a protected password"));
    if (in[4] != FormatVersion)
        return fail(error, QStringLiteral("unknown protection format %1").arg(in[4]));
    const unsigned char scope = in[5];
    if (scope != UserScope && scope != MachineScope)
        return fail(error, QStringLiteral("unknown protection scope %1").arg(scope));
    const qsizetype textSize = qsizetype(in[6]) | (qsizetype(in[7]) << 8);
    const qsizetype associatedSize = FixedHeaderSize + textSize;
    // Ensures that the nonce and tag lie within the blob and that the clear size below is not
    // negative. Empty data without a description gives the minimum, 8 + 24 + 16 = 48 bytes.
    if (size < associatedSize + NonceSize + TagSize)
        return fail(error, QStringLiteral("the protected password is cut short"));
    Key key;
    if (!keyFor(scope, &key, error))
        return false;

    const unsigned char *nonce = in + associatedSize;
    const unsigned char *cipher = nonce + NonceSize;
    const qsizetype cipherSize = size - associatedSize - NonceSize;
    QByteArray clear(cipherSize - TagSize, Qt::Uninitialized);
    unsigned long long clearSize = 0;
    // The tag check fails alike for a changed byte, header included, and for a different key, so
    // the message names both causes.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(clear.data()),
            &clearSize, nullptr, cipher, size_t(cipherSize), in, size_t(associatedSize), nonce,
            key.bytes)
        != 0) {
        sodium_memzero(clear.data(), size_t(clear.size()));
        return fail(error,
            QStringLiteral("the protected password is damaged or was protected "
                           "with another key"));
    }
    *output = clear;
    *description
        = QString::fromUtf8(reinterpret_cast<const char *>(in + FixedHeaderSize), textSize);
    return true;
}
