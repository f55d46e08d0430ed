#pragma once

// Object identifier table and the conversions around it: DER content bytes to index,
// name and dotted text, and back. The functions return library codes.

#include "base/mem.h"
#include "z_oid.h"

#include <cstdint>

struct Z_OID_RECORD {
    const char* shortName;  // the name every lookup uses; null in empty records
    const char* longName;   // descriptive name; nothing reads it
    std::int32_t index;     // the record's own index (0 in empty records)
    std::int32_t length;    // DER content bytes; 0 without encoding
    const std::uint8_t* bytes;
};

// The Z_OID_COUNT records in index order.
const Z_OID_RECORD* zi_oid_table();

[[nodiscard]] int zi_oid_name_from_der(const std::uint8_t* bytes, std::int32_t length, const char** name);
// Compares the first `length` characters of `name` with every short name of exactly that
// length, ignoring ASCII case; the first match gives its bytes (null and 0 without encoding).
[[nodiscard]] int zi_oid_from_name(const char* name, std::int32_t length, const std::uint8_t** bytes,
                                   std::int32_t* outLength);
// Dotted decimal text to DER content bytes in a block from `mem`, freed by the caller with
// zi_mem_free. Characters are not checked to be digits: each adds (c - '0') to ten times
// the arc.
[[nodiscard]] int zi_oid_from_dotted(const char* text, std::int32_t length, std::uint8_t** bytes,
                                     std::int32_t* outLength, Z_MEM* mem);

// Fixed display names of signature and digest algorithm numbers.
[[nodiscard]] int zi_sigalg_to_string(std::int32_t algorithm, std::int32_t size, char* buffer);
[[nodiscard]] int zi_digest_alg_to_string(std::int32_t algorithm, std::int32_t size, char* buffer);
