#include "wrapper/os_random.h"

#include "base/fresh_random.h"

#include <atomic>
#include <cerrno>
#include <sys/random.h>

namespace ZEL::Crypto::detail {
namespace {

std::atomic<OsRandomCall> gCall{nullptr};

ssize_t callOs(void* buffer, std::size_t length, unsigned int flags) {
    OsRandomCall call = gCall.load(std::memory_order_acquire);
    return call != nullptr ? call(buffer, length, flags) : getrandom(buffer, length, flags);
}

}  // namespace

// A generator that is not seeded yet answers EAGAIN: it exists, and a fill waits for it.
bool osRandomAvailable() {
    ssize_t got = callOs(nullptr, 0, GRND_NONBLOCK);
    return got == 0 || (got < 0 && errno == EAGAIN);
}

// Blocks only until the kernel's generator has been seeded once.
bool osRandomFill(unsigned char* buffer, std::size_t length) { return zi_fresh_random_fill(callOs, buffer, length); }

void setOsRandomCall(OsRandomCall call) { gCall.store(call, std::memory_order_release); }

}  // namespace ZEL::Crypto::detail
