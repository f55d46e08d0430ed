#pragma once

// The store file on disk, below SQLite: made whole under a private name and only then given
// the store's name, held under an exclusive lock until the new store is filled, and examined
// before SQLite opens it. SQLite takes a file that is empty or shorter than its header for a
// new, empty database; a store never is one once made, so such a file is a damaged store,
// unless it is what a maker killed before its first commit left behind.

#include "platform/Descriptor.h"

#include <QString>

#include <functional>

#include <sys/types.h>

namespace ZEL::Store {

// An exclusive lock on a newly made store file, held until the new store is filled.
class NewStoreFile {
public:
    // Makes the store's first commit (its tables) in the file at the path given: true once
    // it is committed and the file closed again.
    using FirstCommit = std::function<bool(const QString& path)>;

    NewStoreFile() = default;
    NewStoreFile(const NewStoreFile&) = delete;
    NewStoreFile& operator=(const NewStoreFile&) = delete;

    // Makes the store at path in one step a kill cannot leave half done: the file is made
    // under a private name beside it (one maker at a time, with its final mode, never through
    // a link), gets its first commit there, and only then takes the store's name, still
    // locked. A store its maker left without a first commit (StoreFileState::Unmade) is
    // replaced the same way. False when it could not be made; true as well when another
    // process made it first (nothing is then locked).
    [[nodiscard]] bool make(const QString& path, mode_t mode, const FirstCommit& firstCommit);
    // Whether this object made the file and holds its lock.
    bool made() const { return m_file.get() >= 0; }

private:
    ZEL::Platform::Descriptor m_file;  // closing it releases the lock
};

enum class StoreFileState {
    Readable,  // long enough and starting with the database header: SQLite decides the rest
    Unmade,    // empty, alone or beside the journal of its first transaction: its maker died
               // before it committed anything, so it is an empty store, not a damaged one
    Damaged,   // cut to less than the header, or the header overwritten
    Busy,      // its maker still holds the lock after the wait
    Unreadable,
};

[[nodiscard]] StoreFileState examineStoreFile(const QString& path);

}  // namespace ZEL::Store
