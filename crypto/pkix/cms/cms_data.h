#pragma once

// The Data and TSTInfo content objects: one module behind two resource items whose tables
// differ only in their kind (1 or 0x80). The object holds a byte string, carried as an OCTET
// STRING: the content itself, or the DER of a TSTInfo.

#include "cms.h"

#include <atomic>
#include <cstdint>

struct Z_CMS_CTX;

// A byte string as set-info 1011 and get-info 1011 pass it.
struct Z_CMS_BYTES {
    std::int32_t shared;  // 1: refer to the caller's bytes (set-info); 0 after decoding
    std::uint32_t length;
    std::uint8_t* bytes;
};

struct Z_CMS_DATA {
    const Z_CMS_METHOD* method;
    const Z_RES_ITEM* item;
    Z_MEM* mem;
    Z_CMS_CTX* ctx;                      // one reference held
    std::atomic<std::int32_t> references;
    std::uint32_t flags;                 // ZI_CMS_DATA_OWNED
    Z_CMS_BYTES content;
};
inline constexpr std::uint32_t ZI_CMS_DATA_OWNED = 0x1;

// Info ids.
enum : std::int32_t {
    ZI_CMS_DATA_INFO_CTX = 1005,
    ZI_CMS_DATA_INFO_KIND = 1006,
    ZI_CMS_DATA_INFO_CONTENT = 1011,
    ZI_CMS_DATA_INFO_OID = 1053,
    ZI_CMS_DATA_INFO_MEM = 1059,
    ZI_CMS_DATA_INFO_KIND_ALT = 2001,
};
// Decoding inputs and encoding flags.
inline constexpr std::int32_t ZI_CMS_DATA_INPUT_RAW = 1;
inline constexpr std::int32_t ZI_CMS_DATA_INPUT_OCTET_STRING = 2;
inline constexpr std::uint32_t ZI_CMS_DATA_SHARE = 0x1;
inline constexpr std::uint32_t ZI_CMS_ENCODE_RAW = 0x1;
inline constexpr std::uint32_t ZI_CMS_ENCODE_NO_CONTENT = 0x4;

// The tables of the two items.
const Z_CMS_METHOD* zi_cms_data_method();
const Z_CMS_METHOD* zi_cms_tst_info_method();

[[nodiscard]] int zi_cms_data_new(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t flags, const Z_RES_ITEM* item,
                                  void** out);
int zi_cms_data_free(void* object);
[[nodiscard]] int zi_cms_data_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_data_set_info(void* object, std::int32_t id, std::int32_t flags, void* value);
// Command 100 adds a reference; any other gives 10011.
[[nodiscard]] int zi_cms_data_ctrl(void* object, std::int32_t command);
[[nodiscard]] int zi_cms_data_decode_content(void* object, std::uint32_t share, std::int32_t input,
                                             std::int32_t length, const std::uint8_t* bytes, std::int32_t* consumed);
[[nodiscard]] int zi_cms_data_encode(void* object, std::uint32_t flags, std::int32_t size, std::uint8_t* buffer,
                                     std::int32_t* length);
