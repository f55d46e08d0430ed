#include "tokenfile/TknFileImage.h"

#include "ZEL/Scoped.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TknFileRead TknReadRegularFile(const char* path, std::int64_t mostBytes, ZEL::SecretBytes& bytes) {
    bytes.clear();
    if (path == nullptr) return TknFileRead::Failed;
    // Non-blocking: opening a named pipe for reading returns at once instead of waiting for a
    // writer. What was opened is then checked; a link is followed to what it names, which is
    // then checked like any other file.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? TknFileRead::Missing : TknFileRead::Failed;
    const ZEL::ScopeExit closeFile([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0) return TknFileRead::Failed;
    if (!S_ISREG(st.st_mode)) return TknFileRead::NotRegular;
    if (st.st_size < 0 || st.st_size > mostBytes) return TknFileRead::TooLarge;
    // The file may grow while it is read: it is read to its end, never past one byte over
    // the limit.
    const auto limit = static_cast<std::size_t>(mostBytes) + 1;
    bytes.resize(std::min(limit, static_cast<std::size_t>(st.st_size) + 1));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got >= limit) break;
            bytes.resize(std::min(limit, 2 * got));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            bytes.clear();
            return TknFileRead::Failed;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got >= limit) {
        bytes.clear();
        return TknFileRead::TooLarge;
    }
    bytes.resize(got);
    return TknFileRead::Read;
}

const char* TknFileReadProblem(TknFileRead result) {
    switch (result) {
    case TknFileRead::Read: return "";
    case TknFileRead::Missing: return "does not exist";
    case TknFileRead::NotRegular: return "is not a regular file";
    case TknFileRead::TooLarge: return "is larger than the 16 MiB a token file may hold";
    case TknFileRead::Failed: break;
    }
    return "cannot be read";
}
