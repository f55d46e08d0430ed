#include "database/StoreFile.h"

#include "platform/Descriptor.h"

#include <QFile>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEL::Store {
namespace {

// SQLite's file header: the first 16 bytes of every database, and its whole length.
constexpr char kDatabaseMagic[] = "SQLite format 3";  // with its terminating zero, 16 bytes
constexpr off_t kDatabaseHeaderBytes = 100;
// How long a reader waits for the maker of an empty store file to fill it: making a store is
// a few small transactions.
constexpr auto kMakerWait = std::chrono::seconds(5);
constexpr auto kMakerPoll = std::chrono::milliseconds(10);

bool waitForSharedLock(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kMakerWait;
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kMakerPoll);
    }
    return true;
}

}  // namespace

bool NewStoreFile::make(const QString& path, mode_t mode) {
    // Made under a private name, locked, then linked into place: no one can open the store's
    // name before the lock is held.
    const QByteArray target = QFile::encodeName(path);
    const QByteArray making = target + ".making." + QByteArray::number(static_cast<qlonglong>(::getpid()));
    ZEL::Platform::Descriptor file(::open(making.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.get() < 0) return false;
    const bool locked = ::fchmod(file.get(), mode) == 0 && ::flock(file.get(), LOCK_EX) == 0;
    const bool linked = locked && ::link(making.constData(), target.constData()) == 0;
    const bool takenFirst = locked && !linked && errno == EEXIST;
    ::unlink(making.constData());
    if (!linked) return takenFirst;
    m_file.reset(file.release());
    return true;
}

StoreFileState examineStoreFile(const QString& path) {
    ZEL::Platform::Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return StoreFileState::Unreadable;
    if (st.st_size == 0) {
        if (!waitForSharedLock(file.get())) return StoreFileState::Busy;
        if (::fstat(file.get(), &st) != 0) return StoreFileState::Unreadable;
    }
    if (st.st_size < kDatabaseHeaderBytes) return StoreFileState::Damaged;
    std::array<char, sizeof kDatabaseMagic> head{};
    if (::pread(file.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
        return StoreFileState::Unreadable;
    }
    return std::memcmp(head.data(), kDatabaseMagic, head.size()) == 0 ? StoreFileState::Readable
                                                                      : StoreFileState::Damaged;
}

}  // namespace ZEL::Store
