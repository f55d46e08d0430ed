#pragma once

// Arithmetic modulo a curve's order n, for the scalars of signatures and key agreement. The
// order is prime and odd, so its residues use the prime-curve code's Montgomery field: every
// product and the inverse (Fermat, a^(n - 2)) take the same steps whatever the values, which
// keeps a signing nonce and a private value out of the timing.

#include "kernel/ecp/ecp_field.h"
#include "keys/ec_params.h"

#include <cstdint>

namespace zi::ecc {

struct ScalarField {
    zi::ecp::Field f;
    int bits = 0;   // bit length of n
    int bytes = 0;  // ceil(bits / 8)
};

// 2 (ZI_EC_ST_WRONG_FIELD) for an order the field cannot hold (even, or outside 1 to 9 words).
[[nodiscard]] int scalarFieldSetup(Z_MEM* mem, const ZI_EC_BYTES& order, ScalarField* s);

// Big-endian bytes of any length as an element (field form), reduced modulo n.
[[nodiscard]] int scalarFromBytes(Z_MEM* mem, const ScalarField& s, const std::uint8_t* bytes, std::uint32_t length,
                                  std::uint64_t* out);
// An element as exactly s.bytes big-endian bytes.
void scalarToBytes(const ScalarField& s, const std::uint64_t* element, std::uint8_t* out);

// Big-endian bytes into words, least significant first; false when they do not fit `words`.
bool wordsFromBytes(const std::uint8_t* bytes, std::uint32_t length, std::uint64_t* out, int words);

// Bit length of a big-endian byte string.
int byteStringBits(const std::uint8_t* bytes, std::uint32_t length);

// The degree m of a binary field: the number itself for a normal basis (0 when it is longer
// than four bytes), the top term of the reduction polynomial otherwise.
std::int32_t binaryFieldDegree(const Z_EC_CURVE_PART& curve);

}  // namespace zi::ecc
