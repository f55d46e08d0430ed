#pragma once

// The revocation-list object and the module's method table (resource 3000, subtype 1). The
// decoded fields live in a node tree under parent 97; the list's own extensions in a second
// tree as an extension list.

#include "asn1/node_tree.h"
#include "base/err_list.h"
#include "base/lock.h"
#include "base/object_model.h"
#include "z_crl.h"

#include <cstdint>

struct Z_CR_CTX;

inline constexpr std::int32_t ZI_RES_CRL = 3000;
inline constexpr std::int32_t ZI_RES_CRL_MODULE = 1;
inline constexpr std::int32_t ZI_CRL_FIELDS = 97;
// The unused-bit count a decoded signature BIT STRING declared (an integer item, absent for
// 0), kept so that the list goes back out as it came: (ZI_CRL_SIGNATURE_NODES, 1).
inline constexpr std::int32_t ZI_CRL_SIGNATURE_NODES = 98;
inline constexpr std::int32_t ZI_CRL_SIGNATURE_UNUSED_BITS = 1;
inline constexpr int ZI_LOCK_CRL_REFS = 1;

// Versions held in the object: built rather than decoded, v1, v2.
inline constexpr std::int32_t ZI_CRL_VERSION_BUILT = -1;
inline constexpr std::int32_t ZI_CRL_VERSION_1 = 0;
inline constexpr std::int32_t ZI_CRL_VERSION_2 = 1;

inline constexpr std::int32_t ZI_CRL_TAG_UTC_TIME = 23;
inline constexpr std::int32_t ZI_CRL_TAG_GENERALIZED_TIME = 24;

// Items of revoked entry i.
constexpr std::int32_t zi_crl_serial_id(std::int32_t i) { return 3 * i + 32; }
constexpr std::int32_t zi_crl_date_id(std::int32_t i) { return 3 * i + 33; }
constexpr std::int32_t zi_crl_entry_ext_id(std::int32_t i) { return 3 * i + 34; }

struct ZI_CRL_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_LIB_CTX* lib, const void* item, Z_MEM* mem, Z_CRL** out);
    int (*free)(Z_CRL* crl);
    int (*reference)(Z_CRL* crl);
    int (*decode)(Z_CRL* crl, std::int32_t keep, std::uint32_t length, const std::uint8_t* data,
                  std::uint32_t* consumed);
    int (*encode)(Z_CRL* crl, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
    int (*getInfo)(Z_CRL* crl, std::int32_t id, void* out);
    int (*setInfo)(Z_CRL* crl, std::int32_t id, void* value);
    int (*sign)(Z_CRL* crl, Z_CERT* issuer, Z_PKEY* key, std::int32_t algorithm);
    int (*verify)(Z_CRL* crl, Z_CERT* issuer, std::int32_t* result);
    int (*duplicate)(Z_CRL* crl, Z_MEM* mem, std::int32_t keep, Z_CRL** out);
    int (*putError)(Z_CRL* crl, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                    const char* file, std::int32_t line);
    Zi_ERR_ENTRY* (*nextError)(Z_CRL* crl, std::int32_t flags);
    int (*clearErrors)(Z_CRL* crl);
    int (*print)(Z_CRL* crl, Z_BIO* stream);
    int (*findRevoked)(Z_CRL* crl, Z_CERT* certificate, Zi_CRL_ENTRY* entry);
};

struct Z_CRL {
    const ZI_CRL_METHOD* method;
    Z_LIB_CTX* lib;
    Z_CR_CTX* crypto;
    Z_NODE_TREE fields;
    Z_NODE_TREE extensions;
    std::int32_t version;
    std::int32_t references;
    Zi_ERR_LIST* errors;
    Z_LOCKSET* locks;
    Z_MEM* mem;
};

// The field item (97, id) or null.
Z_ITEM* zi_crl_field(Z_CRL* crl, std::int32_t id);
// Writes (97, id) as a copy of the bytes, replacing an item of the same id: 10005 on failure.
[[nodiscard]] int zi_crl_put(Z_CRL* crl, std::int32_t id, std::int32_t tag, const void* data, std::uint32_t length);
// True when the extension list holds at least one extension.
bool zi_crl_has_extensions(Z_NODE_TREE* list);
// The revoked count held in item 31 (0 without a list).
std::int32_t zi_crl_count(Z_CRL* crl);

const ZI_CRL_METHOD* zi_crl_method();
// The module's decode, encode and tbsCertList builder.
[[nodiscard]] int zi_crl_decode_op(Z_CRL* crl, std::int32_t keep, std::uint32_t length, const std::uint8_t* data,
                                   std::uint32_t* consumed);
[[nodiscard]] int zi_crl_encode_op(Z_CRL* crl, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
[[nodiscard]] int zi_crl_build_tbs(Z_CRL* crl);
[[nodiscard]] int zi_crl_get_info_op(Z_CRL* crl, std::int32_t id, void* out);
[[nodiscard]] int zi_crl_set_info_op(Z_CRL* crl, std::int32_t id, void* value);
[[nodiscard]] int zi_crl_sign_op(Z_CRL* crl, Z_CERT* issuer, Z_PKEY* key, std::int32_t algorithm);
[[nodiscard]] int zi_crl_verify_op(Z_CRL* crl, Z_CERT* issuer, std::int32_t* result);
[[nodiscard]] int zi_crl_find_op(Z_CRL* crl, Z_CERT* certificate, Zi_CRL_ENTRY* entry);
[[nodiscard]] int zi_crl_print_op(Z_CRL* crl, Z_BIO* stream);
[[nodiscard]] int zi_crl_duplicate_op(Z_CRL* crl, Z_MEM* mem, std::int32_t keep, Z_CRL** out);
