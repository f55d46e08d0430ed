#pragma once

// The EC key object: the standard module's key record with the EC setting (flag 0x10) and an
// information table of its own for the EC items of class 24, whose curve, public point and
// private value the key codec reads and stores. Reference counting, freeing and copying are
// the standard module's.

#include "keys/ec_domain.h"
#include "keys/pkey_std.h"

#include <cstddef>
#include <cstdint>

namespace zi::eckey {

// ---- item ids of class 24 ---------------------------------------------------------------

inline constexpr std::int32_t kClass = 24;
enum : std::int32_t {
    kBits = 2007,
    kFieldType = 2020,
    kFieldInfo = 2021,
    kA = 2022,
    kB = 2023,
    kBase = 2024,
    kOrder = 2025,
    kCofactor = 2026,
    kPublic = 2027,
    kX = 2028,
    kY = 2029,
    kPrivate = 2030,
    kNamedCurve = 2031,
    kEcSetting = 2032,
    kPrecomputed = 2033,
    kPublicTable = 2035,
    kMethod = 2037,
    kCallback = 2038,
    kKeptFirst = 2039,
    kKeptLast = 2041,
};
inline constexpr std::uint32_t kEcFlag = 0x10;

ZI_STD_PKEY* asKey(Z_PKEY* key);
[[nodiscard]] bool isEcType(std::int32_t type);
[[nodiscard]] bool isEcKey(Z_PKEY* key);
const Z_PKEY_METHOD& ecMethods();

// Items of the key's table: library codes, Z_ERR_NOT_FOUND for an item not there.
[[nodiscard]] int findItem(Z_PKEY* key, std::int32_t id, Z_ITEM** item);
[[nodiscard]] int storeBytes(Z_PKEY* key, std::int32_t id, const std::uint8_t* data, std::size_t length);
[[nodiscard]] int storeInteger(Z_PKEY* key, std::int32_t id, std::int32_t value);
[[nodiscard]] int readBytes(Z_PKEY* key, std::int32_t id, Bytes* out);
[[nodiscard]] int readInteger(Z_PKEY* key, std::int32_t id, std::int32_t* out);
[[nodiscard]] int compareBytes(const Z_ITEM* a, const Z_ITEM* b);

// The curve of the key as a domain (fields and named-curve id).
[[nodiscard]] int domainOfKey(Z_PKEY* key, Domain* d);
// A decoded curve into the key: the named curve (which loads its fields), else the fields.
[[nodiscard]] int storeDomain(Z_PKEY* key, const Domain& d);
// Method 10: does the other key's public point equal this key's?
[[nodiscard]] int match(Z_PKEY* key, Z_PKEY* other, std::int32_t* result);

}  // namespace zi::eckey
