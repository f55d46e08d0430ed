#pragma once

// The PKCS #12 store (resource type 4800, subtype 1): a store context owns a certificate
// context, two key contexts and one codec module object; each store object wraps one PKCS #12
// object, the file's bytes as loaded or last encoded, and the view of the last entry asked
// for. Settings travel as numbered info ids; every call into the codec goes through the
// dispatch layer below, which records a missing codec operation on the thread's error queue.

#include "p12_codec.h"

#include <cstdint>

inline constexpr std::int32_t ZI_RES_PKCS12_STORE = 4800;
inline constexpr std::int32_t ZI_PKCS12_STORE_MODULE = 1;

struct Z_P12_STORE_CTX;
struct Z_P12_STORE;

// The store module's table: {version 1, kind 0} and 14 operations.
struct ZI_P12_STORE_METHOD {
    Z_METHOD_HEADER header;
    int (*newContext)(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_P12_STORE_CTX** out);
    int (*freeContext)(Z_P12_STORE_CTX* ctx);
    int (*contextGetInfo)(Z_P12_STORE_CTX* ctx, std::int32_t id, void* out);
    int (*contextSetInfo)(Z_P12_STORE_CTX* ctx, std::int32_t id, void* value);
    int (*newStore)(Z_P12_STORE_CTX* ctx, Z_MEM* mem, Z_P12_STORE** out);
    int (*freeStore)(Z_P12_STORE* store);
    int (*loadBytes)(Z_P12_STORE_CTX* ctx, Z_MEM* mem, std::uint32_t length, const std::uint8_t* bytes,
                     std::uint32_t* lengthOut, Z_P12_STORE** store);
    int (*copyBytesOut)(Z_P12_STORE* store, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
    int (*getInfo)(Z_P12_STORE* store, std::int32_t id, void* out);
    int (*setInfo)(Z_P12_STORE* store, std::int32_t id, void* value);
    int (*decode)(Z_P12_STORE* store, std::uint32_t flags);
    int (*encode)(Z_P12_STORE* store, std::uint32_t flags);
    int (*addEntry)(Z_P12_STORE* store, const Z_P12_ENTRY* entry);
    int (*getEntry)(Z_P12_STORE* store, std::int32_t index, Z_P12_ENTRY** view);
};

struct Z_P12_STORE_CTX {
    const ZI_P12_STORE_METHOD* method;
    Z_LIB_CTX* lib;
    Z_CERT_CTX* certs;
    Z_PKEY_CTX* keys;
    Z_PKEY_CTX* keys2;  // keys handed to the store are duplicated here
    Z_P12_CODEC* codec;
    Z_MEM* mem;
};

// The entry view and what it owns: a duplicated key, copies of a secret's type and value.
struct ZiP12View {
    Z_P12_ENTRY record{};
    ZiP12Bytes secretType;
    ZiP12Bytes secretValue;
    ~ZiP12View();
};

struct Z_P12_STORE {
    Z_P12_STORE_CTX* ctx;
    Z_P12_OBJ* p12;
    bool hasBytes = false;
    ZiP12Bytes bytes;  // the file as loaded or last encoded
    ZiP12View* view = nullptr;
    Z_MEM* mem;
};

// Context info ids.
enum : std::int32_t {
    ZI_P12_STORE_CTX_LIB = 1,
    ZI_P12_STORE_CTX_CERTS = 2,
    ZI_P12_STORE_CTX_KEYS = 3,
    ZI_P12_STORE_CTX_MEM = 4,
};

// Store info ids.
enum : std::int32_t {
    ZI_P12_STORE_INFO_CTX = 1,
    ZI_P12_STORE_INFO_COUNT = 2,
    ZI_P12_STORE_INFO_GENERAL = 3,
    ZI_P12_STORE_INFO_INTEGRITY = 4,
    ZI_P12_STORE_INFO_PRIVACY = 5,
    ZI_P12_STORE_INFO_KEY = 6,
    ZI_P12_STORE_INFO_ITERATIONS = 7,
    ZI_P12_STORE_INFO_SCHEME = 8,
    ZI_P12_STORE_INFO_STATUS = 9,
    ZI_P12_STORE_INFO_STATUS_ALT = 10,
    ZI_P12_STORE_INFO_MEM = 11,
    ZI_P12_STORE_INFO_FLAGS = 12,
    ZI_P12_STORE_INFO_MAC_DIGEST = 13,
    ZI_P12_STORE_INFO_BYTES = 201,
};

// Store flags of decode and encode.
inline constexpr std::uint32_t ZI_P12_STORE_PKCS5_RAW = 0x01;
inline constexpr std::uint32_t ZI_P12_STORE_MAC_OR_SHROUD = 0x02;  // decode: skip the MAC; encode: shroud keys
inline constexpr std::uint32_t ZI_P12_STORE_OPEN_KEYS = 0x04;      // decode: decrypt shrouded keys
inline constexpr std::uint32_t ZI_P12_STORE_NO_MERGE = 0x08;

const ZI_P12_STORE_METHOD* zi_p12_store_method();
const Z_RES_ITEM* zi_p12_store_item();

// The dispatch layer (source "z_p12stor"): 10017 for a null object or output, 10015 with an
// error record (library 43, the function id, reason 14) when the operation is missing.
[[nodiscard]] int zi_p12stor_new_obj(Z_P12_CODEC* module, Z_MEM* mem, Z_P12_OBJ** out);
int zi_p12stor_free_obj(Z_P12_OBJ* object);
[[nodiscard]] int zi_p12stor_get_info(Z_P12_OBJ* object, std::int32_t id, void* out);
[[nodiscard]] int zi_p12stor_set_info(Z_P12_OBJ* object, std::int32_t id, void* value);
[[nodiscard]] int zi_p12stor_add_entry(Z_P12_OBJ* object, const Z_P12_ENTRY* entry);
[[nodiscard]] int zi_p12stor_get_entry(Z_P12_OBJ* object, std::int32_t index, Z_P12_ENTRY** out);
[[nodiscard]] int zi_p12stor_decode(Z_P12_OBJ* object, std::int32_t reference, std::uint32_t options,
                                    std::uint32_t length, const std::uint8_t* bytes, std::uint32_t* consumed);
[[nodiscard]] int zi_p12stor_encode(Z_P12_OBJ* object, std::uint32_t size, std::uint8_t* buffer,
                                    std::uint32_t* length);
