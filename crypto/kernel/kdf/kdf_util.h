#pragma once

// What the derivation methods share: the state behind the record, a digest context made from
// a digest method, and the byte count of an output item.

#include "base/status.h"
#include "kernel/kdf/kdf_ctx.h"

#include <cstdint>

struct Z_DIGEST_CTX;

template <typename State>
State* zi_kdf_state(Z_KDF_CTX* ctx) {
    return static_cast<State*>(ctx->state);
}

// (Re)creates *digestCtx for the method and reports its output length (at most 64 bytes).
ZiStatus zi_kdf_make_digest(Z_KDF_CTX* ctx, const Z_DIGEST_METHOD* method, Z_DIGEST_CTX** digestCtx,
                            std::uint32_t* length);

// Bytes of an item: its length, or its bits rounded up under ZI_KDF_LENGTH_IN_BITS.
inline std::uint32_t zi_kdf_item_bytes(const Z_KDF_CTX* ctx, const ZI_KDF_ITEM& item) {
    if (ctx->derivationFlags & ZI_KDF_LENGTH_IN_BITS) return static_cast<std::uint32_t>((item.length + 7ull) / 8);
    return item.length;
}

// Bits of an item (64-bit: a byte length of 2^32 - 1 is more bits than 32 bits hold).
inline std::uint64_t zi_kdf_item_bits(const Z_KDF_CTX* ctx, const ZI_KDF_ITEM& item) {
    if (ctx->derivationFlags & ZI_KDF_LENGTH_IN_BITS) return item.length;
    return static_cast<std::uint64_t>(item.length) * 8;
}
