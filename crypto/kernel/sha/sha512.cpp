// SHA-384 and SHA-512 (FIPS 180): the portable compression runs the rounds two per step and
// computes the schedule alongside them, two words at a time in vector lanes, with the round
// constants (read through the table pointer of the core state) added.

#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/digest_vectors.h"
#include "kernel/sha/sha_compile_variants.h"
#include "kernel/sha/sha_cores.h"
#include "kernel/state_fields.h"

#include <cstddef>

using namespace zi_digest_bytes;
using namespace zi_digest_vectors;

// The chaining words only: the table pointer is set again by init.
const std::uint32_t zi_sha512_core_descriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 8, 8, offsetof(ZI_SHA512_STATE, h), 8),
    0,
};

namespace {

const std::uint64_t kSha512RoundConstants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

inline std::uint64_t big_sigma0(std::uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline std::uint64_t big_sigma1(std::uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }

// The compiler regroups sums and xors as it likes and does not keep the slowest term of a
// chain for last; an empty statement that claims to change a value fixes the order in which
// the terms join.
#define SHA512_KEEP(x) __asm__("" : "+r"(x))
#define SHA512_KEEP_LANES(x) __asm__("" : "+x"(x))

inline u64x2 small_sigma0(u64x2 x) { return (x >> 1 ^ x << 63) ^ (x >> 8 ^ x << 56) ^ x >> 7; }

// The word pair t-2, t-1 is the chain from pair to pair: its terms join as a balanced tree.
inline u64x2 small_sigma1(u64x2 x) {
    u64x2 r19 = x >> 19 ^ x << 45, r61 = x >> 61 ^ x << 3;
    SHA512_KEEP_LANES(r19);
    SHA512_KEEP_LANES(r61);
    u64x2 s = r19 ^ r61;
    SHA512_KEEP_LANES(s);
    return s ^ x >> 6;
}

// The words t, t+1 of the schedule in the lanes of `wa`, which held t-16, t-15; wb holds
// t-14, t-13, we and wf t-8 to t-5, wh t-2, t-1. The sixteen words before t stay in eight
// vector registers.
#define SHA512_SCHEDULE(wa, wb, we, wf, wh)                                                      \
    do {                                                                                         \
        wa += small_sigma0(__builtin_shufflevector(wa, wb, 1, 2)) + __builtin_shufflevector(we, wf, 1, 2); \
        SHA512_KEEP_LANES(wa);                                                                   \
        wa += small_sigma1(wh);                                                                  \
    } while (0)

// One round, the working variables passed by position: the new e goes into d and the new a
// into h. The new e is d + h + kw, then Ch, then Sigma1(e), the slowest term; the new a is
// h + kw + Ch + Sigma1(e) + Maj, then Sigma0(a). Majority is b ^ ((a ^ b) & (b ^ c)), whose
// a ^ b is the next round's b ^ c.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, t)                        \
    do {                                                                \
        std::uint64_t t1 = h + w[t];                                    \
        d += t1;                                                        \
        SHA512_KEEP(d);                                                 \
        std::uint64_t ch = g ^ (e & (f ^ g));                           \
        SHA512_KEEP(ch);                                                \
        std::uint64_t s1 = big_sigma1(e);                               \
        SHA512_KEEP(s1);                                                \
        d += ch;                                                        \
        SHA512_KEEP(d);                                                 \
        d += s1;                                                        \
        t1 += ch;                                                       \
        SHA512_KEEP(t1);                                                \
        t1 += s1;                                                       \
        SHA512_KEEP(t1);                                                \
        ab = a ^ b;                                                     \
        std::uint64_t maj = b ^ (ab & bc);                              \
        bc = ab;                                                        \
        SHA512_KEEP(maj);                                               \
        t1 += maj;                                                      \
        SHA512_KEEP(t1);                                                \
        h = t1 + big_sigma0(a);                                         \
    } while (0)

// Two rounds per step: the names move two places, and four steps bring them back.
#define SHA512_STEP(a, b, c, d, e, f, g, h, t) \
    SHA512_ROUND(a, b, c, d, e, f, g, h, t);   \
    SHA512_ROUND(h, a, b, c, d, e, f, g, (t) + 1)

// Rounds t, t+1 read their words (round constants added) from slot s of a ring of sixteen;
// the pair of words sixteen places on is computed before the two rounds run and takes the
// slot after them, so the schedule proceeds alongside the rounds.
#define SHA512_STEP_AHEAD(a, b, c, d, e, f, g, h, s, t, wa, wb, we, wf, wh) \
    SHA512_SCHEDULE(wa, wb, we, wf, wh);                                  \
    SHA512_STEP(a, b, c, d, e, f, g, h, s);                               \
    store64x2(w + (s), wa + load64x2(k + (t) + (s)))

ZI_SHA_BODY ZiStatus compressSmall512(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA512_STATE*>(core);
    const std::uint64_t* k = st->k;
    alignas(16) std::uint64_t w[16];
    for (; length >= 128; length -= 128, data += 128) {
        u64x2 w0 = load_be64x2(data), w1 = load_be64x2(data + 16), w2 = load_be64x2(data + 32),
              w3 = load_be64x2(data + 48), w4 = load_be64x2(data + 64), w5 = load_be64x2(data + 80),
              w6 = load_be64x2(data + 96), w7 = load_be64x2(data + 112);
        store64x2(w, w0 + load64x2(k));
        store64x2(w + 2, w1 + load64x2(k + 2));
        store64x2(w + 4, w2 + load64x2(k + 4));
        store64x2(w + 6, w3 + load64x2(k + 6));
        store64x2(w + 8, w4 + load64x2(k + 8));
        store64x2(w + 10, w5 + load64x2(k + 10));
        store64x2(w + 12, w6 + load64x2(k + 12));
        store64x2(w + 14, w7 + load64x2(k + 14));

        std::uint64_t a = st->h[0], b = st->h[1], c = st->h[2], d = st->h[3];
        std::uint64_t e = st->h[4], f = st->h[5], g = st->h[6], h = st->h[7];
        std::uint64_t ab, bc = b ^ c;
        for (int t = 16; t < 80; t += 16) {
            SHA512_STEP_AHEAD(a, b, c, d, e, f, g, h, 0, t, w0, w1, w4, w5, w7);
            SHA512_STEP_AHEAD(g, h, a, b, c, d, e, f, 2, t, w1, w2, w5, w6, w0);
            SHA512_STEP_AHEAD(e, f, g, h, a, b, c, d, 4, t, w2, w3, w6, w7, w1);
            SHA512_STEP_AHEAD(c, d, e, f, g, h, a, b, 6, t, w3, w4, w7, w0, w2);
            SHA512_STEP_AHEAD(a, b, c, d, e, f, g, h, 8, t, w4, w5, w0, w1, w3);
            SHA512_STEP_AHEAD(g, h, a, b, c, d, e, f, 10, t, w5, w6, w1, w2, w4);
            SHA512_STEP_AHEAD(e, f, g, h, a, b, c, d, 12, t, w6, w7, w2, w3, w5);
            SHA512_STEP_AHEAD(c, d, e, f, g, h, a, b, 14, t, w7, w0, w3, w4, w6);
        }
        for (int s = 0; s < 16; s += 8) {
            SHA512_STEP(a, b, c, d, e, f, g, h, s);
            SHA512_STEP(g, h, a, b, c, d, e, f, s + 2);
            SHA512_STEP(e, f, g, h, a, b, c, d, s + 4);
            SHA512_STEP(c, d, e, f, g, h, a, b, s + 6);
        }
        zi_sha_add_working(st->h, a, b, c, d, e, f, g, h);
    }
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    clear_vector_registers();
    zi_mem_wipe(w, sizeof w);
    return ZI_ST_OK;
}

ZI_SHA_COMPRESS_VARIANTS(sha512_compress_small, compressSmall512)

#undef SHA512_STEP_AHEAD
#undef SHA512_STEP
#undef SHA512_ROUND
#undef SHA512_SCHEDULE
#undef SHA512_KEEP_LANES
#undef SHA512_KEEP

ZiStatus sha384_init(void* core, std::uint32_t flags) {
    auto* st = static_cast<ZI_SHA512_STATE*>(core);
    st->k = kSha512RoundConstants;
    if ((flags & 1) == 0) {
        st->h[0] = 0xcbbb9d5dc1059ed8;
        st->h[1] = 0x629a292a367cd507;
        st->h[2] = 0x9159015a3070dd17;
        st->h[3] = 0x152fecd8f70e5939;
        st->h[4] = 0x67332667ffc00b31;
        st->h[5] = 0x8eb44a8768581511;
        st->h[6] = 0xdb0c2e0d64f98fa7;
        st->h[7] = 0x47b5481dbefa4fa4;
    }
    return ZI_ST_OK;
}

ZiStatus sha512_init(void* core, std::uint32_t flags) {
    auto* st = static_cast<ZI_SHA512_STATE*>(core);
    st->k = kSha512RoundConstants;
    if ((flags & 1) == 0) {
        st->h[0] = 0x6a09e667f3bcc908;
        st->h[1] = 0xbb67ae8584caa73b;
        st->h[2] = 0x3c6ef372fe94f82b;
        st->h[3] = 0xa54ff53a5f1d36f1;
        st->h[4] = 0x510e527fade682d1;
        st->h[5] = 0x9b05688c2b3e6c1f;
        st->h[6] = 0x1f83d9abfb41bd6b;
        st->h[7] = 0x5be0cd19137e2179;
    }
    return ZI_ST_OK;
}

ZiStatus sha384_output(void* core, std::uint8_t* out) {
    const auto* st = static_cast<const ZI_SHA512_STATE*>(core);
    for (int i = 0; i < 6; ++i) store_be64(out + 8 * i, st->h[i]);
    return ZI_ST_OK;
}

ZiStatus sha512_output(void* core, std::uint8_t* out) {
    const auto* st = static_cast<const ZI_SHA512_STATE*>(core);
    for (int i = 0; i < 8; ++i) store_be64(out + 8 * i, st->h[i]);
    return ZI_ST_OK;
}

}  // namespace

const Z_DIGEST_CORE zi_core_sha384_small = {
    sha384_init, sha512_compress_small, sha384_output, nullptr, nullptr,
    sizeof(ZI_SHA512_STATE), zi_sha512_core_descriptor};

const Z_DIGEST_CORE zi_core_sha512_small = {
    sha512_init, sha512_compress_small, sha512_output, nullptr, nullptr,
    sizeof(ZI_SHA512_STATE), zi_sha512_core_descriptor};
