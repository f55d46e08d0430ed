#pragma once

// The key-encryption-key recipient (KEKRecipientInfo): a part object of kind 0x2000002 for a
// recipient that shares a symmetric key-encryption key with the sender. It holds the key
// identifier (with the optional date and other-key attribute), the key-wrap algorithm and the
// wrapped content-encryption key; it wraps the content key with the AES key wrap when writing
// and unwraps it when reading.

#include "cms.h"
#include "z_data.h"

#include <atomic>
#include <cstdint>

struct Z_CMS_CTX;
struct Z_SKEY;
struct Z_TIME;

// KEKIdentifier.other: an OID and, optionally, the DER of its value.
struct ZI_CMS_OTHER_KEY_ATTR {
    std::uint32_t oidLength;
    std::uint8_t* oid;
    std::uint32_t valueLength;  // 0 and null: no value
    std::uint8_t* value;
};

struct Z_CMS_KEKRI {
    const Z_CMS_METHOD* method;
    Z_MEM* mem;
    Z_CMS_CTX* ctx;  // one reference held
    std::atomic<std::int32_t> references;
    std::uint32_t flags;  // ZI_KEKRI_*
    std::int32_t wrapAlgorithm;
    Z_SKEY* kek;
    Z_DATA keyId;
    Z_DATA wrapped;
    ZI_CMS_OTHER_KEY_ATTR* other;
    Z_TIME* date;
};
inline constexpr std::uint32_t ZI_KEKRI_KEY_ID_OWNED = 0x1;
inline constexpr std::uint32_t ZI_KEKRI_WRAPPED_OWNED = 0x2;
inline constexpr std::uint32_t ZI_KEKRI_OTHER_OWNED = 0x4;
inline constexpr std::uint32_t ZI_KEKRI_OTHER_BYTES_OWNED = 0x8;
inline constexpr std::uint32_t ZI_KEKRI_WRAP_SET = 0x10;

// Info ids.
enum : std::int32_t {
    ZI_KEKRI_INFO_KEK = 2,
    ZI_KEKRI_INFO_KEY_ID = 3,
    ZI_KEKRI_INFO_WRAP_ALGORITHM = 6,
    ZI_KEKRI_INFO_WRAPPED_KEY = 7,
    ZI_KEKRI_INFO_VERSION = 8,
    ZI_KEKRI_INFO_OTHER = 14,
    ZI_KEKRI_INFO_DATE = 15,
    ZI_KEKRI_INFO_CTX = 36,
    ZI_KEKRI_INFO_KIND = 2003,
    ZI_KEKRI_INFO_CONTENT_KEY = 2004,  // get: unwrap into a secret key; set: wrap a secret key
};
// Set-info flag: share the caller's bytes or record.
inline constexpr std::uint32_t ZI_KEKRI_SHARE = 0x1;
// The version a KEKRecipientInfo always has.
inline constexpr std::int32_t ZI_KEKRI_VERSION_VALUE = 4;


const Z_CMS_METHOD* zi_cms_kekri_method();

[[nodiscard]] int zi_cms_kekri_new(void* ctx, const Z_RES_ITEM* item, Z_MEM* mem, void** out);
int zi_cms_kekri_free(void* object);
[[nodiscard]] int zi_cms_kekri_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_kekri_set_info(void* object, std::int32_t id, std::int32_t flags, void* value);
[[nodiscard]] int zi_cms_kekri_ctrl(void* object, std::int32_t operation, std::int32_t argument, void* data);
[[nodiscard]] int zi_cms_kekri_decode_der(void* object, std::uint32_t flags, std::int32_t length,
                                          const std::uint8_t* der, std::int32_t* consumed);
// Slot 7 (the KEKRecipientInfo programs of the template codec write and read the DER).
[[nodiscard]] int zi_cms_kekri_encode_der(void* object, std::uint32_t flags, std::uint8_t* buffer,
                                          std::int32_t* length);
