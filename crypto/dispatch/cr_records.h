#pragma once

// Records of the crypto context and crypto objects: the context, the object and the method
// table of a kind, with the ids, requests and flags their implementations answer. The
// implementation records the providers register are in cr_impl.h.

#include "asn1/node_tree.h"
#include "base/err_list.h"
#include "base/lock.h"
#include "base/object_model.h"
#include "dispatch/res_query.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_err.h"

#include <atomic>
#include <cstdint>

struct ZI_CR_IMPL;
struct ZI_CR_SETTING_TABLE;

inline constexpr std::int32_t ZI_CR_KIND_COUNT = 11;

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
    // A cipher object's own settings, kept in its flags: no implementation item carries them,
    // so a lookup never asks for them.
    ZI_CR_CIPHER_KEY_CHECK = 0x100,   // setting 41019: weak DES keys refused
    ZI_CR_CIPHER_RANDOM_PAD = 0x200,  // iso10126 as the default padding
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

// Adds a reference to a crypto context through its own four-argument control slot (the
// generic up-reference calls of the object model pass three, or reach another slot).
[[nodiscard]] inline int zi_cr_ctx_add_reference(Z_CR_CTX* ctx) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->control == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ctx->method->control(ctx, Z_CR_CTX_CTRL_REFERENCE, 0, nullptr);
}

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

// Start-up request 1050 of items with mode marks.
struct ZI_CR_STARTUP_REQUEST {
    std::int32_t version;  // 1
    Z_CR_CTX* ctx;
    std::int32_t mode;     // 1
    void* argument;
};

// The record of setting 30018 (password-based encryption parameters of a cipher).
struct ZI_CR_PBE_PARAMS {
    Z_DATA password;           // 30015
    Z_DATA salt;               // 30016
    std::int32_t iterations;   // 30017
    std::int32_t prf;          // 45004, PBES2 only
    std::int32_t innerCipher;  // 30019, PBES2 only
};
