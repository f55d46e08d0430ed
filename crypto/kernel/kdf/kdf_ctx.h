#pragma once

// Derivation-function contexts: a record bound to a derivation method that turns two inputs
// (the shared information and the secret) into any number of output items. The methods are
// the SP 800-90 Hash_df ("Hash DF") and the ANSI X9.63 key-derivation function ("X9.63 KDF").
// Every call returns ZI_ST_OK or a kernel status (ZiStatus, base/status.h).

#include "base/status.h"
#include "ZEL/Scoped.h"
#include <cstdint>

struct Z_MEM;
struct Z_KDF_CTX;
struct Z_DIGEST_METHOD;

// One output item: its bytes, and its length in bytes (in bits under ZI_KDF_LENGTH_IN_BITS).
struct ZI_KDF_ITEM {
    std::uint8_t* data;
    std::uint32_t length;
};

struct Z_KDF_METHOD {
    const char* name;
    std::uint32_t stateSize;
    ZiStatus (*setup)(Z_KDF_CTX* ctx, std::uint32_t derivationFlags);
    ZiStatus (*derive)(Z_KDF_CTX* ctx, ZI_KDF_ITEM* items, std::uint32_t count);
    ZiStatus (*setInfo)(Z_KDF_CTX* ctx, std::int32_t id, std::int32_t argument, void* value);
    void (*cleanup)(Z_KDF_CTX* ctx);
};

struct Z_KDF_CTX {
    Z_MEM* mem;
    const Z_KDF_METHOD* method;
    std::uint32_t size;  // record and state
    void* state;         // directly behind the record
    std::uint8_t* information;  // first input: the shared information
    std::uint32_t informationLength;
    std::uint8_t* secret;       // second input
    std::uint32_t secretLength;
    std::uint32_t flags;              // bit 0: owned
    std::uint32_t derivationFlags;    // ZI_KDF_LENGTH_IN_BITS
};
static_assert(sizeof(Z_KDF_CTX) == 72, "the derivation context record is 72 bytes");

inline constexpr std::uint32_t ZI_KDF_LENGTH_IN_BITS = 0x8;

// set_info id 1: the digest method, given through the pointer.
inline constexpr std::int32_t ZI_KDF_SET_DIGEST = 1;

const Z_KDF_METHOD* zi_kdf_hash_df_method();
const Z_KDF_METHOD* zi_kdf_x963_method();

// Creates a context, or re-binds the one in the slot in place when its block is large enough
// (the old method's state is cleaned up and wiped first). A null memory object means the one
// of the context in the slot; with neither, ZI_ST_NO_ALLOCATOR.
ZiStatus zi_kdf_ctx_new(Z_KDF_CTX** slot, const Z_KDF_METHOD* method, Z_MEM* mem);
ZiStatus zi_kdf_ctx_free(Z_KDF_CTX* ctx);
ZEL_DELETER(Z_KDF_CTX, zi_kdf_ctx_free);
// Copies each input whose pointer is not null (a null pointer keeps that input as it was),
// stores the derivation flags and runs the method's setup.
ZiStatus zi_kdf_ctx_set_inputs(Z_KDF_CTX* ctx, const std::uint8_t* secret, std::uint32_t secretLength,
                               const std::uint8_t* information, std::uint32_t informationLength,
                               std::uint32_t derivationFlags);
ZiStatus zi_kdf_ctx_derive(Z_KDF_CTX* ctx, ZI_KDF_ITEM* items, std::uint32_t count);
ZiStatus zi_kdf_ctx_set_info(Z_KDF_CTX* ctx, std::int32_t id, std::int32_t argument, void* value);
