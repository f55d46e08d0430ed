#pragma once

// Digest contexts: every digest and keyed MAC (HMAC, CBC-MAC) of the kernel runs through a
// Z_DIGEST_CTX bound to a constant method record. A record joins a framing table (block
// buffering, padding, length encoding) to a core table (chaining state and compression).
// All functions return ZI_ST_OK or a kernel status (ZiStatus, base/status.h).

#include "base/status.h"
#include "ZEL/Scoped.h"
#include <cstdint>

struct Z_MEM;
struct Z_DIGEST_CTX;
struct Z_DIGEST_METHOD;

struct Z_DIGEST_FRAMING {
    // flags bit 0 set: the core keeps its chaining values (a state is being imported).
    ZiStatus (*init)(Z_DIGEST_CTX* ctx, std::uint32_t flags);
    ZiStatus (*update)(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length);
    ZiStatus (*final)(Z_DIGEST_CTX* ctx, std::uint8_t* out);  // re-initialises afterwards
    ZiStatus (*cleanup)(Z_DIGEST_CTX* ctx);                     // optional
    const std::uint32_t* descriptor;                       // state layout (kernel/state_fields.h)
    std::uint32_t stateSize;
    // Optional: ZI_ST_BAD_DATA when a restored framing state holds a number that would index past
    // its buffer (the bytes held in the partial block); run by the state import.
    ZiStatus (*checkImported)(const Z_DIGEST_CTX* ctx) = nullptr;
};

struct Z_DIGEST_CORE {
    ZiStatus (*init)(void* core, std::uint32_t flags);
    ZiStatus (*compress)(void* core, const std::uint8_t* data, std::uint32_t length);  // whole blocks
    ZiStatus (*output)(void* core, std::uint8_t* out);
    ZiStatus (*cleanup)(void* core);                                                   // optional
    ZiStatus (*digest)(void* core, const std::uint8_t* data, std::uint32_t length,
                       std::uint8_t* out);  // optional single-call digest
    std::uint32_t stateSize;
    const std::uint32_t* descriptor;
};

// Answers method and context queries before the generic ones; ZI_ST_NOT_PROVIDED means "not mine".
using Z_DIGEST_CONTROL = ZiStatus (*)(const Z_DIGEST_METHOD* method, Z_DIGEST_CTX* ctx, std::int32_t id,
                                 std::int32_t* value, void** pointer);

struct Z_DIGEST_METHOD {
    const char* name;
    std::uint32_t oidLength;
    const std::uint8_t* oid;   // complete DER encoding, tag and length included
    std::uint8_t digestLength;
    std::uint8_t keyLengthHint;
    std::uint16_t blockLength;
    const Z_DIGEST_FRAMING* framing;
    const Z_DIGEST_CORE* core;  // null for the MAC records
    Z_DIGEST_CONTROL control;   // optional
    std::uint32_t family;       // query 2: 1 MD family and MACs, 2 SHA family and null digest
    std::uint32_t flags;
};

// Method flags.
inline constexpr std::uint32_t ZI_DIGEST_EXPORTABLE = 0x1;
inline constexpr std::uint32_t ZI_DIGEST_RAW_COPY = 0x2;         // HMAC may copy the raw state
inline constexpr std::uint32_t ZI_DIGEST_DUP_INNER_ALG = 0x1000;
inline constexpr std::uint32_t ZI_DIGEST_DUP_INNER_CIPHER = 0x600;  // 0x200 or 0x400
inline constexpr std::uint32_t ZI_DIGEST_MAC = 0x2000;
inline constexpr std::uint32_t ZI_DIGEST_POST_HOOK = 0x8000;

struct Z_DIGEST_CTX {
    Z_MEM* mem;
    const Z_DIGEST_METHOD* method;
    void* framing;  // framing state, inside the context's block
    void* core;     // core state, inside the block; null without a core table
    std::int32_t blockSize;
    std::uint32_t flags;  // context flags below
};

// Context flags.
inline constexpr std::uint32_t ZI_DIGEST_CTX_OWNED = 0x1;
inline constexpr std::uint32_t ZI_DIGEST_CTX_CORE_ALLOCATED = 0x10000;
inline constexpr std::uint32_t ZI_DIGEST_CTX_FRAMING_ALLOCATED = 0x20000;

// Query ids answered generically (the method's control is asked first).
enum : std::int32_t {
    ZI_DIGEST_INFO_CTX_SIZE = 1,
    ZI_DIGEST_INFO_FAMILY = 2,
    ZI_DIGEST_INFO_OID = 3,
    ZI_DIGEST_INFO_BLOCK_LENGTH = 4,
    ZI_DIGEST_INFO_DIGEST_LENGTH = 5,
    ZI_DIGEST_INFO_NAME = 9,
    ZI_DIGEST_INFO_SET_KEY = 12,
    ZI_DIGEST_INFO_USABLE = 18,
    ZI_DIGEST_INFO_IMPORTED = 19,
};

ZiStatus zi_digest_ctx_new(Z_DIGEST_CTX** ctx, const Z_DIGEST_METHOD* method, Z_MEM* mem);
ZiStatus zi_digest_ctx_construct(Z_DIGEST_CTX** holder, const Z_DIGEST_METHOD* method, void* block,
                                 std::int32_t* blockSize, Z_MEM* mem);
ZiStatus zi_digest_ctx_free(Z_DIGEST_CTX* ctx);
ZEL_DELETER(Z_DIGEST_CTX, zi_digest_ctx_free);
ZiStatus zi_digest_init(Z_DIGEST_CTX* ctx);
ZiStatus zi_digest_update(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length);
ZiStatus zi_digest_final(Z_DIGEST_CTX* ctx, std::uint8_t* out);
ZiStatus zi_digest_oneshot(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length,
                           std::uint8_t* out);
ZiStatus zi_digest_method_info(const Z_DIGEST_METHOD* method, Z_DIGEST_CTX* ctx, std::int32_t id,
                               std::int32_t* value, void** pointer);
ZiStatus zi_digest_ctx_ctrl(Z_DIGEST_CTX* ctx, std::int32_t id, std::int32_t* value, void** pointer);
ZiStatus zi_digest_ctx_set_key(Z_DIGEST_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength);
ZiStatus zi_digest_ctx_dup(Z_DIGEST_CTX** copy, Z_DIGEST_CTX* source);
ZiStatus zi_digest_ctx_export_state(Z_DIGEST_CTX* ctx, std::uint8_t* out, std::uint32_t* length,
                                    std::uint32_t capacity);
ZiStatus zi_digest_ctx_import_state(Z_DIGEST_CTX* ctx, const std::uint8_t* in, std::uint32_t* consumed,
                                    std::uint32_t length);
std::uint32_t zi_digest_ctx_method_flags(const Z_DIGEST_CTX* ctx);

// Processor-dependent choices of the x64 SHA records.
const Z_DIGEST_METHOD* zi_digest_sha1_cpu_method();
const Z_DIGEST_METHOD* zi_digest_sha224_cpu_method();
const Z_DIGEST_METHOD* zi_digest_sha256_cpu_method();

// The context's method asked with the context itself (zi_digest_method_info).
ZiStatus zi_digest_ctx_method_info(Z_DIGEST_CTX* ctx, std::int32_t id, std::int32_t* value, void** pointer);
