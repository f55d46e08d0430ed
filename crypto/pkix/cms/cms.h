#pragma once

// CMS objects: every one begins with its module's static method table (Z_CMS_METHOD) and is
// made by a module found in the resource list under type 2700: the CMS context (subtype 2),
// the content types (subtype 3, item flags 0x30000000 plus the content-type bit) and the
// signer and recipient parts (subtype 4, item flags the part kind). This header holds what
// they share: the table, the content-type bits and their OIDs, the query records and the
// entry points through which the stream filters and the PKCS #12 code reach any of them.

#include "base/mem.h"
#include "base/object_model.h"
#include "cert/cert_cms_glue.h"
#include "dispatch/res_item.h"

#include <cstdint>

// Table versions: the CMS context and content types, the parts (and the PKCS #12 objects).
inline constexpr std::int32_t ZI_CMS_TABLE_CONTENT = 2;
inline constexpr std::int32_t ZI_CMS_TABLE_PART = 1;

// Content-type bits.
inline constexpr std::uint32_t ZI_CMS_DATA = 1;
inline constexpr std::uint32_t ZI_CMS_SIGNED_DATA = 2;
inline constexpr std::uint32_t ZI_CMS_ENVELOPED_DATA = 4;
inline constexpr std::uint32_t ZI_CMS_DIGESTED_DATA = 8;
inline constexpr std::uint32_t ZI_CMS_AUTH_DATA = 16;
inline constexpr std::uint32_t ZI_CMS_ENCRYPTED_DATA = 32;
inline constexpr std::uint32_t ZI_CMS_TST_INFO = 128;
// The content type in the low 24 bits; the module class in bits 28-29.
inline constexpr std::uint32_t ZI_CMS_TYPE_MASK = 0x00FFFFFF;
inline constexpr std::uint32_t ZI_CMS_CLASS_MASK = 0x30000000;
inline constexpr std::uint32_t ZI_CMS_CLASS_CONTENT = 0x30000000;

// Resource subtypes of type 2700 (ZI_RES_CMS) besides the parts (ZI_CMS_PART_MODULE).
inline constexpr std::int32_t ZI_CMS_CONTEXT_MODULE = 2;
inline constexpr std::int32_t ZI_CMS_CONTENT_MODULE = 3;

// Part kinds: class (signer or recipient) plus the part bit.
inline constexpr std::uint32_t ZI_CMS_PART_SIGNER = 0x1000001;
inline constexpr std::uint32_t ZI_CMS_PART_KEY_TRANSPORT = 0x2000010;
inline constexpr std::uint32_t ZI_CMS_PART_KEK = 0x2000002;

// Get-info ids a content object answers for its parts (the fetch record is ZI_CMS_ENTRY_AT).
inline constexpr std::int32_t ZI_CMS_INFO_SIGNER = 2004;
inline constexpr std::int32_t ZI_CMS_INFO_RECIPIENT = 2005;

// Control operations.
inline constexpr std::int32_t ZI_CMS_CTRL_REFERENCE = 100;       // content objects
inline constexpr std::int32_t ZI_CMS_CTRL_PART_REFERENCE = 1000;  // part objects
inline constexpr std::int32_t ZI_CMS_CTRL_FIND_PART = 102;
inline constexpr std::int32_t ZI_CMS_CTRL_VERIFY_PATH = 117;
inline constexpr std::int32_t ZI_CMS_CTRL_VERIFY_SIGNATURE = 118;

// The method table. Slots are typed per family below; the table itself keeps them generic.
struct Z_CMS_METHOD {
    Z_METHOD_HEADER header;  // version 2 (context, content types) or 1 (parts); kind
    ZI_SLOT create;          // 1
    ZI_SLOT free;            // 2
    ZI_SLOT getInfo;         // 3
    ZI_SLOT setInfo;         // 4
    ZI_SLOT control;         // 5
    ZI_SLOT decode;          // 6 (the release of a PKCS #12 object)
    ZI_SLOT encode;          // 7
    ZI_SLOT reserved8;       // 8
    ZI_SLOT getInfoV1;       // 9, PKCS #12 objects only
    ZI_SLOT setInfoV1;       // 10
    ZI_SLOT controlV1;       // 11
};
ZI_SLOT_AT(Z_CMS_METHOD, create, 1);
ZI_SLOT_AT(Z_CMS_METHOD, decode, 6);
ZI_SLOT_AT(Z_CMS_METHOD, controlV1, 11);

struct Z_CMS_CTX;

// Slot types. A function in a table has exactly its slot's type, first argument void* included:
// callers elsewhere call the slots through these types.
using ZI_CMS_FREE_FN = int (*)(void* object);
using ZI_CMS_GET_INFO_FN = int (*)(void* object, std::int32_t id, void* out);
using ZI_CMS_SET_INFO_FN = int (*)(void* object, std::int32_t id, std::int32_t flags, void* value);
using ZI_CMS_SET_INFO3_FN = int (*)(void* object, std::int32_t id, void* value);
using ZI_CMS_CONTROL_FN = int (*)(void* object, std::int32_t operation, std::int32_t argument, void* data);
using ZI_CMS_CONTENT_NEW_FN = int (*)(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t flags, const Z_RES_ITEM* item,
                                      void** out);
using ZI_CMS_CONTENT_DECODE_FN = int (*)(void* object, std::uint32_t share, std::int32_t input, std::int32_t length,
                                         const std::uint8_t* bytes, std::int32_t* consumed);
using ZI_CMS_CONTENT_ENCODE_FN = int (*)(void* object, std::uint32_t flags, std::int32_t size, std::uint8_t* buffer,
                                         std::int32_t* length);
using ZI_CMS_PART_DECODE_FN = int (*)(void* object, std::uint32_t flags, std::int32_t length,
                                      const std::uint8_t* bytes, std::int32_t* consumed);

// The table of a CMS object, or null.
inline const Z_CMS_METHOD* zi_cms_table(const void* object) {
    return object != nullptr ? static_cast<const Z_CMS_METHOD*>(zi_obj_method(object)) : nullptr;
}

// An object identifier's content bytes, as the content-type items hold and compare them.
struct ZI_CMS_OID {
    std::uint32_t length;
    const std::uint8_t* bytes;
};

// The record of an indexed query; the caller owns it.
struct Z_CMS_QUERY {
    std::int32_t index;   // in: which signer or recipient
    std::uint8_t* data;   // out: points into the part, valid while the part lives
    std::int32_t length;  // out
    std::int32_t value;   // out: a number, or the tag of a name
};

// Indexed query ids of a content object (the signer or recipient named by the record's index).
enum : std::int32_t {
    ZI_CMS_Q_CONTENT_TYPE = 50,  // well-known attributes, answered as attribute records
    ZI_CMS_Q_MESSAGE_DIGEST = 51,
    ZI_CMS_Q_SIGNING_TIME = 52,
    ZI_CMS_Q_COUNTERSIGNATURE = 53,
    ZI_CMS_Q_SIGNER_COUNT = 1026,
    ZI_CMS_Q_VERSION = 1027,
    ZI_CMS_Q_ISSUER = 1028,
    ZI_CMS_Q_SERIAL = 1029,
    ZI_CMS_Q_DIGEST_ALG = 1030,
    ZI_CMS_Q_SIGNED_ATTRS = 1031,
    ZI_CMS_Q_SIGNATURE_ALG = 1032,
    ZI_CMS_Q_SIGNATURE = 1033,
    ZI_CMS_Q_UNSIGNED_ATTRS = 1034,
    ZI_CMS_Q_VERIFY_CTX = 1035,
    ZI_CMS_Q_ATTR_COUNT = 1036,
    ZI_CMS_Q_ATTR_BY_INDEX = 1037,
    ZI_CMS_Q_ATTR_BY_TYPE = 1038,
    ZI_CMS_Q_RECIPIENT_VERSION = 1040,
    ZI_CMS_Q_RECIPIENT_ISSUER = 1041,
    ZI_CMS_Q_RECIPIENT_SERIAL = 1042,
    ZI_CMS_Q_RECIPIENT_KEY_ALG = 1043,
    ZI_CMS_Q_RECIPIENT_KEY = 1044,
    ZI_CMS_Q_SUBJECT_KEY_ID = 1050,
    ZI_CMS_Q_KEEPS_ORDER = 1052,
};

// A name as a part answers it: {tag, length, bytes}.
struct ZI_CMS_NAME {
    std::int32_t tag;
    std::uint32_t length;
    std::uint8_t* bytes;
};

// Content-type table: the row of a bit, and the bit of an OID.
struct ZI_CMS_CONTENT_TYPE {
    std::uint32_t bit;
    ZI_CMS_OID oid;
};
[[nodiscard]] int zi_cms_content_type_from_oid(const std::uint8_t* oid, std::uint32_t length, std::uint32_t* bit);
[[nodiscard]] int zi_cms_content_type_to_oid(std::uint32_t bit, const ZI_CMS_CONTENT_TYPE** row);

// Entry points of any CMS object (10017 null, 10009 empty slot of a version-1 table).
[[nodiscard]] int Z_CMS_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int Z_CMS_set_info(void* object, std::int32_t id, void* value);
int Z_CMS_free(void* object);
// The indexed part of Z_CMS_get_info and Z_CMS_set_info: 10011 for the ids they do not handle.
[[nodiscard]] int zi_cms_signer_get_info(void* content, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_signer_set_info(void* content, std::int32_t id, void* value);
// Slot-direct calls.
int zi_cms_part_free(void* object);
[[nodiscard]] int zi_cms_obj_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_item_ctrl(void* object, std::int32_t operation, std::int32_t argument, void* data);

// Parts of a content object.
[[nodiscard]] int zi_cms_get_item(void* content, std::int32_t index, void** part);
[[nodiscard]] int zi_cms_get_item_count(void* content, std::int32_t* count);
[[nodiscard]] int zi_cms_find_item(void* content, void* certificate, void** part);
// Finds the part module of `kind`, makes the part and decodes `der` into it; the half-made part
// is freed on any failure, and `out` is set only on success. 10011 when no module has the kind.
[[nodiscard]] int zi_cms_part_new(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t flags, std::uint32_t kind,
                                  std::int32_t length, const std::uint8_t* der, std::int32_t* consumed, void** out);

// Records of the find, path and signature operations of a SignedData object.
struct ZI_CMS_FIND_PART {
    std::int32_t kind;  // 1: by certificate
    void* certificate;
    void* result;
};
struct ZI_CMS_VERIFY_PATH {
    void* trusted;  // may be null
    void* params;   // path-validation parameters
    void* signer;
    std::int32_t* result;
};
struct ZI_CMS_VERIFY_SIGNATURE {
    void* signer;
    void* data;  // may be null
    std::int32_t* result;
};
// Guarded operations 117 and 118 of a SignedData object: 10020 unless the table is version 2,
// 10011 unless it is SignedData. *result is 1 when the path (or signature) verifies, else 0.
[[nodiscard]] int zi_cms_verify_signer_path(void* content, ZI_CMS_VERIFY_PATH* record);
[[nodiscard]] int zi_cms_verify_signer_signature(void* content, ZI_CMS_VERIFY_SIGNATURE* record);
