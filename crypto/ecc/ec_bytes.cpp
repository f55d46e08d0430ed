// Owned and scratch byte buffers of the curve operations.

#include "ecc/ec_bytes.h"

#include "base/mem.h"
#include "ecc/ec_scalars.h"

#include <cstring>

namespace zi::ecc {

// Buffers here travel as a pointer with its length, since the release needs that length to wipe,
// and ScratchBytes ties the pair to a scope.
bool cofactorIsOne(const ZI_EC_BYTES& h) {
    return h.data == nullptr || h.length == 0 || byteStringBits(h.data, h.length) == 1;
}

int allocateBytes(Z_MEM* mem, std::uint32_t length, std::uint8_t** out) {
    void* block = nullptr;
    if (length == 0 || zi_mem_alloc_zero(mem, length, &block) != 0 || block == nullptr) return ZI_EC_ST_NO_MEMORY;
    *out = static_cast<std::uint8_t*>(block);
    return 0;
}

int copyBytes(Z_MEM* mem, const ZI_EC_BYTES& source, std::uint8_t** out, std::uint32_t* length) {
    if (source.data == nullptr || source.length == 0) return ZI_EC_ST_NO_MEMORY;
    if (int rc = allocateBytes(mem, source.length, out)) return rc;
    std::memcpy(*out, source.data, source.length);
    *length = source.length;
    return 0;
}

void releaseBytes(Z_MEM* mem, std::uint8_t** bytes, std::uint32_t* length) {
    // The length must still be the allocated one, or the wipe covers the wrong range; after the
    // clearing below, a second release does nothing.
    if (*bytes != nullptr) zi_mem_free_wipe(mem, *bytes, *length);
    *bytes = nullptr;
    *length = 0;
}

ScratchBytes::ScratchBytes(Z_MEM* mem, std::uint32_t length) : m_mem(mem), m_length(length) {
    // Length 0 skips allocateBytes, which would answer ZI_EC_ST_NO_MEMORY, so an empty scratch has
    // status 0 and null data.
    if (length != 0) m_status = allocateBytes(mem, length, &m_data);
}

ScratchBytes::~ScratchBytes() { releaseBytes(m_mem, &m_data, &m_length); }

}  // namespace zi::ecc
