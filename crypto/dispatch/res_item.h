#pragma once

// Resource items: static records gathered in null-terminated resource lists, through
// which the toolkit finds every module, implementation, table and text.

#include <cstddef>
#include <cstdint>

struct Z_RES_ITEM;

// Who registered an item. The name length counts the bytes the provider filter compares.
// Laid out as {32-bit version; 32-bit 0; 32-bit name length; 32-bit 0; name; 64-bit
// disabled word}; the zero words are unnamed, so a descriptor is still written
// {version, length, name, disabled}.
struct Z_PROVIDER {
    std::int32_t version;
    std::int32_t : 32;
    std::uint32_t nameLength;
    std::int32_t : 32;
    const char* name;
    std::uint64_t deprecated;  // non-zero drops every item of this provider from lookups
};
static_assert(sizeof(Z_PROVIDER) == 32 && offsetof(Z_PROVIDER, nameLength) == 8 && offsetof(Z_PROVIDER, name) == 16 &&
                  offsetof(Z_PROVIDER, deprecated) == 24,
              "provider descriptor layout");

using ZI_RES_GET_DATA_FN = int (*)(const Z_RES_ITEM* item, std::int32_t request, void* out);
using ZI_RES_MATCH_FN = int (*)(const Z_RES_ITEM* item, const void* lookupData);  // 0 = accepted

struct Z_RES_ITEM {
    std::int32_t type;
    std::int32_t subtype;
    std::uint64_t flags;
    const Z_PROVIDER* provider;
    ZI_RES_GET_DATA_FN getData;
    ZI_RES_MATCH_FN match;
    const void* data;
};

// A resource list: item pointers ending with a null entry.
using Z_RES_LIST = const Z_RES_ITEM* const*;

// Bits of an item's 64-bit flags. Bits 0-31 are selection bits; the high half carries
// the mode marks and the item's state.
inline constexpr std::uint64_t ZI_RES_MODE_FIPS140 = 1ull << 32;
inline constexpr std::uint64_t ZI_RES_MODE_JCMVP = 2ull << 32;
inline constexpr std::uint64_t ZI_RES_MODE_FIPS140_SSL = 4ull << 32;
inline constexpr std::uint64_t ZI_RES_MODE_JCMVP_SSL = 8ull << 32;
inline constexpr std::uint64_t ZI_RES_HARDWARE = 1ull << 40;
inline constexpr std::uint64_t ZI_RES_EXACT = 1ull << 41;
inline constexpr std::uint64_t ZI_RES_DISABLED = 1ull << 42;

// Get-data requests every item may answer.
enum : std::int32_t {
    ZI_RES_REQ_DATA = 1,
    ZI_RES_REQ_EXTRA = 2,
    ZI_RES_REQ_MATCH_BYTES = 1001,
    ZI_RES_REQ_HELD_BYTES = 1002,
};

// A counted byte string {uint32 length; bytes}: the matching items' data and the
// provider filter's argument.
struct ZI_BYTES {
    std::uint32_t length;
    unsigned char bytes[];
};

// Request 1 → the item's data (written to *(const void**)out); request 2 → its second
// element. Null item or out → Z_ERR_NULL_ARG; no get-data function → Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int Z_RES_ITEM_get_data(const Z_RES_ITEM* item, void* out);
[[nodiscard]] int Z_RES_ITEM_get_extra(const Z_RES_ITEM* item, void* out);

// The get-data behaviours shared by items:
// plain: request 1 → data, else Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_res_get_plain(const Z_RES_ITEM* item, std::int32_t request, void* out);
// extra: request 2 → data, else Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_res_get_extra(const Z_RES_ITEM* item, std::int32_t request, void* out);
// indirect: request 1 → the pointer stored at data.
[[nodiscard]] int zi_res_get_indirect(const Z_RES_ITEM* item, std::int32_t request, void* out);
// pair: request 1 → word 0 of data, request 2 → word 1.
[[nodiscard]] int zi_res_get_pair(const Z_RES_ITEM* item, std::int32_t request, void* out);
// matching: data is {word 0; const ZI_BYTES* held}; request 1 → word 0; request 1001 with a
// ZI_BYTES argument in *out → 0 when it equals the held bytes, else Z_ERR_NOT_SUPPORTED; request
// 1002 → the held bytes.
[[nodiscard]] int zi_res_get_matching(const Z_RES_ITEM* item, std::int32_t request, void* out);
// placeholder: always Z_ERR_NOT_AVAILABLE.
[[nodiscard]] int zi_res_get_placeholder(const Z_RES_ITEM* item, std::int32_t request, void* out);

// The word pair behind pair and matching items.
struct ZI_RES_PAIR {
    const void* first;
    const void* second;
};
