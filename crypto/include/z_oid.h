#pragma once

#include <cstdint>

// Object identifiers are named by their index in the toolkit's fixed identifier table.
// The indices below are also the algorithm numbers other modules use for signatures and
// digests.
enum : std::int32_t {
    Z_OID_UNDEF = 0,
    Z_OID_MD2 = 3,
    Z_OID_MD5 = 4,
    Z_OID_RSA_ENCRYPTION = 6,
    Z_OID_RSA_MD2 = 7,
    Z_OID_RSA_MD5 = 8,
    Z_OID_SHA1 = 64,
    Z_OID_RSA_SHA1 = 65,
    Z_OID_DSA_SHA1 = 113,
    Z_OID_DSA = 116,
    Z_OID_RSA_SHA256 = 130,
    Z_OID_RSA_SHA384 = 131,
    Z_OID_RSA_SHA512 = 132,
    Z_OID_RSA_SHA224 = 133,
    Z_OID_SHA256 = 162,
    Z_OID_SHA384 = 163,
    Z_OID_SHA512 = 164,
    Z_OID_SHA224 = 165,
    Z_OID_EC_PUBLIC_KEY = 178,
    Z_OID_ECDSA_SHA1 = 179,
    Z_OID_DH_PUBLIC_NUMBER = 228,
    Z_OID_ECDSA_SHA224 = 233,
    Z_OID_ECDSA_SHA256 = 234,
    Z_OID_ECDSA_SHA384 = 235,
    Z_OID_ECDSA_SHA512 = 236,
    Z_OID_DSA_SHA224 = 273,
    Z_OID_DSA_SHA256 = 274,
    Z_OID_DSA_SHA384 = 275,
    Z_OID_DSA_SHA512 = 276,
    Z_OID_END = 279,    // the all-zero end record
    Z_OID_COUNT = 280,  // records in the table, the end record included
};

// The lowest index whose record holds exactly these DER content bytes (no tag, no length).
[[nodiscard]] int Z_OID_index_from_der(const std::uint8_t* bytes, std::int32_t length, std::int32_t* index);
// The record's content bytes and their count; null and 0 for a record without encoding.
[[nodiscard]] int Z_OID_der_from_index(std::int32_t index, const std::uint8_t** bytes, std::int32_t* length);
// Dotted decimal text of DER content bytes, zero-terminated, in a buffer of `size` bytes.
[[nodiscard]] int Z_OID_to_string(const std::uint8_t* bytes, std::int32_t count, std::int32_t size, char* buffer);
