#pragma once

// The key-transport recipient (KeyTransRecipientInfo identified by issuer and serial number): a
// part object of kind 0x2000010. Writing, it is filled from the recipient's certificate and
// encrypts the content-encryption key with the public key; reading, it is decoded, matched
// against the reader's certificate and decrypts the key with the private key.

#include "cms.h"
#include "asn1/node_tree.h"
#include "z_data.h"

#include <atomic>
#include <cstdint>

struct Z_CMS_CTX;
struct Z_PKEY;
struct Z_CERT;

struct Z_CMS_KTRI {
    const Z_CMS_METHOD* method;
    Z_MEM* mem;
    Z_CMS_CTX* ctx;  // one reference held
    std::atomic<std::int32_t> references;
    std::uint32_t flags;  // ZI_KTRI_*_OWNED
    std::int32_t version;
    ZI_CMS_NAME issuer;
    Z_DATA serial;
    Z_DATA encryptedKey;
    Z_PKEY* publicKey;
    Z_CERT* certificate;
    Z_PKEY* privateKey;
    std::int32_t algorithm;  // key-encryption algorithm (6: RSA PKCS #1)
};
inline constexpr std::uint32_t ZI_KTRI_ISSUER_OWNED = 0x1;
inline constexpr std::uint32_t ZI_KTRI_SERIAL_OWNED = 0x2;
inline constexpr std::uint32_t ZI_KTRI_KEY_OWNED = 0x4;

// Info ids.
enum : std::int32_t {
    ZI_KTRI_CERTIFICATE = 1,
    ZI_KTRI_ISSUER = 4,
    ZI_KTRI_SERIAL = 5,
    ZI_KTRI_ALGORITHM = 6,
    ZI_KTRI_ENCRYPTED_KEY = 7,
    ZI_KTRI_VERSION = 8,
    ZI_KTRI_PRIVATE_KEY = 13,
    ZI_KTRI_CTX = 36,
    ZI_KTRI_KIND = 2003,
    ZI_KTRI_CONTENT_KEY = 2004,  // get: decrypt into a secret key; set: encrypt a secret key
    ZI_KTRI_PUBLIC_KEY = 2006,
};
// Set-info flags: share the caller's bytes or object; keep an encrypted key already there.
inline constexpr std::uint32_t ZI_KTRI_SHARE = 0x1;
inline constexpr std::uint32_t ZI_KTRI_KEEP_KEY = 0x100;

const Z_CMS_METHOD* zi_cms_ktri_method();

[[nodiscard]] int zi_cms_ktri_new(void* ctx, const Z_RES_ITEM* item, Z_MEM* mem, void** out);
int zi_cms_ktri_free(void* object);
[[nodiscard]] int zi_cms_ktri_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_ktri_set_info(void* object, std::int32_t id, std::int32_t flags, void* value);
[[nodiscard]] int zi_cms_ktri_ctrl(void* object, std::int32_t operation, std::int32_t argument, void* data);
[[nodiscard]] int zi_cms_ktri_decode_der(void* object, std::uint32_t flags, std::int32_t length,
                                         const std::uint8_t* der, std::int32_t* consumed);
[[nodiscard]] int zi_cms_ktri_encode_der(void* object, std::uint32_t flags, std::uint8_t* buffer, std::int32_t* length);

// The KeyTransRecipientInfo template over group 116: 1 version, 2 issuer (whole), 3 serial,
// 5 keyEncryptionAlgorithm OID, 6 encryptedKey.
inline constexpr std::int32_t ZI_KTRI_NODES = 116;
[[nodiscard]] int zi_cms_ktri_decode(Z_NODE_TREE* tree, const std::uint8_t* der, std::int32_t length,
                                     std::int32_t* consumed);
[[nodiscard]] int zi_cms_ktri_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity,
                                     std::int32_t* length);
