#pragma once

// The store file on disk, below SQLite: made whole under a private name and only then given
// the store's name, held under an exclusive lock until the new store is filled, examined
// before SQLite opens it, and set aside when damaged. SQLite takes a file that is empty or
// shorter than its header for a new, empty database; a store never is one once made (it takes
// its name only after its first commit, and no road opens the store's name with creation), so
// such a file is a damaged store.
//
// One lock orders every change of the store's name: the lock on the private name, which a
// maker holds while it makes the store and gives it its name, and a process that sets a
// damaged store aside holds while it renames it.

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
    // locked. False when it could not be made; true as well when a file stands at the store's
    // name already (another process made it first; nothing is then locked).
    [[nodiscard]] bool make(const QString& path, mode_t mode, const FirstCommit& firstCommit);
    // Whether this object made the file and holds its lock.
    bool made() const { return m_file.get() >= 0; }

private:
    ZEL::Platform::Descriptor m_file;  // closing it releases the lock
};

enum class StoreFileState {
    Readable,  // long enough and starting with the database header: SQLite decides the rest
    Damaged,   // empty, cut to less than the header, or the header overwritten
    Busy,      // its maker still holds the lock after the wait
    Unreadable,
};

// What the file at path is. `judged`, when given, receives the open file the answer was read
// from (closed when it could not be opened), so that what is done about the answer is done to
// that file alone.
[[nodiscard]] StoreFileState examineStoreFile(const QString& path, ZEL::Platform::Descriptor* judged = nullptr);

// Whether the store's name still leads to the open file.
[[nodiscard]] bool storeNameLeadsTo(const QString& path, int fd);

enum class AsideResult {
    KeptAside,  // the judged file (and its journal and other companions) now bears the aside name
    Replaced,   // the store's name leads to another file: someone set the judged one aside
                // and perhaps made a new store; nothing was renamed
    Failed,     // the lock could not be had, or the rename failed (errno says why)
};

// Gives the damaged store file `judged` (open, as examineStoreFile handed it over) the name
// that `asideName` chooses, under the makers' lock and only while the store's name still
// leads to that file. `asideName` is asked under the lock, with the store's path; `keptAs`
// receives its answer.
[[nodiscard]] AsideResult keepStoreFileAside(const QString& path, int judged,
                                             const std::function<QString(const QString&)>& asideName, QString* keptAs);

}  // namespace ZEL::Store
