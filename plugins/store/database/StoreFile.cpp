#include "database/StoreFile.h"

#include "platform/Descriptor.h"

#include <QFile>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEL::Store {
namespace {

using ZEL::Platform::Descriptor;

// SQLite's file header: the first 16 bytes of every database, and its whole length.
constexpr char kDatabaseMagic[] = "SQLite format 3";  // with its terminating zero, 16 bytes
constexpr off_t kDatabaseHeaderBytes = 100;
// What SQLite keeps beside the file while it writes: a rollback journal (the store's mode),
// and the two files of write-ahead logging, should anyone have switched it on.
constexpr const char* kJournalSuffix = "-journal";
constexpr const char* kCompanionSuffixes[] = {kJournalSuffix, "-wal", "-shm"};
// The private name a store is made under, beside the store; one maker at a time holds it.
constexpr const char* kMakingSuffix = ".making";
// The mode of the private name while it serves only as the lock of a rename.
constexpr mode_t kLockFileMode = 0600;
// How often a maker starts again when the private name changed hands under it.
constexpr int kMakeAttempts = 3;
// How long a reader waits for the maker of a store file to fill it, and a maker for the one
// before it: making a store is a few small transactions.
constexpr auto kMakerWait = std::chrono::seconds(5);
constexpr auto kMakerPoll = std::chrono::milliseconds(10);

bool waitForLock(int fd, int kind) {
    const auto deadline = std::chrono::steady_clock::now() + kMakerWait;
    while (::flock(fd, kind | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kMakerPoll);
    }
    return true;
}

// Whether the name still leads to the open file (and not to one made after it was removed).
bool stillNamed(int fd, const QByteArray& name) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Whether the open file has a name besides the one it was opened by.
bool namedElsewhereToo(int fd) {
    struct stat held {};
    return ::fstat(fd, &held) != 0 || held.st_nlink != 1;
}

// The lock on the private name, in `lock`: whoever holds it alone changes the store's name.
// Dropping the private name (unlink) while holding it hands the lock on: the next holder
// opens the name afresh.
bool lockPrivateName(const QByteArray& making, mode_t mode, Descriptor& lock) {
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        Descriptor file(::open(making.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.get() < 0 || !waitForLock(file.get(), LOCK_EX)) return false;
        // The holder before dropped the name, or gave this file the store's name: the private
        // name is made afresh.
        if (!stillNamed(file.get(), making)) continue;
        // A maker killed between giving its file the store's name and dropping the private one
        // left that name on a store (perhaps one kept aside since): dropped, never started over.
        if (namedElsewhereToo(file.get())) {
            ::unlink(making.constData());
            continue;
        }
        lock.reset(file.release());
        return true;
    }
    return false;
}

// Renames without replacing a file at the new name (a link there included).
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: the new name is linked first, which never replaces.
    if (::link(from.constData(), to.constData()) != 0) return false;
    ::unlink(from.constData());
    return true;
}

// What examineStoreFile answers; a store whose maker still holds it is Busy at once unless
// `wait` lets the maker finish first.
StoreFileState examine(const QString& path, bool wait, Descriptor* judged) {
    const QByteArray name = QFile::encodeName(path);
    Descriptor file(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (file.get() < 0) return StoreFileState::Unreadable;
    // A maker holds its new store until the store is filled, its keys too.
    if (wait ? !waitForLock(file.get(), LOCK_SH) : ::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
        return StoreFileState::Busy;
    }
    StoreFileState state = StoreFileState::Unreadable;
    std::array<char, sizeof kDatabaseMagic> head{};
    if (::fstat(file.get(), &st) != 0) {
        state = StoreFileState::Unreadable;
    } else if (st.st_size < kDatabaseHeaderBytes) {
        state = StoreFileState::Damaged;  // an empty file too: no store is ever made empty
    } else if (::pread(file.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
        state = StoreFileState::Unreadable;
    } else {
        state = std::memcmp(head.data(), kDatabaseMagic, head.size()) == 0 ? StoreFileState::Readable
                                                                           : StoreFileState::Damaged;
    }
    if (judged != nullptr) {
        ::flock(file.get(), LOCK_UN);  // only makers and readers waiting for them use it
        judged->reset(file.release());
    }
    return state;
}

}  // namespace

bool NewStoreFile::make(const QString& path, mode_t mode, const FirstCommit& firstCommit) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray making = target + kMakingSuffix;
    Descriptor file;
    if (!lockPrivateName(making, mode, file)) return false;
    // Whoever holds the private name's lock owns it: nothing else is made or renamed now. A
    // file at the store's name was made by another process (or is a store to examine): it is
    // never replaced here.
    struct stat present {};
    if (::lstat(target.constData(), &present) == 0) {
        ::unlink(making.constData());
        return true;
    }
    // What a maker killed on the way left under the private name is started over, and a
    // journal left at the store's name without its store is never rolled into the new one.
    ::unlink((making + kJournalSuffix).constData());
    ::unlink((target + kJournalSuffix).constData());
    if (::ftruncate(file.get(), 0) != 0 || ::fchmod(file.get(), mode) != 0 || !firstCommit(QFile::decodeName(making))) {
        ::unlink(making.constData());
        return false;
    }
    // The store's name goes to the committed file in one step, never over another file.
    const bool placed = ::link(making.constData(), target.constData()) == 0;
    const bool madeElsewhere = !placed && errno == EEXIST;
    ::unlink(making.constData());
    if (!placed) return madeElsewhere;
    m_file.reset(file.release());
    return true;
}

StoreFileState examineStoreFile(const QString& path, Descriptor* judged) { return examine(path, true, judged); }

bool storeNameLeadsTo(const QString& path, int fd) { return fd >= 0 && stillNamed(fd, QFile::encodeName(path)); }

AsideResult keepStoreFileAside(const QString& path, int judged, const std::function<QString(const QString&)>& asideName,
                               QString* keptAs) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray making = target + kMakingSuffix;
    Descriptor lock;
    if (!lockPrivateName(making, kLockFileMode, lock)) return AsideResult::Failed;
    // The lock goes with the private name, whatever the way out.
    struct PrivateName {
        const QByteArray& name;
        ~PrivateName() { ::unlink(name.constData()); }
    } held{making};
    if (!stillNamed(judged, target)) return AsideResult::Replaced;
    const QString aside = asideName(path);
    if (keptAs != nullptr) *keptAs = aside;
    const QByteArray asideBytes = QFile::encodeName(aside);
    if (!renameNoReplace(target, asideBytes)) return AsideResult::Failed;
    // Its journal goes with it, so that SQLite cannot roll it into the new file.
    for (const char* suffix : kCompanionSuffixes) {
        const QByteArray companion = target + suffix;
        struct stat st {};
        if (::lstat(companion.constData(), &st) == 0) {
            static_cast<void>(renameNoReplace(companion, asideBytes + suffix));  // kept if it cannot move
        }
    }
    return AsideResult::KeptAside;
}

}  // namespace ZEL::Store
