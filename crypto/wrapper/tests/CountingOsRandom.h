#pragma once

// Stand-ins for getrandom(2) that count the calls, fail, or deliver short reads, installed
// through the wrapper's seam.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/random.h>
#include <sys/types.h>

namespace wrapper_test {

inline std::atomic<int> gProbes{0};      // zero-length availability calls
inline std::atomic<int> gFillCalls{0};   // calls that asked for bytes

inline ssize_t countingRandom(void* buffer, std::size_t length, unsigned int flags) {
    (length == 0 ? gProbes : gFillCalls).fetch_add(1);
    return getrandom(buffer, length, flags);
}

inline ssize_t missingRandom(void*, std::size_t, unsigned int) {
    errno = ENOSYS;
    return -1;
}

inline ssize_t failingRandom(void*, std::size_t length, unsigned int) {
    if (length == 0) return 0;
    errno = EIO;
    return -1;
}

// At most 7 bytes a call, and an interruption before every other call.
inline ssize_t choppyRandom(void* buffer, std::size_t length, unsigned int flags) {
    static std::atomic<int> calls{0};
    if (length == 0) return 0;
    if (calls.fetch_add(1) % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return getrandom(buffer, length < 7 ? length : 7, flags);
}

}  // namespace wrapper_test
