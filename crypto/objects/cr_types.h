#pragma once

// Records of the crypto context and crypto objects: the context, the object, the method
// table of a kind, the implementation records the providers register (type-601 items) and
// the settings-handler tables of the default provider's kind modules.

#include "asn1/node_tree.h"
#include "base/err_list.h"
#include "base/lock.h"
#include "base/object.h"
#include "lookup/res_filter.h"
#include "z_data.h"

#include <atomic>
#include <cstdint>

struct Z_LIB_CTX;
struct Z_CR;
struct Z_CR_CTX;
struct Z_PKEY;
struct Z_SKEY;

// Crypto-object kinds: the kind word of an object's method table.
enum : std::int32_t {
    Z_CR_KIND_ASYM = 1,
    Z_CR_KIND_CIPHER = 2,
    Z_CR_KIND_DIGEST = 3,
    Z_CR_KIND_RANDOM = 4,
    Z_CR_KIND_KAGREE = 5,
    Z_CR_KIND_SIGNATURE = 6,
    Z_CR_KIND_MAC = 7,
    Z_CR_KIND_KEYGEN = 8,
    Z_CR_KIND_PARAMGEN = 9,
    Z_CR_KIND_KDF = 10,
    Z_CR_KIND_KEYWRAP = 11,
};
inline constexpr std::int32_t ZI_CR_KIND_COUNT = 11;

// Algorithm identifiers the core itself names.
enum : std::int32_t {
    Z_ALG_CIPHER_NULL = 41001,
    Z_ALG_DIGEST_NULL = 50001,
    Z_ALG_PBES2 = 227,
    Z_ALG_RANDOM = 100001,
    Z_ALG_RANDOM_ENTROPY = 100004,
};

// Resource types and subtypes of the crypto-object machinery.
enum : std::int32_t {
    ZI_RES_CR_GLUE = 600,
    ZI_RES_CR_CTX_MODULE = 100000,
    ZI_RES_CR_KIND_MODULE = 100001,
    ZI_RES_CR_ALG_PAIRS = 100003,
    ZI_RES_CR_IMPL = 601,
};

// Get-data requests of kind-module items and implementation items.
enum : std::int32_t {
    ZI_CR_REQ_MODULE_FLAGS = 1001,
    ZI_CR_REQ_SETTINGS = 1002,
    ZI_CR_REQ_STARTUP = 1050,
    ZI_CR_REQ_CIPHER_BLOCK = 1101,
    ZI_CR_REQ_CIPHER_KEY = 1102,
    ZI_CR_REQ_CIPHER_IV = 1103,
    ZI_CR_REQ_CIPHER_PADDING = 1104,
    ZI_CR_REQ_DIGEST_OUTPUT = 1201,
    ZI_CR_REQ_DIGEST_BLOCK = 1202,
    ZI_CR_REQ_MAC_BLOCK = 1301,
    ZI_CR_REQ_MAC_OUTPUT = 1302,
};

// Flag bits of crypto objects and implementation items.
enum : std::uint32_t {
    ZI_CR_SIGN = 0x2,
    ZI_CR_VERIFY = 0x4,
    ZI_CR_ENCRYPT = 0x8,
    ZI_CR_DECRYPT = 0x10,
    ZI_CR_PUBLIC = 0x20,
    ZI_CR_PRIVATE = 0x40,
    ZI_CR_MAC_GENERATE = 0x80,
    ZI_CR_PUBLIC_ENCRYPT = 0x800,
    ZI_CR_PUBLIC_DECRYPT = 0x1000,
    ZI_CR_PRIVATE_ENCRYPT = 0x2000,
    ZI_CR_PRIVATE_DECRYPT = 0x4000,
    ZI_CR_SOFTWARE_ONLY = 0x8000,
    ZI_CR_HARDWARE_ONLY = 0x10000,
    ZI_CR_WRAP_BITS = 0x7E0000,
    ZI_CR_WRAP_DEFAULT = 0x60000,
};

// Module flags of a kind (request 1001).
enum : std::int32_t {
    ZI_CR_MODULE_BIND_AT_CREATION = 0x1,
    ZI_CR_MODULE_TAKES_LOCKS = 0x2,
};

// Classes of the items in an object's settings tree, addressed by (class, id). Chain
// values mirrored by implementations use small classes of their own; the object's own
// bookkeeping lies beyond them.
enum : std::int32_t {
    ZI_CR_CLASS_PLAIN = 1,
    ZI_CR_CLASS_IV = 16,
    ZI_CR_CLASS_SETTING = 129,
    ZI_CR_CLASS_OWN = 0x10000,
};

// Tags of those items: what kind of value each holds.
enum : std::int32_t {
    ZI_CR_TAG_TEXT = 0,          // NUL-terminated text in data
    ZI_CR_TAG_BYTES = 256,       // byte string (data, length), an owned copy wiped when it goes
    ZI_CR_TAG_INT = 257,         // 32-bit integer held in length, no data
    ZI_CR_TAG_INT_CHAIN = 258,   // 32-bit integer read by the implementations' generic getter
    ZI_CR_TAG_OBJECT = 272,      // crypto object in data, holding a reference
    ZI_CR_TAG_POINTER = 273,     // opaque pointer in data, borrowed
};

// Info ids answered by every crypto object.
enum : std::int32_t {
    Z_CR_INFO_CONTEXT_INFO2 = 30006,
    Z_CR_INFO_KIND = 30007,
    Z_CR_INFO_ALGORITHM = 30008,
    Z_CR_INFO_FLAGS = 30009,
    Z_CR_INFO_COPY_WORD = 30010,
    Z_CR_INFO_PLAIN_INT = 30020,
    Z_CR_INFO_CONTEXT_INFO6 = 30024,
    Z_CR_INFO_MEM = 30120,
    Z_CR_INFO_CONTEXT = 30124,
    Z_CR_INFO_PROVIDER_VERSION = 30202,
    Z_CR_INFO_PROVIDER_NAME = 30203,
    Z_CR_INFO_ERRORS = 35001,
    Z_CR_INFO_IV = 35002,
};

// Crypto-object controls (slot 6).
enum : std::int32_t {
    Z_CR_CTRL_REFERENCE = 1001,
    Z_CR_CTRL_ADD_PAIR = 1002,
    Z_CR_CTRL_CLEAR_ERRORS = 1003,
    Z_CR_CTRL_COPY_ERROR = 1004,
};

// Crypto-context info ids and controls.
enum : std::int32_t {
    Z_CR_CTX_INFO_RANDOM = 0,
    Z_CR_CTX_INFO_ENTROPY = 1,
    Z_CR_CTX_INFO_VALUE2 = 2,
    Z_CR_CTX_INFO_LIB_CTX = 4,
    Z_CR_CTX_INFO_MEM = 5,
    Z_CR_CTX_INFO_VALUE6 = 6,
    Z_CR_CTX_INFO_LOCKS = 40001,
    Z_CR_CTX_CTRL_REFERENCE = 10001,
    Z_CR_CTX_CTRL_ADD_PAIR = 10003,
    Z_CR_CTX_CTRL_NEW_OBJECT = 10004,
    Z_CR_CTX_CTRL_QUERY = 10005,
};

// ---- crypto context ------------------------------------------------------------------

struct Z_CR_CTX_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_LIB_CTX* lib, const Z_CR_CTX_METHOD* table, Z_MEM* mem, Z_CR_CTX** out);
    int (*free)(Z_CR_CTX* ctx);
    int (*setInfo)(Z_CR_CTX* ctx, std::int32_t id, void* value);
    int (*getInfo)(Z_CR_CTX* ctx, std::int32_t id, void* out);
    int (*control)(Z_CR_CTX* ctx, std::int32_t command, std::int32_t ignored, void* argument);
    // The query is laid out as a Z_RES_CRITERIA.
    int (*find)(Z_CR_CTX* ctx, Z_MEM* mem, const Z_RES_CRITERIA* query, Z_RES_CANDIDATES** out);
};
ZI_SLOT_AT(Z_CR_CTX_METHOD, create, 1);
ZI_SLOT_AT(Z_CR_CTX_METHOD, find, 6);

struct Z_CR_CTX {
    const Z_CR_CTX_METHOD* method;
    std::int32_t references;  // under lock 1
    Z_MEM* mem;
    Z_LOCKSET* locks;
    Z_LIB_CTX* libCtx;  // one reference
    std::int32_t pairCount;
    Z_RES_FILTER_PAIR* pairs;
    Z_CR* defaultRandom;  // owned; under lock 7
    Z_CR* entropyRandom;  // owned; under lock 7
    void* value2;
    void* value6;
    // Written by whoever looks a kind up first; every writer stores the same item.
    std::atomic<const Z_RES_ITEM*> kindItems[ZI_CR_KIND_COUNT];
};

// Control 10004: create an object.
struct ZI_CR_NEW_REQUEST {
    std::int32_t kind;
    std::int32_t algorithm;
    std::int32_t flags;
    Z_MEM* mem;  // null: the context's, written back
    const Z_RES_ITEM* item;
    Z_CR** out;
};

// Control 10005: is an implementation of that kind available (answer 2)?
struct ZI_CR_QUERY_REQUEST {
    std::int32_t kind;
    std::int32_t algorithm;
    std::int32_t flags;
    std::int32_t answer;
};

// ---- crypto object ---------------------------------------------------------------------

struct Z_CR_METHOD {
    Z_METHOD_HEADER header;  // kind in the header
    int (*create)(Z_CR_CTX* ctx, const Z_RES_ITEM* kindItem, Z_MEM* mem, std::int32_t kind, std::int32_t algorithm,
                  std::int32_t flags, const Z_RES_ITEM* implItem, Z_CR** out);
    // Reached through zi_obj_query as well, so it has the generic query type: (object,
    // 32-bit argument, out Z_CR**), argument 0 copying into the object's own memory.
    ZI_QUERY_FN duplicate;
    int (*free)(Z_CR* object);
    int (*setInfo)(Z_CR* object, std::int32_t id, void* value);
    int (*getInfo)(Z_CR* object, std::int32_t id, void* out);
    int (*control)(Z_CR* object, std::int32_t command, std::int32_t flag, void* argument);
    int (*init)(Z_CR* object, const Z_RES_ITEM* implItem, void* argument);
    int (*query)(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer);
    int (*errorNote)(Z_CR* object, std::int32_t library, std::int32_t reason, std::int32_t function);
};
ZI_SLOT_AT(Z_CR_METHOD, create, 1);
ZI_SLOT_AT(Z_CR_METHOD, duplicate, 2);
ZI_SLOT_AT(Z_CR_METHOD, control, 6);
ZI_SLOT_AT(Z_CR_METHOD, errorNote, 9);

struct ZI_CR_IMPL;
struct ZI_CR_SETTING_TABLE;

struct Z_CR {
    const Z_CR_METHOD* method;
    const ZI_CR_IMPL* impl;  // null while unbound
    std::int32_t algorithm;
    std::int32_t flags;
    std::int32_t copyWord;
    const Z_RES_ITEM* implItem;
    Z_CR_CTX* ctx;  // one reference
    Z_MEM* mem;
    Z_NODE_TREE* settings;
    Z_LOCKSET* sync;   // random objects only
    void* implState;   // the implementation's
    std::int32_t pairCount;
    std::int32_t pairCapacity;  // always above pairCount: one spare entry for a key's pair
    Z_RES_FILTER_PAIR* pairs;
    void* contextInfo2;
    void* contextInfo6;
    const Z_RES_ITEM* kindItem;
    std::int32_t kindFlags;
    const ZI_CR_SETTING_TABLE* handlers;
    std::int32_t references;  // under lock 8 of the sync object when there is one
    Zi_ERR_LIST* errors;
};

// Init parameter records passed to slot 7 of a kind's table.
struct ZI_CR_KEYED_INIT {  // kinds 1, 6, 7
    std::int32_t mode;      // 1 encrypt / sign / compute, 0 decrypt / verify
    void* key;
};
struct ZI_CR_CIPHER_INIT {  // kind 2
    std::int32_t direction;  // 1 encrypt, 0 decrypt
    Z_SKEY* key;
    const void* value;  // IV ({length; data}) or parameter value, may be null
};
struct ZI_CR_WRAP_INIT {  // kind 11
    const void* key;     // key object (wrap) or key bytes (unwrap)
    std::uint64_t value; // companion value, or the length of the key bytes
    std::int32_t mode;   // 1 wrap, 0 unwrap
};

// ---- implementation records (data of type-601 items) -----------------------------------

// Slots 1-5, common to every kind; each kind's record begins with this.
struct ZI_CR_IMPL {
    Z_METHOD_HEADER header;  // {1; kind}
    int (*attach)(Z_CR* object, const Z_RES_ITEM* item);
    int (*detach)(Z_CR* object);
    int (*duplicate)(Z_CR* source, Z_CR* target);
    int (*getInfo)(Z_CR* object, std::int32_t id, void* out);
    int (*setInfo)(Z_CR* object, std::int32_t id, void* value);
};

using ZI_CR_DATA_FN = int (*)(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
using ZI_CR_OUT_FN = int (*)(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength);
using ZI_CR_PROCESS_FN = int (*)(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                                 std::uint32_t* outLength);
using ZI_CR_CHECK_FN = int (*)(Z_CR* object, const std::uint8_t* expected, std::uint32_t length, std::int32_t* result);

struct ZI_CR_ASYM_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_PKEY* key, std::int32_t direction);
    // (object, output, in-out output length, capacity, input, input length)
    int (*encrypt)(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                   const std::uint8_t* in, std::uint32_t inLength);
    int (*decrypt)(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                   const std::uint8_t* in, std::uint32_t inLength);
};

struct ZI_CR_CIPHER_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_SKEY* key, const void* value, std::int32_t direction);
    ZI_CR_PROCESS_FN oneShot;
    ZI_CR_PROCESS_FN update;
    ZI_CR_OUT_FN final;
};

struct ZI_CR_DIGEST_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object);
    ZI_CR_PROCESS_FN oneShot;
    ZI_CR_DATA_FN update;
    ZI_CR_OUT_FN final;
};

struct ZI_CR_RANDOM_IMPL {
    ZI_CR_IMPL base;
    ZI_CR_DATA_FN seed;
    int (*generate)(Z_CR* object, std::uint32_t length, std::int32_t flags, std::uint8_t* buffer,
                    std::uint32_t* written);
};

struct ZI_CR_KAGREE_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_PKEY* key);
    ZI_SLOT phase1;
    ZI_SLOT phase2;
};

struct ZI_CR_SIGNATURE_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_PKEY* key, std::int32_t direction);
    ZI_CR_PROCESS_FN sign;
    ZI_CR_DATA_FN signUpdate;
    ZI_CR_OUT_FN signFinal;
    int (*verify)(Z_CR* object, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* signature,
                  std::uint32_t signatureLength, std::int32_t* result);
    ZI_CR_DATA_FN verifyUpdate;
    ZI_CR_CHECK_FN verifyFinal;
};

struct ZI_CR_MAC_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_SKEY* key, std::int32_t direction);
    ZI_SLOT slot7;
    ZI_CR_DATA_FN update;
    ZI_CR_OUT_FN final;
    ZI_SLOT slot10;
    ZI_CR_DATA_FN verifyUpdate;
    ZI_CR_CHECK_FN verifyFinal;
};

struct ZI_CR_KEYGEN_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object);
    int (*generate)(Z_CR* object, Z_PKEY* key, const ZI_CR_IMPL* impl);
};

struct ZI_CR_PARAMGEN_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object);
    ZI_SLOT generate;
    ZI_SLOT verify;
};

// Key derivation binds at creation and has no init slot; its operations are its own.
struct ZI_CR_KDF_IMPL {
    ZI_CR_IMPL base;
    ZI_SLOT slot6;
    ZI_SLOT operations[6];
};

struct ZI_CR_KEYWRAP_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, const void* key, std::uint64_t value, std::int32_t mode);
    ZI_SLOT encrypt;
    ZI_SLOT decrypt;
    ZI_SLOT slot9;
    ZI_SLOT slot10;
    int (*wrap)(Z_CR* object, Z_SKEY* key, std::uint8_t* out, std::uint32_t* outLength);
    int (*unwrap)(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, Z_SKEY** key);
};

// The kind records are viewed through their first member; each must keep it first.
#define ZI_CR_IMPL_FIRST(Type) static_assert(offsetof(Type, base) == 0, #Type " must begin with its common slots")
ZI_CR_IMPL_FIRST(ZI_CR_ASYM_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_CIPHER_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_DIGEST_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_RANDOM_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_KAGREE_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_SIGNATURE_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_MAC_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_KEYGEN_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_PARAMGEN_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_KDF_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_KEYWRAP_IMPL);
#undef ZI_CR_IMPL_FIRST
static_assert(offsetof(ZI_CR_SIGNATURE_IMPL, verifyFinal) == 12 * sizeof(void*), "verify final is slot 12");
static_assert(offsetof(ZI_CR_MAC_IMPL, verifyFinal) == 12 * sizeof(void*), "MAC verify final is slot 12");
static_assert(offsetof(ZI_CR_KEYWRAP_IMPL, unwrap) == 12 * sizeof(void*), "unwrap is slot 12");
static_assert(offsetof(ZI_CR_RANDOM_IMPL, generate) == 7 * sizeof(void*), "generate is slot 7");

// The bound implementation seen as its kind's record. Only valid once the object is bound
// and its kind is Kind's (binding refuses records of another kind).
template <typename Kind>
const Kind* zi_cr_impl_as(const Z_CR* object) {
    return reinterpret_cast<const Kind*>(object->impl);
}

// Start-up request 1050 of items with mode marks.
struct ZI_CR_STARTUP_REQUEST {
    std::int32_t version;  // 1
    Z_CR_CTX* ctx;
    std::int32_t mode;     // 1
    void* argument;
};

// ---- settings handlers (kind modules of the default provider) ----------------------------

struct ZI_CR_SETTING_ENTRY {
    std::int32_t id;
    std::int32_t reserved;  // 0
    int (*set)(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* value);
    int (*get)(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out);
    // Hands a stored value to a newly bound implementation.
    int (*apply)(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, Z_ITEM* stored);
    // Frees a stored value when the object goes.
    void (*release)(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, Z_ITEM* stored);
};

struct ZI_CR_SETTING_TABLE {
    std::int32_t count;
    const ZI_CR_SETTING_ENTRY* entries;
};

// Data of a kind item (600/100001).
struct ZI_CR_KIND_MODULE {
    const Z_CR_METHOD* method;
    ZI_CR_SETTING_TABLE settings;
    std::int32_t moduleFlags;
};

// The record of setting 30018 (password-based encryption parameters of a cipher).
struct ZI_CR_PBE_PARAMS {
    Z_DATA password;           // 30015
    Z_DATA salt;               // 30016
    std::int32_t iterations;   // 30017
    std::int32_t prf;          // 45004, PBES2 only
    std::int32_t innerCipher;  // 30019, PBES2 only
};
