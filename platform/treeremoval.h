#pragma once

#include <QString>

#include <functional>

// Removing a folder and everything below it without ever following a symbolic
// link, even when someone swaps an entry for a link while the removal runs (a
// connection folder may be shared with other users).
//
// Each folder is opened relative to its parent's descriptor with O_NOFOLLOW and
// read and emptied through its own descriptor; an entry that is not a folder, a
// link included, is unlinked by name in the folder that holds it. A link is
// removed itself; what it points at is never touched. No state, no threads.

enum class HiddenEntries {
    Remove,
    Keep, // names starting with "." stay, so their folders cannot be removed
};

// Removes path: a folder with everything below it, or a file or link alone.
// Stops at the first entry that cannot be removed and returns false with that
// entry's path in *failedPath; what was removed before it stays removed.
[[nodiscard]] bool removeTree(
    const QString &path, HiddenEntries hidden, QString *failedPath = nullptr);

// Tests only: hook(folder) runs once each folder is open and before its entries
// are read, where a swap of the folder for a link would have to land. An empty
// function removes the hook.
void setTreeRemovalHook(std::function<void(const QString &folder)> hook);
