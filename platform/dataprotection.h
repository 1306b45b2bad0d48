#pragma once

#include <QByteArray>
#include <QString>

// Protection of stored passwords: an authenticated encryption (libsodium's
// XChaCha20-Poly1305) under a 32-byte key, with the scope and the description kept
// in the blob so that unprotecting gives the description back.
//
// User scope: the key file "user.key" (0600) in the folder "Keys" (0700) of the
// user's roaming folder, made on first use; a key or folder that is group- or
// world-accessible or owned by someone else is refused. Machine scope: a key that
// every local user can read, made once by the install step (root), never here;
// without it, protection with machine scope fails.
//
// Blob (all that follows is covered by the authentication tag):
//   0  4  magic "CVDP"
//   4  1  format version, 1
//   5  1  scope: 0 user, 1 machine
//   6  2  description length n in bytes, little endian
//   8  n  description, UTF-8
//   8+n 24 nonce
//   32+n   ciphertext followed by the 16-byte tag
// The associated data is bytes 0 .. 8+n (header and description).
//
// Reentrant; the keys are read from disk on each call and wiped after use.

// Protects data; on failure the output is emptied and error (if given) says why.
[[nodiscard]] bool protectData(const QByteArray &data, const QString &description,
    QByteArray *output, bool localMachine, QString *error = nullptr);

// Unprotects a blob; on failure both outputs keep their old values.
[[nodiscard]] bool unprotectData(
    const QByteArray &blob, QByteArray *output, QString *description, QString *error = nullptr);

// The user key's file; empty when the system names no roaming folder.
QString userKeyPath();

// The machine key's file: CORVANE_MACHINE_KEY when set, else the path given to
// setMachineKeyPath, else "/var/lib/corvane/machine.key".
QString machineKeyPath();
void setMachineKeyPath(const QString &path);
