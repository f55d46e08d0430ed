#pragma once

// The byte buffers of the curve operations: owned copies and scratch from the operation's
// memory object, every one zero-filled before it goes back, and the sizes of the largest
// point and scalar.

#include "keys/ec_params.h"

#include <cstdint>

namespace zi::ecc {

inline constexpr std::uint32_t kMaxPointBytes = 2 * 72 + 1;  // a 571-bit field's uncompressed point
inline constexpr std::uint32_t kMaxScalarBytes = 80;

// An absent cofactor counts as 1, as the curve table writes it for the prime curves.
bool cofactorIsOne(const ZI_EC_BYTES& h);

// `length` zero bytes (16 when there are none to be had, or for no length at all).
[[nodiscard]] int allocateBytes(Z_MEM* mem, std::uint32_t length, std::uint8_t** out);
// A copy of the bytes; 16 for empty bytes or no memory.
[[nodiscard]] int copyBytes(Z_MEM* mem, const ZI_EC_BYTES& source, std::uint8_t** out, std::uint32_t* length);
// Wipes and returns the buffer, and clears the holder.
void releaseBytes(Z_MEM* mem, std::uint8_t** bytes, std::uint32_t* length);

// A scratch buffer for one call, wiped and returned on every path.
class ScratchBytes {
public:
    ScratchBytes(Z_MEM* mem, std::uint32_t length);
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;
    ~ScratchBytes();
    // 0, or 16 when a non-empty buffer could not be had.
    int status() const { return m_status; }
    std::uint8_t* data() const { return m_data; }

private:
    Z_MEM* m_mem;
    std::uint32_t m_length;
    std::uint8_t* m_data = nullptr;
    int m_status = 0;
};

}  // namespace zi::ecc
