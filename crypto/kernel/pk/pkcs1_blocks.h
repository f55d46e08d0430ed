#pragma once

// The two PKCS #1 building blocks the RSA encodings share: the MGF1 mask and the DER
// DigestInfo of a digest.

#include "base/status.h"

#include <cstdint>

struct Z_DIGEST_CTX;
struct Z_DIGEST_METHOD;

// XORs MGF1(seed) over the data: block i is digest(seed || i as 4 big-endian bytes). The work
// buffer holds at least one digest; it is left holding mask bytes, which the caller wipes with
// the rest of its secrets.
[[nodiscard]] ZiStatus zi_mgf1_xor(Z_DIGEST_CTX* digest, std::uint8_t* data, std::uint32_t length,
                                   const std::uint8_t* seed, std::uint32_t seedLength, std::uint8_t* work);

enum : std::int32_t {
    ZI_DIGEST_INFO_WITH_NULL = 1,     // the algorithm identifier carries NULL parameters
    ZI_DIGEST_INFO_WITHOUT_NULL = 2,  // it carries none
};

// SEQUENCE { SEQUENCE { the digest method's OBJECT IDENTIFIER, NULL (mode 1 only) }, OCTET
// STRING digest }. *outLength is the encoding's length also when the buffer is too short
// (ZI_ST_BUFFER_TOO_SMALL, nothing written) or null (nothing written, status 0).
[[nodiscard]] ZiStatus zi_pkcs1_digest_info_encode(std::uint32_t* outLength, std::uint8_t* buffer,
                                                   std::uint32_t capacity, const Z_DIGEST_METHOD* digest,
                                                   const std::uint8_t* hash, std::uint32_t hashLength,
                                                   std::int32_t mode);
