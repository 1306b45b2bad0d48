#pragma once

#include <QString>

// The user's known folders. Roaming data lives under the XDG config folder,
// local data under the XDG data folder, each in the subfolders "Halvern/Corvane";
// tests point XDG_CONFIG_HOME, XDG_DATA_HOME and HOME at temporary folders.
// Results are cleaned and in native separators. No state.

// The per-user roaming folder with the maker and product subfolders (not created).
// Empty when the system names no configuration folder.
QString roamingDataFolder();

// The per-user local folder with the maker and product subfolders (not created);
// always a different folder from roamingDataFolder(). Empty when none is named.
QString localDataFolder();

// file inside roamingDataFolder(); the base folder (~/.config) is created when
// missing, the maker and product subfolders are not. Empty when there is none.
QString userDataPath(const QString &file);

// file inside localDataFolder(), created likewise.
QString localDataPath(const QString &file);

// The user's desktop folder; throws SystemError "Failed to get the desktop path"
// when the system names none.
QString desktopPath();

// The user's documents folder; a null string when the system names none.
QString documentsPath();
