#pragma once

#include <QString>

// Remembering a password for the SSH client: protected with the user's data-protection
// key, Base64 on top, in the client's shared password map (see passwordmap.h). The
// client creates the segment, its mutex and its map; this side only opens them.
namespace Halvern
{

// The value of HALVERN_PASSWORDS (the segment's name), or an empty text when the
// environment has no entry of exactly that name.
QString passwordMapName();

// The Base64 text of the data-protection blob (user scope, no description) of the
// password's UTF-8 bytes. Throws std::runtime_error when protection fails.
QString protectPassword(const QString &password);

// Stores "host user" -> protectedText in the map of the segment mapName, replacing an
// older entry for the same key. Returns false, changing nothing, when the segment
// belongs to another user or lets others write to it, is not a complete segment, holds
// no "Password Mutex" or no "Password Map", or when the mutex stays held for a few
// seconds (a client that died holding it). Throws the library's interprocess_exception
// when the segment cannot be opened and bad_alloc when it is full; a full segment keeps
// the old entry.
bool storeRememberedPassword(
    const QString &mapName, const QString &host, const QString &user, const QString &protectedText);

} // namespace Halvern
