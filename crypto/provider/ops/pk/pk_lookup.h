#pragma once

// Lookups of the provider's own items through a crypto context: the method record behind
// an algorithm id, for operation objects that run one algorithm inside another (the key
// wrap's block cipher, the digests of OAEP, KDF and parameter generation).

#include "dispatch/cr_impl.h"

// Bit of the provider's items that these lookups ask for.
inline constexpr std::uint32_t ZI_PROV_LOOKUP_SET = 0x80000000;

// Finds (601, algorithm, 0x80000000) and asks its item request 2001 (a cipher's method).
// Null context or out: 10017; an item without a get-data function: 10011.
[[nodiscard]] int zi_cr_ctx_item_data(Z_CR_CTX* ctx, std::int32_t algorithm, const void* out);
// The same with request 2002: for a digest algorithm, its digest method record.
[[nodiscard]] int zi_cr_random_new_by_id(Z_CR_CTX* ctx, std::int32_t algorithm, const void* out);
