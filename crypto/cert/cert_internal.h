#pragma once

// The certificate module's records: the certificate context, the certificate-world object
// (certificates, attribute certificates, requests), the method records its resource items
// carry and the lookups that find them. Every object operation reaches its code through a
// method id (the item's subtype) and the object's kind (the item's flag bit).

#include "asn1/node_tree.h"
#include "base/err_list.h"
#include "base/lock.h"
#include "base/object_model.h"
#include "dispatch/res_item.h"
#include "z_cert.h"
#include "z_data.h"
#include "z_err.h"

#include <cstdint>

struct Z_CR_CTX;
struct Z_PKEY_CTX;
struct Z_PKEY;

// Resource type of the module and its method ids (the items' subtypes).
enum : std::int32_t {
    ZI_RES_CERT = 900,
    ZI_CERT_M_CONTEXT = 1,
    ZI_CERT_M_VERIFY = 2,
    ZI_CERT_M_SIGN = 3,
    ZI_CERT_M_TO_BINARY = 4,
    ZI_CERT_M_FROM_BINARY = 5,
    ZI_CERT_M_PUBLIC_KEY = 6,
    ZI_CERT_M_TIME_TO_FIELD = 7,
    ZI_CERT_M_FIELD_TO_TIME = 8,
    ZI_CERT_M_NAME_FROM_DER = 10,
    ZI_CERT_M_NAME_TO_DER = 11,
    ZI_CERT_M_NAME_TO_TEXT = 12,
    ZI_CERT_M_NAME_FROM_TEXT = 13,
    ZI_CERT_M_OBJECT_TABLE = 14,
    ZI_CERT_M_NAME_TABLE = 15,
    ZI_CERT_M_ENTRY_TABLE = 16,
    ZI_CERT_M_REENCODE = 17,
    ZI_CERT_M_INNER_DIGEST = 18,
    ZI_CERT_M_OUTER_DIGEST = 19,
    ZI_CERT_M_VERSION_FROM_FIELD = 20,
    ZI_CERT_M_VERSION_TO_FIELD = 21,
    ZI_CERT_M_VERSION_TEXT = 22,
    ZI_CERT_M_LOAD_EXTENSIONS = 25,
    ZI_CERT_M_NAME_ENTRY_EDIT = 27,
    ZI_CERT_M_ERRORS = 28,
};

// Flag bits of the items, one per kind.
inline constexpr std::uint32_t ZI_CERT_BIT_X509 = 0x2;
inline constexpr std::uint32_t ZI_CERT_BIT_REQUEST = 0x4;
inline constexpr std::uint32_t ZI_CERT_BIT_ATTRIBUTE = 0x8;
inline constexpr std::uint32_t ZI_CERT_BITS_ALL = ZI_CERT_BIT_X509 | ZI_CERT_BIT_REQUEST | ZI_CERT_BIT_ATTRIBUTE;
inline constexpr std::uint32_t ZI_CERT_BITS_CERT_AND_ATTRIBUTE = ZI_CERT_BIT_X509 | ZI_CERT_BIT_ATTRIBUTE;

// The lock of the context's lock set that guards the reference counts of contexts and objects.
inline constexpr int ZI_LOCK_CERT_REFS = 1;

// Context flags.
inline constexpr std::int32_t ZI_CERT_CTX_UTF8_DEFAULT = 0x1;
inline constexpr std::int32_t ZI_CERT_CTX_INHERITED = 0x10;  // copied into every object made

// Object flags.
inline constexpr std::int32_t ZI_CERT_MODIFIED = 0x1;

// Controls.
inline constexpr std::int32_t ZI_CERT_CTRL_REFERENCE = 1;
inline constexpr std::int32_t ZI_CERT_CTX_CTRL_REFERENCE = 10001;
inline constexpr std::int32_t ZI_CERT_CTX_CTRL_QUERY = 10002;

// The argument of the context's query control: the filter and where the result list goes.
struct Z_RES_CRITERIA;
struct Z_RES_CANDIDATES;
struct ZI_CERT_QUERY {
    const Z_RES_CRITERIA* criteria;
    Z_RES_CANDIDATES** candidates;
};

// Parents of the object's nodes: the fields, and the values decoding and signing keep beside them.
enum : std::int32_t {
    ZI_CERT_FIELDS = 96,
    ZI_CERT_NODE_SPKI = 48,         // (48, 1) the public-key algorithm OID content
    ZI_CERT_NODE_SIGNATURE = 19,    // (19, 21) the outer signature algorithm OID, (19, 16) the signature
    ZI_CERT_NODE_SIGNING = 105,     // (105, 1) the inner signature algorithm OID written when signing
    ZI_CERT_NODE_ATTRIBUTES = 114,  // (114, 1) count, (114, 256 + n) attribute n
    ZI_CERT_NODE_REQUEST = 1,       // (1, 36864) the caller's pointer
};
enum : std::int32_t {
    ZI_CERT_SPKI_ALG_OID = 1,
    ZI_CERT_SIG_OID = 21,
    ZI_CERT_SIG_VALUE = 16,
    ZI_CERT_SIGNING_OID = 1,
    ZI_CERT_ATTRIBUTE_COUNT = 1,
    ZI_CERT_ATTRIBUTE_FIRST = 256,
};

// Tags of typed items (the universal tag numbers of the values).
enum : std::int32_t {
    ZI_TAG_INTEGER = 2,
    ZI_TAG_BIT_STRING = 3,
    ZI_TAG_NULL = 5,
    ZI_TAG_OID = 6,
    ZI_TAG_ENUMERATED = 10,
    ZI_TAG_SEQUENCE = 16,
    ZI_TAG_SET = 17,
    ZI_TAG_UTC_TIME = 23,
    ZI_TAG_GENERALIZED_TIME = 24,
};

// ---- method records ---------------------------------------------------------------------------

// A method record: {version 1, 0}, then its operations; the first is the method's entry, the
// others are helpers that other methods reach through the same id.
struct ZI_CERT_METHOD {
    Z_METHOD_HEADER header;
    ZI_SLOT entry;
    ZI_SLOT helper;
    ZI_SLOT helper2;
};

struct Z_CERT_CTX;
struct Z_CERT;

// Method 1: the certificate-context module.
struct ZI_CERT_CTX_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_CERT_CTX** out);
    int (*free)(Z_CERT_CTX* ctx);
    int (*control)(Z_CERT_CTX* ctx, std::int32_t command, std::int32_t unused, void* argument);
    int (*getInfo)(void* ctx, std::int32_t id, void* out);
    int (*setInfo)(void* ctx, std::int32_t id, void* value);
    int (*newObject)(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t type, Z_CERT** out);
    int (*newName)(Z_CERT_CTX* ctx, Z_MEM* mem, void** out);
};
ZI_SLOT_AT(ZI_CERT_CTX_METHOD, getInfo, 4);
ZI_SLOT_AT(ZI_CERT_CTX_METHOD, newObject, 6);

// Method 14: the table every object begins with. Slot 4 (get-info) and slot 5 (set-info)
// stand where every certificate-world object has them.
struct ZI_CERT_OBJ_METHOD {
    Z_METHOD_HEADER header;
    int (*free)(void* object);
    int (*duplicate)(Z_CERT* object, Z_MEM* mem, std::int32_t pack, Z_CERT** out);
    int (*control)(void* object, std::int32_t command);
    int (*getInfo)(void* object, std::int32_t id, void* out);
    int (*setInfo)(void* object, std::int32_t id, void* value);
    std::int32_t (*innerAlgorithm)(Z_CERT* object);
    int (*innerAlgorithmOid)(Z_CERT* object, Z_DATA* inOut);
    std::int32_t (*outerAlgorithm)(Z_CERT* object);
    int (*outerAlgorithmOid)(Z_CERT* object, Z_DATA* inOut);
};
ZI_SLOT_AT(ZI_CERT_OBJ_METHOD, free, 1);
ZI_SLOT_AT(ZI_CERT_OBJ_METHOD, getInfo, 4);
ZI_SLOT_AT(ZI_CERT_OBJ_METHOD, setInfo, 5);

// Any certificate-world object's view: its table's first five slots.
struct ZI_CERT_ANY_METHOD {
    Z_METHOD_HEADER header;
    ZI_SLOT slot1;
    ZI_SLOT slot2;
    int (*control)(void* object, std::int32_t command);
    int (*getInfo)(void* object, std::int32_t id, void* out);
    int (*setInfo)(void* object, std::int32_t id, void* value);
};
ZI_SLOT_AT(ZI_CERT_ANY_METHOD, getInfo, 4);

// Entry types of the methods.
using ZiCertFromBinaryFn = int (*)(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t share, std::int32_t type,
                                   std::uint32_t length, const std::uint8_t* data, std::uint32_t* consumed,
                                   Z_CERT** out);
using ZiCertDecodeFn = int (*)(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length, const std::uint8_t* data,
                               std::uint32_t* consumed);
using ZiCertToBinaryFn = int (*)(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
using ZiCertEncodeFn = int (*)(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
using ZiCertVerifyFn = int (*)(Z_CERT* object, Z_PKEY* key, std::int32_t* valid);
using ZiCertSignFn = int (*)(Z_CERT* object, Z_PKEY* key, std::int32_t algorithm);
using ZiCertPublicKeyFn = int (*)(Z_CERT* object, Z_MEM* mem, std::int32_t copy, Z_PKEY** out);
using ZiCertObjectStepFn = int (*)(Z_CERT* object);
using ZiCertVersionFromFieldFn = int (*)(Z_CERT* object, std::int32_t* version);
using ZiCertVersionToFieldFn = int (*)(Z_CERT* object, std::int32_t version);
using ZiCertVersionTextFn = const char* (*)(Z_CERT* object);
using ZiCertDigestFn = std::int32_t (*)(Z_CERT* object);
using ZiCertPutErrorFn = int (*)(void* object, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                                 const char* file, std::int32_t line);
using ZiCertNextErrorFn = Zi_ERR_ENTRY* (*)(void* object, std::int32_t flags);
using ZiCertClearErrorsFn = int (*)(void* object);

// ---- records ---------------------------------------------------------------------------------

struct Z_CERT_CTX {
    const ZI_CERT_CTX_METHOD* method;
    Z_LIB_CTX* libCtx;      // the library context's shared view, one reference
    Z_CR_CTX* crCtx;        // may be null: signing, verifying and name hashes need it
    Z_PKEY_CTX* pkeyCtx;    // keys taken from certificates are made in it
    std::int32_t flags;
    std::int32_t type;      // 0
    Z_LOCKSET* locks;
    std::int32_t references;
    Z_MEM* mem;
    Zi_ERR_LIST* errors;
};

// The cached public key: a copy of the subject's key, or the key set to be written.
struct ZI_CERT_KEY_HOLDER {
    std::int32_t flags;  // ZI_CERT_MODIFIED when it must be written into the fields
    std::int32_t type;
    Z_PKEY* key;
};

struct Z_CERT {
    const ZI_CERT_OBJ_METHOD* method;
    Z_CERT_CTX* ctx;  // holds a reference on it
    std::int32_t flags;
    std::int32_t references;
    Z_NODE_TREE* fields;
    std::int32_t encodedLength;
    void* issuerName;   // the cached names (set-info 32778, 32779), written on re-encoding
    void* subjectName;
    ZI_CERT_KEY_HOLDER* publicKey;
    std::int32_t type;
    Z_NODE_TREE extensions;
    Zi_ERR_LIST* errors;
    Z_MEM* mem;
    void* attached;
};

// ---- lookups ---------------------------------------------------------------------------------

// The kind's flag bit: 0 → none, 1 → 0x2, 4 → 0x8, 10 → 0x4; another type → Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_cert_type_to_bit(std::int32_t type, std::uint32_t* bit);
// The data record of the first type-900 item of the method whose flags hold the kind's bit.
[[nodiscard]] int zi_cert_ctx_get_method(Z_CERT_CTX* ctx, std::int32_t method, std::int32_t type, const void** out);
[[nodiscard]] int zi_cert_get_method(Z_CERT* object, std::int32_t method, const void** out);
// The record's operation `n` (0 the entry, 1 and 2 the helpers) as the caller's type; null when
// the record has none.
template <typename Fn>
Fn zi_cert_op(const void* record, int n) {
    return reinterpret_cast<Fn>(zi_method_slot(record, n + 1));
}
// A method's operation through the object: Z_ERR_NOT_AVAILABLE when the slot is empty.
template <typename Fn>
int zi_cert_find_op(Z_CERT* object, std::int32_t method, int n, Fn* out) {
    const void* record = nullptr;
    int rc = zi_cert_get_method(object, method, &record);
    if (rc != 0) return rc;
    *out = zi_cert_op<Fn>(record, n);
    return *out == nullptr ? Z_ERR_NOT_AVAILABLE : 0;
}

// ---- field helpers ---------------------------------------------------------------------------

// The field's item (96, id), or null.
Z_ITEM* zi_cert_field(const Z_CERT* object, std::int32_t id);
Z_ITEM* zi_cert_node(const Z_CERT* object, std::int32_t parent, std::int32_t id);
// Stores a field's bytes (copied, or referenced with ZI_CERT_REFERENCE) under a tag, replacing
// any earlier one.
inline constexpr std::int32_t ZI_CERT_REFERENCE = 0;
inline constexpr std::int32_t ZI_CERT_COPY = ZI_ITEM_COPY;
[[nodiscard]] int zi_cert_put(Z_NODE_TREE* tree, std::int32_t parent, std::int32_t id, std::int32_t tag,
                              const std::uint8_t* data, std::uint32_t length, std::int32_t copy);
// Stores an integer field (the value in the item's length word).
[[nodiscard]] int zi_cert_put_int(Z_NODE_TREE* tree, std::int32_t parent, std::int32_t id, std::int32_t tag,
                                  std::int32_t value);
// Re-encodes a modified object (method 17) so that its encoding and derived fields are current.
[[nodiscard]] int zi_cert_refresh(Z_CERT* object);
// True when the object is not shared (one reference).
bool zi_cert_unshared(Z_CERT* object);

// ---- the kinds' decoders and the object's table ---------------------------------------------

const ZI_CERT_OBJ_METHOD* zi_cert_object_table();
const ZI_CERT_OBJ_METHOD* zi_cert_request_table();
[[nodiscard]] int zi_cert_object_new(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t type, Z_CERT** out);
