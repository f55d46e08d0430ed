#pragma once

// Key objects. A key context (resource 1600/1) makes, encodes, decodes, copies and compares
// key objects by dispatching to the key-type modules of resource type 1600 (subtype = the
// operation, selection mask = the key type's bit | the operation's class bit). A secret key
// (resource 800/1) holds raw key bytes for symmetric algorithms and MACs.

#include "asn1/node_tree.h"
#include "base/lock.h"
#include "base/object.h"
#include "lookup/res_filter.h"
#include "z_data.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_CR_CTX;
struct Z_PKEY;
struct Z_PKEY_CTX;
struct Z_SKEY;

// Key types with a selection bit.
enum : std::int32_t {
    Z_PKEY_ANY = -1,
    Z_PKEY_RSA = 6,
    Z_PKEY_DH = 28,
    Z_PKEY_DSA = 116,
    Z_PKEY_EC = 178,
    Z_PKEY_DSA_PARAMS = 1001,
    Z_PKEY_EC_PARAMS = 1002,
};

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

// Private-key decoding kept a partly filled key (it is handed back with this code).
inline constexpr std::int32_t Z_ERR_PARTIAL_KEY = 10028;

// Key-context info ids and controls.
enum : std::int32_t {
    Z_PKEY_CTX_INFO_LIB_CTX = 1,
    Z_PKEY_CTX_INFO_METHOD = 2,
    Z_PKEY_CTX_INFO_CR_CTX = 3,
    Z_PKEY_CTX_INFO_FLAGS = 4,
    Z_PKEY_CTX_INFO_DATA = 5,
    Z_PKEY_CTX_INFO_MEM = 6,
    Z_PKEY_CTX_INFO_OBJECT = 7,
    Z_PKEY_CTX_INFO_LOCKS = 10001,
    Z_PKEY_CTX_CTRL_REFERENCE = 10001,
    Z_PKEY_CTX_CTRL_FIND = 10002,
    Z_PKEY_CTX_CTRL_NEW_KEY = 10003,
    Z_PKEY_CTX_CTRL_ADD_PAIR = 10004,
};
inline constexpr std::int32_t ZI_PKEY_CTX_DATA_BORROWED = 0x1;

// Info ids every key object answers.
enum : std::int32_t {
    Z_PKEY_INFO_CTX = 2001,
    Z_PKEY_INFO_TYPE = 2006,
    Z_PKEY_INFO_BITS = 2007,
    Z_PKEY_INFO_MEM = 2034,
    Z_PKEY_INFO_FILTER = 2042,
    Z_PKEY_INFO_FILTER_ARGUMENT = 2043,
    Z_PKEY_CTRL_REFERENCE = 10001,
};

// Secret-key info ids.
enum : std::int32_t {
    Z_SKEY_INFO_BYTES = 20014,
    Z_SKEY_INFO_LENGTH = 20015,
    Z_SKEY_INFO_MEM = 20016,
    Z_SKEY_INFO_LIB_CTX = 20017,
    Z_SKEY_INFO_FILTER = 20021,
    Z_SKEY_INFO_FILTER_ARGUMENT = 20022,
    Z_SKEY_INFO_ITEMS = 30001,
    Z_SKEY_INFO_COMPANION = 30002,
    Z_SKEY_SET_REMOVE = 18688,
};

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
};
ZI_SLOT_AT(Z_PKEY_METHOD, copy, 6);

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

// ---- key contexts -------------------------------------------------------------------------

int Z_PKEY_CTX_new(Z_LIB_CTX* lib, std::int32_t flags, std::int32_t keyType, Z_PKEY_CTX** out);
int Z_PKEY_CTX_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, Z_PKEY_CTX** out);
int Z_PKEY_CTX_free(Z_PKEY_CTX* ctx);
int Z_PKEY_CTX_reference(Z_PKEY_CTX* ctx);
int Z_PKEY_CTX_get_mem(Z_PKEY_CTX* ctx, Z_MEM** out);

// ---- key objects --------------------------------------------------------------------------

int Z_PKEY_new(Z_PKEY_CTX* ctx, std::int32_t keyType, Z_PKEY** out);
int Z_PKEY_new_mem(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t keyType, Z_PKEY** out);
int Z_PKEY_from_binary(Z_PKEY_CTX* ctx, std::int32_t flags, std::int32_t keyType, std::uint32_t length,
                       const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key);
int Z_PKEY_from_binary_mem(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t flags, std::int32_t keyType,
                           std::uint32_t length, const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key);
int Z_PKEY_from_private_binary(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t flags, std::int32_t keyType,
                               std::uint32_t length, const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key);
int Z_PKEY_to_binary(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
int Z_PKEY_to_public_binary(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
int Z_PKEY_cmp(Z_PKEY* a, Z_PKEY* b, std::int32_t* result);
int Z_PKEY_copy(Z_PKEY* key, Z_PKEY* target, std::int32_t flags);
int Z_PKEY_dup(Z_PKEY* key, Z_MEM* mem, std::int32_t flags, Z_PKEY** out);
int Z_PKEY_get_info(Z_PKEY* key, std::int32_t id, void* out);
int Z_PKEY_set_info(Z_PKEY* key, std::int32_t id, void* value);
int Z_PKEY_free(Z_PKEY* key);
int Z_PKEY_reference(Z_PKEY* key);
std::int32_t Z_PKEY_get_type(Z_PKEY* key);      // -1 when it cannot be read
std::int32_t Z_PKEY_get_num_bits(Z_PKEY* key);  // 0 when it cannot be read
Z_PKEY_CTX* Z_PKEY_get_ctx(Z_PKEY* key);        // null when it cannot be read

// The module data of operation `operation` for the key type (type bit | class bits).
int zi_pkey_find_type_method(Z_PKEY_CTX* ctx, std::int32_t operation, std::int32_t keyType, std::uint32_t classBits,
                             const ZI_PKEY_MODULE** out);

// ---- secret keys --------------------------------------------------------------------------

int Z_SKEY_new(Z_LIB_CTX* lib, std::uint32_t flags, const Z_DATA* bytes, Z_SKEY** out);
int Z_SKEY_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, std::uint32_t flags, const Z_DATA* bytes, Z_SKEY** out);
int Z_SKEY_free(Z_SKEY* key);
int Z_SKEY_get_info(Z_SKEY* key, std::int32_t id, void* out);
int Z_SKEY_dup(Z_SKEY* key, Z_SKEY** out);
int Z_SKEY_dup_mem(Z_SKEY* key, Z_MEM* mem, Z_SKEY** out);
// Set info through slot 4 (null key → 10017).
int zi_skey_set_info(Z_SKEY* key, std::int32_t id, void* value);
// The length of the key bytes, or of a key that holds none, the integer of item 20015.
int zi_skey_get_length(Z_SKEY* key, std::uint32_t* out);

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
int zi_pkey_search_new(Z_PKEY_CTX* ctx, Z_MEM* mem, ZI_PKEY_SEARCH** out);
int zi_pkey_search_free(ZI_PKEY_SEARCH* search);
