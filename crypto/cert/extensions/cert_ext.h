#pragma once

// Extensions: one extension (a known kind or a bare OID, its critical flag and its DER value),
// the table of known kinds, the typed readers, and extension lists, the items of group 108 in
// an owner's node tree: (108, 1) the count, (108, 3i + 2) OID content, (108, 3i + 3) 0xFF when
// critical, (108, 3i + 4) the DER value.

#include "asn1/node_tree.h"
#include "z_cert.h"
#include "z_data.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;

// Extension flags.
inline constexpr std::int32_t ZI_EXT_MADE = 0x1;        // made by Z_EXT_new, freed by Z_EXT_free
inline constexpr std::int32_t ZI_EXT_OWNS_VALUE = 0x2;
inline constexpr std::int32_t ZI_EXT_OWNS_OID = 0x4;

inline constexpr std::int32_t ZI_EXT_KIND_NONE = -1;  // known only by its OID
inline constexpr std::int32_t ZI_EXT_KIND_FIRST = 0x4000;
inline constexpr std::int32_t ZI_EXT_KIND_LAST = 0x401D;

enum : std::int32_t {
    ZI_EXT_SUBJECT_KEY_ID = 0x4000,
    ZI_EXT_KEY_USAGE = 0x4001,
    ZI_EXT_SUBJECT_ALT_NAME = 0x4003,
    ZI_EXT_ISSUER_ALT_NAME = 0x4004,
    ZI_EXT_BASIC_CONSTRAINTS = 0x4005,
    ZI_EXT_CRL_DISTRIBUTION_POINTS = 0x400E,
    ZI_EXT_AUTHORITY_KEY_ID = 0x4010,
    ZI_EXT_EXTENDED_KEY_USAGE = 0x4011,
    ZI_EXT_AUTHORITY_INFO_ACCESS = 0x4015,
    ZI_EXT_OCSP_RESPONSE = 0x4018,
};

// The extension kinds a certificate-world object answers for by kind, as an info id.
[[nodiscard]] constexpr bool zi_ext_is_object_kind(std::int32_t id) {
    switch (id) {
    case ZI_EXT_SUBJECT_KEY_ID:
    case ZI_EXT_KEY_USAGE:
    case ZI_EXT_SUBJECT_ALT_NAME:
    case ZI_EXT_ISSUER_ALT_NAME:
    case ZI_EXT_BASIC_CONSTRAINTS:
    case ZI_EXT_AUTHORITY_KEY_ID:
    case ZI_EXT_EXTENDED_KEY_USAGE:
    case ZI_EXT_AUTHORITY_INFO_ACCESS: return true;
    default: return false;
    }
}

// Info ids of an extension.
enum : std::int32_t {
    ZI_EXT_INFO_AKI_KEY_ID = 1,
    ZI_EXT_INFO_AKI_ISSUER = 2,
    ZI_EXT_INFO_AKI_SERIAL = 3,
    ZI_EXT_INFO_KEY_USAGE = 16385,
    ZI_EXT_INFO_SAN_FIRST = 0x4200,  // + n: the first GeneralName [n] of a subject alternative name
    ZI_EXT_INFO_SAN_RECORD = 0x4209,
    ZI_EXT_INFO_IAN_FIRST = 0x4400,
    ZI_EXT_INFO_IAN_RECORD = 0x4409,
    ZI_EXT_INFO_CRITICAL = 32769,
    ZI_EXT_INFO_VALUE = 32770,
    ZI_EXT_INFO_OID = 32771,
    ZI_EXT_INFO_KIND = 32772,
    ZI_EXT_INFO_NAME = 32773,
    ZI_EXT_INFO_INDEX = 32774,
    ZI_EXT_INFO_CA = 32775,
    ZI_EXT_INFO_PATH_LENGTH = 32776,
    ZI_EXT_INFO_KEY_ID = 32777,
    ZI_EXT_INFO_RESPONSE_TYPES = 32778,
    ZI_EXT_INFO_ENUMERATED = 32779,
    ZI_EXT_INFO_MEM = 32780,
};

// The kind methods of resource type 5200: set-info, get-info, build-value.
struct ZI_EXT_KIND_METHODS {
    std::int32_t version;
    std::int32_t reserved;
    int (*setInfo)(Z_EXT* extension, std::int32_t id, void* value);
    int (*getInfo)(Z_EXT* extension, std::int32_t id, void* out);
    int (*buildValue)(Z_EXT* extension, std::int32_t what, std::int32_t, std::int32_t);
};

struct Z_EXT {
    Z_LIB_CTX* lib;
    std::int32_t flags;
    std::int32_t index;
    std::int32_t critical;
    std::int32_t kind;
    Z_DATA value;
    Z_DATA oid;
    Z_NODE_TREE* decoded;  // the authority key identifier's fields, decoded on first use
    Z_MEM* mem;
    const ZI_EXT_KIND_METHODS* methods;
};

// Kind table lookups: 10008 for an unknown OID or a kind outside the table.
[[nodiscard]] int zi_ext_kind_from_oid(const std::uint8_t* oid, std::uint32_t length, std::int32_t* kind);
[[nodiscard]] int zi_ext_kind_oid(std::int32_t kind, const std::uint8_t** oid, std::uint32_t* length);
[[nodiscard]] int zi_ext_kind_name(std::int32_t kind, const char** name);

// which 1 the value, 2 the OID; adopt 1 points at the caller's bytes, 0 copies them.
inline constexpr std::int32_t ZI_EXT_FIELD_VALUE = 1;
inline constexpr std::int32_t ZI_EXT_FIELD_OID = 2;
[[nodiscard]] int zi_ext_set_field(Z_EXT* extension, std::int32_t which, std::int32_t adopt, const Z_DATA* bytes);
[[nodiscard]] int zi_ext_set_id(Z_EXT* extension, std::int32_t kind);
[[nodiscard]] int zi_ext_set_key_usage(Z_EXT* extension, std::uint32_t mask);
[[nodiscard]] int zi_ext_set_response_types(Z_EXT* extension, std::uint32_t mask);
[[nodiscard]] int zi_ext_get_value(Z_EXT* extension, Z_DATA* out);

// Lists.
[[nodiscard]] int zi_ext_list_count(Z_NODE_TREE* list, std::int32_t* count);
[[nodiscard]] int zi_ext_list_get(Z_NODE_TREE* list, std::int32_t adopt, Z_EXT* extension);
[[nodiscard]] int zi_ext_list_find(Z_NODE_TREE* list, std::int32_t adopt, Z_EXT* extension);
[[nodiscard]] int zi_ext_list_find_kind(Z_NODE_TREE* list, std::int32_t kind, std::int32_t adopt, Z_EXT* extension);
[[nodiscard]] int zi_ext_list_add(Z_NODE_TREE* list, std::int32_t adopt, Z_EXT* extension);
[[nodiscard]] int zi_ext_list_remove(Z_NODE_TREE* list, Z_EXT* extension);
// The list from the DER of an Extensions SEQUENCE (the items hold copies), and back, by the
// template programs of cert_ext_programs.h: decoding answers Z_ERR_FAILED for a mismatch,
// Z_ERR_NOT_FOUND for a missing element and Z_ERR_BAD_DATA for a header not in DER form;
// encoding Z_ERR_BUFFER_TOO_SMALL (with the length needed) for a short buffer.
[[nodiscard]] int zi_ext_list_decode(Z_NODE_TREE* list, const std::uint8_t* der, std::uint32_t length,
                                     std::uint32_t* consumed);
[[nodiscard]] int zi_ext_list_encode(Z_NODE_TREE* list, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);

// Decodes an Extensions SEQUENCE into an extension list: a null *tree is made first (10005 when
// it cannot be) and freed again on failure; with keep 0 the tree is packed afterwards (10001
// when that fails).
[[nodiscard]] int zi_node_tree_decode(Z_NODE_TREE** tree, Z_MEM* mem, std::int32_t keep, std::uint32_t length,
                                      const std::uint8_t* data, std::uint32_t* consumed);
