#include "database/StoreFile.h"

#include "platform/Descriptor.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdint>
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
// SQLite's rollback journal beside the file, and the part of its header read here: the
// magic (all zero until the journal is first synced), then, at byte 16, the number of pages
// the database had when the transaction began (big-endian).
constexpr const char* kJournalSuffix = "-journal";
constexpr std::array<unsigned char, 8> kJournalMagic = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr std::size_t kJournalPagesOffset = 16;
constexpr std::size_t kJournalHeaderBytes = 28;
// The private name a store is made under, beside the store; one maker at a time holds it.
constexpr const char* kMakingSuffix = ".making";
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

// Whether an empty store file never got its first commit: no journal beside it (SQLite had not
// begun writing), or the journal of the store's first transaction: made, its header not yet
// written, or a header that says the database had no page when the transaction began. A
// committed store is never empty, so such a file is an empty store; a journal of a later
// transaction says the file held pages, so the file is damaged.
bool neverCommitted(const QByteArray& store) {
    const QByteArray name = store + kJournalSuffix;
    Descriptor journal(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (journal.get() < 0 && errno == ENOENT) return true;
    struct stat st {};
    if (journal.get() < 0 || ::fstat(journal.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size == 0) return true;
    std::array<unsigned char, kJournalHeaderBytes> header{};
    if (::pread(journal.get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) return false;
    const bool unsynced =
        std::all_of(header.begin(), header.begin() + kJournalMagic.size(), [](unsigned char b) { return b == 0; });
    const bool magic = std::equal(kJournalMagic.begin(), kJournalMagic.end(), header.begin());
    std::uint32_t pages = 0;
    for (std::size_t i = 0; i < 4; ++i) pages = (pages << 8) | header[kJournalPagesOffset + i];
    return (unsynced || magic) && pages == 0;
}

// What examineStoreFile answers; a store whose maker still holds it is Busy at once unless
// `wait` lets the maker finish first.
StoreFileState examine(const QString& path, bool wait) {
    const QByteArray name = QFile::encodeName(path);
    Descriptor file(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (file.get() < 0) return StoreFileState::Unreadable;
    // A maker holds its new store until the store is filled, its keys too.
    if (wait ? !waitForLock(file.get(), LOCK_SH) : ::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
        return StoreFileState::Busy;
    }
    if (::fstat(file.get(), &st) != 0) return StoreFileState::Unreadable;
    if (st.st_size == 0) return neverCommitted(name) ? StoreFileState::Unmade : StoreFileState::Damaged;
    if (st.st_size < kDatabaseHeaderBytes) return StoreFileState::Damaged;
    std::array<char, sizeof kDatabaseMagic> head{};
    if (::pread(file.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
        return StoreFileState::Unreadable;
    }
    return std::memcmp(head.data(), kDatabaseMagic, head.size()) == 0 ? StoreFileState::Readable
                                                                      : StoreFileState::Damaged;
}

}  // namespace

bool NewStoreFile::make(const QString& path, mode_t mode, const FirstCommit& firstCommit) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray making = target + kMakingSuffix;
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        Descriptor file(::open(making.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.get() < 0 || !waitForLock(file.get(), LOCK_EX)) return false;
        // The maker before gave this file the store's name: the private name is made afresh.
        if (!stillNamed(file.get(), making)) continue;
        // A maker killed between giving its file the store's name and dropping the private one
        // left that name on a store (perhaps one kept aside since): dropped, never started over.
        if (namedElsewhereToo(file.get())) {
            ::unlink(making.constData());
            continue;
        }
        // Whoever holds the private name's lock owns it: nothing else is made or replaced now.
        struct stat present {};
        const bool taken = ::lstat(target.constData(), &present) == 0;
        if (taken && examine(path, false) != StoreFileState::Unmade) {
            ::unlink(making.constData());
            return true;  // made by another process
        }
        // What a maker killed on the way left under the private name is started over.
        ::unlink((making + kJournalSuffix).constData());
        if (::ftruncate(file.get(), 0) != 0 || ::fchmod(file.get(), mode) != 0 ||
            !firstCommit(QFile::decodeName(making))) {
            ::unlink(making.constData());
            return false;
        }
        // The store's name goes to the committed file in one step. A half-made store in its
        // place is replaced; its journal goes after it, so that no moment leaves an empty
        // store file without it.
        const bool placed = taken ? ::rename(making.constData(), target.constData()) == 0
                                  : ::link(making.constData(), target.constData()) == 0;
        const bool madeElsewhere = !placed && !taken && errno == EEXIST;
        if (!placed || !taken) ::unlink(making.constData());
        if (!placed) return madeElsewhere;
        if (taken) ::unlink((target + kJournalSuffix).constData());
        m_file.reset(file.release());
        return true;
    }
    return false;
}

StoreFileState examineStoreFile(const QString& path) { return examine(path, true); }

}  // namespace ZEL::Store
