#pragma once

// The EnvelopedData content object: the content and its encrypted form, the content type, the
// content-encryption algorithm with its parameters and key, and the recipients (key-transport and
// key-encryption-key part objects). It makes the content key, encrypts and decrypts the content
// in one piece, hands the key to the recipients and encodes and decodes the structure.

#include "asn1/node_tree.h"
#include "asn1/stack.h"
#include "cms.h"
#include "z_data.h"

#include <cstdint>

struct Z_CMS_CTX;
struct Z_SKEY;

inline constexpr int ZI_CMS_IV_MAX = 32;

struct Z_CMS_ENVELOPED {
    const Z_CMS_METHOD* method;
    const Z_RES_ITEM* item;
    Z_MEM* mem;
    Z_CMS_CTX* ctx;  // one reference held
    std::int32_t references;
    void* reserved;
    std::uint32_t flags;  // ZI_ENV_*
    std::int32_t version;
    Z_DATA content;
    Z_DATA encrypted;
    std::int32_t contentType;
    Z_DATA contentTypeOid;
    std::int32_t algorithm;
    std::int32_t keyBits;
    std::int32_t setting41001;
    std::int32_t setting41007;
    std::uint8_t iv[ZI_CMS_IV_MAX];
    std::int32_t ivLength;
    Z_SKEY* key;
    Z_DATA params;
    Z_STACK* recipients;  // one reference to each
};

// Flags.
inline constexpr std::uint32_t ZI_ENV_KEY_FIXED = 0x1;
inline constexpr std::uint32_t ZI_ENV_KEY_BITS_SET = 0x2;
inline constexpr std::uint32_t ZI_ENV_CONTENT_OWNED = 0x8;
inline constexpr std::uint32_t ZI_ENV_ENCRYPTED_OWNED = 0x10;
inline constexpr std::uint32_t ZI_ENV_TYPE_OID_OWNED = 0x20;
inline constexpr std::uint32_t ZI_ENV_PARAMS_OWNED = 0x40;
inline constexpr std::uint32_t ZI_ENV_KEY_FROM_RECIPIENT = 0x80;

// Info ids.
enum : std::int32_t {
    ZI_ENV_INFO_CTX = 1005,
    ZI_ENV_INFO_KIND = 1006,
    ZI_ENV_INFO_VERSION = 1007,
    ZI_ENV_INFO_CONTENT = 1011,
    ZI_ENV_INFO_ALGORITHM = 1017,
    ZI_ENV_INFO_KEY = 1019,
    ZI_ENV_INFO_KEY_BITS = 1020,
    ZI_ENV_INFO_SETTING_41001 = 1021,
    ZI_ENV_INFO_SETTING_41007 = 1022,
    ZI_ENV_INFO_IV = 1023,
    ZI_ENV_INFO_ENCRYPTED = 1025,
    ZI_ENV_INFO_RECIPIENT_COUNT = 1039,
    ZI_ENV_INFO_CONTENT_TYPE = 1046,
    ZI_ENV_INFO_NESTED_FLAGS = 1047,
    ZI_ENV_INFO_OID = 1053,
    ZI_ENV_INFO_MEM = 1059,
    ZI_ENV_INFO_CONTENT_TYPE_OID = 1060,
    ZI_ENV_INFO_KEY_COPY = 1061,
    ZI_ENV_INFO_KIND_ALT = 2001,
    ZI_ENV_INFO_RESERVED = 2002,
    ZI_ENV_INFO_PARAMS = 2003,
};
// Control operations.
enum : std::int32_t {
    ZI_ENV_ADD_RECIPIENT = 105,
    ZI_ENV_REMOVE_RECIPIENT = 106,
    ZI_ENV_WRITE_HEADER = 109,
    ZI_ENV_NOTHING_110 = 110,
    ZI_ENV_READ_HEADER = 111,
    ZI_ENV_NOTHING_112 = 112,
    ZI_ENV_TAKE_KEY = 113,
    ZI_ENV_DECRYPT = 114,
    ZI_ENV_ENCRYPT = 115,
};

const Z_CMS_METHOD* zi_cms_enveloped_method();
[[nodiscard]] int zi_cms_enveloped_new(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t flags, const Z_RES_ITEM* item,
                                       void** out);
int zi_cms_enveloped_free(void* object);
[[nodiscard]] int zi_cms_enveloped_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_enveloped_set_info(void* object, std::int32_t id, std::int32_t flags, void* value);
[[nodiscard]] int zi_cms_enveloped_ctrl(void* object, std::int32_t operation, std::int32_t argument, void* data);
[[nodiscard]] int zi_cms_enveloped_decode(void* object, std::uint32_t share, std::int32_t input, std::int32_t length,
                                          const std::uint8_t* bytes, std::int32_t* consumed);
[[nodiscard]] int zi_cms_enveloped_encode(void* object, std::uint32_t flags, std::int32_t size, std::uint8_t* buffer,
                                          std::int32_t* length);

// The EnvelopedData programs over group 112: 18 version, 40 the recipient count, 512 + j
// recipient j (whole), 16 content type, 48 algorithm OID, 49 parameters (whole), 56 the
// encrypted content (primitive), 57 the encrypted content (constructed, whole).
inline constexpr std::int32_t ZI_ENV_NODE_VERSION = 18;
inline constexpr std::int32_t ZI_ENV_NODE_COUNT = 40;
inline constexpr std::int32_t ZI_ENV_NODE_ALGORITHM = 48;
inline constexpr std::int32_t ZI_ENV_NODE_PARAMS = 49;
inline constexpr std::int32_t ZI_ENV_NODE_ENCRYPTED = 56;
inline constexpr std::int32_t ZI_ENV_NODE_ENCRYPTED_PARTS = 57;
inline constexpr std::int32_t ZI_ENV_NODE_FIRST_RECIPIENT = 512;
const std::uint32_t* zi_cms_env_data_dec_template();
const std::uint32_t* zi_cms_env_data_enc_template();
const std::uint32_t* zi_cms_template_12();
