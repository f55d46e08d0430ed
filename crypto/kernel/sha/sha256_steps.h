#pragma once

// The pieces both SHA-256 compressions are made of: the message schedule four words at a
// time in vector lanes, and one round with its working variables passed by position.

#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/digest_vectors.h"

namespace zi_sha256_steps {

using zi_digest_vectors::u32x4;

inline u32x4 small_sigma0(u32x4 x) { return (x >> 7 ^ x >> 18 ^ x >> 3) ^ (x << 25 ^ x << 14); }
inline u32x4 small_sigma1(u32x4 x) { return (x >> 17 ^ x >> 19 ^ x >> 10) ^ (x << 15 ^ x << 13); }

// W[t..t+3] from the four groups before. W[t+2] and W[t+3] need W[t] and W[t+1] of the same
// group, so the sigma1 term goes in two halves; the zero lanes add sigma1(0) = 0.
inline u32x4 schedule(u32x4 w16, u32x4 w12, u32x4 w8, u32x4 w4) {
    const u32x4 zero = {0, 0, 0, 0};
    u32x4 s = w16 + ZI_SHUFFLE(w8, w4, 1, 2, 3, 4) + small_sigma0(ZI_SHUFFLE(w16, w12, 1, 2, 3, 4));
    s += small_sigma1(ZI_SHUFFLE(w4, zero, 2, 3, 4, 5));
    s += small_sigma1(ZI_SHUFFLE(zero, s, 0, 1, 4, 5));
    return s;
}

}  // namespace zi_sha256_steps

#define S256_BSIG0(x) (zi_digest_bytes::rotr32(x, 2) ^ zi_digest_bytes::rotr32(x, 13) ^ zi_digest_bytes::rotr32(x, 22))
#define S256_BSIG1(x) (zi_digest_bytes::rotr32(x, 6) ^ zi_digest_bytes::rotr32(x, 11) ^ zi_digest_bytes::rotr32(x, 25))

// One round with the roles passed by position, reading its word (constant added) from
// wk[t]: h becomes the new a, d the new e. Majority is b ^ ((a ^ b) & (b ^ c)), and a ^ b of
// one round is b ^ c of the next (the caller keeps ab and bc).
#define S256_ROUND(a, b, c, d, e, f, g, h, t)                 \
    do {                                                      \
        h += wk[t] + (g ^ (e & (f ^ g)));                     \
        h += S256_BSIG1(e);                                   \
        d += h;                                               \
        ab = a ^ b;                                           \
        h += S256_BSIG0(a) + (b ^ (ab & bc));                 \
        bc = ab;                                              \
    } while (0)

// Rounds t..t+3; the roles repeat every eight rounds.
#define S256_ROUNDS4_0(t)                              \
    S256_ROUND(a, b, c, d, e, f, g, h, t);             \
    S256_ROUND(h, a, b, c, d, e, f, g, (t) + 1);       \
    S256_ROUND(g, h, a, b, c, d, e, f, (t) + 2);       \
    S256_ROUND(f, g, h, a, b, c, d, e, (t) + 3)
#define S256_ROUNDS4_4(t)                              \
    S256_ROUND(e, f, g, h, a, b, c, d, t);             \
    S256_ROUND(d, e, f, g, h, a, b, c, (t) + 1);       \
    S256_ROUND(c, d, e, f, g, h, a, b, (t) + 2);       \
    S256_ROUND(b, c, d, e, f, g, h, a, (t) + 3)
