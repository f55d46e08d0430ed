#pragma once

// The curve domain of the EC keys and its ECParameters encoding: a named curve, or a specified
// domain of a prime or binary field. Shared by the key object and the key codec.

#include "ZEL/SecretMemory.h"
#include "asn1/der_builder.h"

#include <cstdint>

struct Z_MEM;

namespace zi::eckey {

using Bytes = ZEL::SecretBytes;

// The curve id of an OID no table knows.
inline constexpr std::int32_t kUnknownCurve = 12203;

struct Domain {
    std::int32_t fieldType = 0;  // 0 prime, 1 binary with a normal basis, 2 binary with a polynomial
    Bytes field, a, b, base, order, cofactor;
    std::int32_t bits = 0;
    std::int32_t pointForm = 0;
    std::int32_t namedCurve = 0;
};

// ECParameters at the start of the data; `used` takes its whole length.
[[nodiscard]] bool decodeDomain(const std::uint8_t* data, std::uint32_t length, Domain* d, std::uint32_t* used);
// ECParameters: the named curve's OID when it has one, else the specified domain (no seed).
[[nodiscard]] bool encodeDomain(Z_MEM* mem, const Domain& d, ZiDerBuilder* out);

}  // namespace zi::eckey
