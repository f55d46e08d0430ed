#pragma once

// The store file on disk, below SQLite: made and filled under an exclusive lock on the file
// itself, and examined before SQLite opens it. SQLite takes a file that is empty or shorter
// than its header for a new, empty database; a store never is one once made, so such a file
// is a damaged store, unless its maker still holds the lock.

#include "platform/Descriptor.h"

#include <QString>

#include <sys/types.h>

namespace ZEL::Store {

// An exclusive lock on a newly made store file, held until the new store is filled.
class NewStoreFile {
public:
    NewStoreFile() = default;
    NewStoreFile(const NewStoreFile&) = delete;
    NewStoreFile& operator=(const NewStoreFile&) = delete;

    // Makes the file at path with its final mode, without following a link, and locked before
    // anyone can open it by that name. False when it could not be made; true as well when
    // another process made it first (nothing is then locked).
    [[nodiscard]] bool make(const QString& path, mode_t mode);
    // Whether this object made the file and holds its lock.
    bool made() const { return m_file.get() >= 0; }

private:
    ZEL::Platform::Descriptor m_file;  // closing it releases the lock
};

enum class StoreFileState {
    Readable,  // long enough and starting with the database header: SQLite decides the rest
    Damaged,   // cut to less than the header, or the header overwritten
    Busy,      // empty while its maker still holds the lock after the wait
    Unreadable,
};

[[nodiscard]] StoreFileState examineStoreFile(const QString& path);

}  // namespace ZEL::Store
