/*
 * Fills a buffer with random bytes from the kernel's getrandom, and on failure wipes the whole
 * buffer so that no partly filled one is left behind.
 */
#include "base/fresh_random.h"

#include "ZEL/SecretMemory.h"
#include "z_err.h"
#include "z_fresh_random.h"

#include <cerrno>
#include <sys/random.h>

bool zi_fresh_random_fill(ZiOsRandomCall call, std::uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        // May deliver fewer bytes than asked; each turn requests only the remainder.
        const ssize_t got = call(out + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A generator that answers nothing would keep the loop waiting for good.
        if (got == 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

int Z_RAND_fresh_bytes(void* out, std::size_t length) {
    // A zero length succeeds even with a null buffer.
    if (length == 0) return Z_OK;
    if (out == nullptr) return Z_ERR_NULL_ARG;
    auto* bytes = static_cast<std::uint8_t*>(out);
    if (!zi_fresh_random_fill(::getrandom, bytes, length)) {
        ZEL::secureWipe(bytes, length);
        return Z_ERR_IO;
    }
    return Z_OK;
}
