#pragma once

// How the generation drivers write their results into the context's output record: each string
// is made at its exact length from the context's memory, so that the release wipes all of it.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "ecc/ec_paramgen.h"
#include "kernel/mpa/mpa.h"

#include <cstring>
#include <vector>

namespace zi::paramgen {

// A curve code from a generator status.
inline int code(ZiStatus status) { return status.number(); }

// A fresh string holding what `write` produces in at most `room` bytes.
template <class Write>
int putString(Z_EC_PARAMGEN_CTX* ctx, std::uint32_t room, ZI_EC_BYTES* target, Write write) {
    std::vector<std::uint8_t> scratch(room);
    std::uint32_t written = 0;
    int rc = write(scratch.data(), &written);
    void* block = nullptr;
    if (rc == 0 && (written == 0 || zi_mem_alloc(ctx->mem, written, &block) != 0 || block == nullptr)) {
        rc = ZI_EC_ST_NO_MEMORY;
    }
    if (rc == 0) {
        std::memcpy(block, scratch.data(), written);
        *target = {static_cast<const std::uint8_t*>(block), written};
    }
    zi_mem_wipe(scratch.data(), scratch.size());
    return rc;
}

// A number in its minimal big-endian bytes (one byte for zero).
[[nodiscard]] int putNumber(Z_EC_PARAMGEN_CTX* ctx, const Z_MPA_INT* value, ZI_EC_BYTES* target);

}  // namespace zi::paramgen
