#pragma once

// The key records and method tables (key contexts, key objects of the key-type modules,
// secret keys, key search) and what the toolkit's own modules use of them beyond the
// public entry points (z_pkey.h).

#include "asn1/node_tree.h"
#include "base/lock.h"
#include "base/object_model.h"
#include "dispatch/res_query.h"
#include "z_data.h"
#include "z_pkey.h"

#include <cstdint>

// Resource type 1600 subtypes (key-type operations) and the class bit of the encoders,
// decoders and comparers.
enum : std::int32_t {
    ZI_RES_PKEY = 1600,
    ZI_PKEY_OP_CONTEXT = 1,
    ZI_PKEY_OP_NEW = 2,
    ZI_PKEY_OP_ENCODE_PUBLIC = 3,
    ZI_PKEY_OP_ENCODE = 4,
    ZI_PKEY_OP_DECODE = 5,
    ZI_PKEY_OP_DECODE_PRIVATE = 6,
    ZI_PKEY_OP_COMPARE = 10,
    ZI_PKEY_OP_SEARCH = 11,
    ZI_RES_SKEY = 800,
    ZI_RES_KEY_SEARCH_SOURCE = 5000,
    ZI_RES_KEY_SEARCH_SOURCE_SUBTYPE = 100,
};
inline constexpr std::uint32_t ZI_PKEY_CLASS_CODEC = 0x10000;

inline constexpr std::int32_t ZI_PKEY_CTX_DATA_BORROWED = 0x1;

// ---- records ------------------------------------------------------------------------------

struct Z_PKEY_CTX_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_PKEY_CTX** out);
    int (*free)(Z_PKEY_CTX* ctx);
    int (*getInfo)(Z_PKEY_CTX* ctx, std::int32_t id, void* out);
    int (*setInfo)(Z_PKEY_CTX* ctx, std::int32_t id, void* value);
    int (*control)(Z_PKEY_CTX* ctx, std::int32_t command, void* argument);
};
ZI_SLOT_AT(Z_PKEY_CTX_METHOD, create, 1);
ZI_SLOT_AT(Z_PKEY_CTX_METHOD, control, 5);

struct Z_PKEY_CTX {
    const Z_PKEY_CTX_METHOD* method;
    Z_LIB_CTX* libCtx;  // the library context's shared view, one reference
    Z_MEM* mem;
    std::int32_t references;  // under lock 9
    Z_LOCKSET* locks;
    Z_CR_CTX* crCtx;  // made on first request
    std::int32_t flags;
    void* data;    // attached data; owned unless flag bit 0
    void* object;  // attached reference-counted object
    std::int32_t pairCount;
    Z_RES_FILTER_PAIR* pairs;
    void* observerArgument;
};

// The table of a key object (from its key-type module).
struct Z_PKEY_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_PKEY_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, std::int32_t type, Z_PKEY** out);
    int (*free)(Z_PKEY* key);
    int (*getInfo)(Z_PKEY* key, std::int32_t id, void* out);
    int (*setInfo)(Z_PKEY* key, std::int32_t id, void* value);
    int (*control)(Z_PKEY* key, std::int32_t command, void* argument);
    int (*copy)(Z_PKEY* source, Z_PKEY* target, std::int32_t flags);
    // Calls back (user data, item id, {length, bytes}) for each item; a non-zero answer stops.
    int (*iterate)(Z_PKEY* key, int (*callback)(void* user, std::int32_t id, const Z_DATA* value), void* user) = nullptr;
    int (*compare)(Z_PKEY* a, Z_PKEY* b) = nullptr;
    int (*comparePublic)(Z_PKEY* a, Z_PKEY* b) = nullptr;
};
ZI_SLOT_AT(Z_PKEY_METHOD, copy, 6);
ZI_SLOT_AT(Z_PKEY_METHOD, comparePublic, 9);

// A key object: its record belongs to its key-type module and begins with its table.
struct Z_PKEY {
    const Z_PKEY_METHOD* method;
};

// Data of a key-type operation item (1600/3-6, 10): the function in the second word.
using ZI_PKEY_ENCODE_FN = int (*)(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
using ZI_PKEY_DECODE_FN = int (*)(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                  std::uint32_t* consumed, Z_PKEY* key);
using ZI_PKEY_DECODE_PRIVATE_FN = int (*)(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length,
                                          const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key);
using ZI_PKEY_COMPARE_FN = int (*)(Z_PKEY* a, Z_PKEY* b, std::int32_t* result);
struct ZI_PKEY_MODULE {
    const void* first;
    ZI_SLOT function;
};

// Control 10003 of a key context.
struct ZI_PKEY_NEW_REQUEST {
    std::int32_t type;
    Z_MEM* mem;
    Z_PKEY** out;
};

struct Z_SKEY_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, std::uint32_t flags, const Z_DATA* bytes,
                  Z_SKEY** out);
    int (*free)(Z_SKEY* key);
    int (*getInfo)(Z_SKEY* key, std::int32_t id, void* out);
    int (*setInfo)(Z_SKEY* key, std::int32_t id, void* value);
    int (*duplicate)(Z_SKEY* key, Z_MEM* mem, Z_SKEY** out);
};
ZI_SLOT_AT(Z_SKEY_METHOD, duplicate, 5);

struct Z_SKEY {
    const Z_SKEY_METHOD* method;
    std::uint32_t flags;
    Z_MEM* mem;
    std::uint32_t length;
    std::uint8_t* bytes;  // owned, wiped before it is freed
    Z_LIB_CTX* libCtx;    // shared view, one reference
    Z_NODE_TREE* items;   // byte strings (tag 256) in class 1, by id
    const Z_RES_FILTER* filter;
    const void* filterArgument;
    void* companion;  // reference-counted object
};

// ---- helpers ------------------------------------------------------------------------------

// Set info through slot 4 (null key → Z_ERR_NULL_ARG).
[[nodiscard]] int zi_skey_set_info(Z_SKEY* key, std::int32_t id, void* value);
// The length of the key bytes, or of a key that holds none, the integer of item 20015.
[[nodiscard]] int zi_skey_get_length(Z_SKEY* key, std::uint32_t* out);

// The module data of operation `operation` for the key type (type bit | class bits).
[[nodiscard]] int zi_pkey_find_type_method(Z_PKEY_CTX* ctx, std::int32_t operation, std::int32_t keyType, std::uint32_t classBits,
                             const ZI_PKEY_MODULE** out);

// ---- key search (1600/11) -----------------------------------------------------------------

struct ZI_PKEY_SEARCH;
struct ZI_PKEY_SEARCH_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_PKEY_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, ZI_PKEY_SEARCH** out);
    int (*free)(ZI_PKEY_SEARCH* search);
    int (*control)(ZI_PKEY_SEARCH* search, std::int32_t command, void* argument);
};
struct ZI_PKEY_SEARCH {
    const ZI_PKEY_SEARCH_METHOD* method;
    Z_PKEY_CTX* ctx;
    Z_MEM* mem;
    Z_PKEY* key;
    std::int32_t pairCount;
    Z_RES_FILTER_PAIR* pairs;
    Z_RES_CANDIDATES* candidates;
    std::int32_t position;
    void* current;
};
static_assert(sizeof(ZI_PKEY_SEARCH) == 72, "the key search object is nine words");

enum : std::int32_t {
    ZI_PKEY_SEARCH_START = 10001,
    ZI_PKEY_SEARCH_NEXT = 10002,
    ZI_PKEY_SEARCH_ADD_PAIR = 10003,
};

// Makes a search object through the 1600/11 module of the key context.
[[nodiscard]] int zi_pkey_search_new(Z_PKEY_CTX* ctx, Z_MEM* mem, ZI_PKEY_SEARCH** out);
int zi_pkey_search_free(ZI_PKEY_SEARCH* search);
