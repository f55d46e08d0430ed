// SHA-384 and SHA-512 (FIPS 180): the portable compression computes the 80-word schedule
// first and then runs the rounds two per step, with the round constants read through the
// table pointer of the core state.

#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/sha_cores.h"
#include "kernel/state_fields.h"

#include <cstddef>

using namespace zi_digest_bytes;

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
inline std::uint64_t small_sigma0(std::uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
inline std::uint64_t small_sigma1(std::uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }

// Two rounds, the working variables passed by position: each round adds into h (the new a)
// and d (the new e), so the names move two places per step and four steps bring them back.
// Majority is b ^ ((a ^ b) & (b ^ c)), whose a ^ b is the next round's b ^ c. Sigma1(e)
// joins the sum last: it is the slowest term to arrive.
#define SHA512_STEP(a, b, c, d, e, f, g, h, t)                          \
    do {                                                                 \
        h += k[t] + w[t] + (g ^ (e & (f ^ g)));                          \
        h += big_sigma1(e);                                              \
        d += h;                                                          \
        ab = a ^ b;                                                      \
        h += big_sigma0(a) + (b ^ (ab & bc));                            \
        g += k[(t) + 1] + w[(t) + 1] + (f ^ (d & (e ^ f)));              \
        g += big_sigma1(d);                                              \
        c += g;                                                          \
        bc = h ^ a;                                                      \
        g += big_sigma0(h) + (a ^ (bc & ab));                            \
    } while (0)

int sha512_compress_small(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA512_STATE*>(core);
    const std::uint64_t* k = st->k;
    for (; length >= 128; length -= 128, data += 128) {
        std::uint64_t w[80];
        for (int t = 0; t < 16; ++t) w[t] = load_be64(data + 8 * t);
        for (int t = 16; t < 80; ++t) {
            w[t] = small_sigma1(w[t - 2]) + w[t - 7] + small_sigma0(w[t - 15]) + w[t - 16];
        }
        std::uint64_t a = st->h[0], b = st->h[1], c = st->h[2], d = st->h[3];
        std::uint64_t e = st->h[4], f = st->h[5], g = st->h[6], h = st->h[7];
        std::uint64_t ab, bc = b ^ c;
        for (int t = 0; t < 80; t += 8) {
            SHA512_STEP(a, b, c, d, e, f, g, h, t);
            SHA512_STEP(g, h, a, b, c, d, e, f, t + 2);
            SHA512_STEP(e, f, g, h, a, b, c, d, t + 4);
            SHA512_STEP(c, d, e, f, g, h, a, b, t + 6);
        }
        st->h[0] += a;
        st->h[1] += b;
        st->h[2] += c;
        st->h[3] += d;
        st->h[4] += e;
        st->h[5] += f;
        st->h[6] += g;
        st->h[7] += h;
    }
    return 0;
}

#undef SHA512_STEP

int sha384_init(void* core, std::uint32_t flags) {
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
    return 0;
}

int sha512_init(void* core, std::uint32_t flags) {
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
    return 0;
}

int sha384_output(void* core, std::uint8_t* out) {
    const auto* st = static_cast<const ZI_SHA512_STATE*>(core);
    for (int i = 0; i < 6; ++i) store_be64(out + 8 * i, st->h[i]);
    return 0;
}

int sha512_output(void* core, std::uint8_t* out) {
    const auto* st = static_cast<const ZI_SHA512_STATE*>(core);
    for (int i = 0; i < 8; ++i) store_be64(out + 8 * i, st->h[i]);
    return 0;
}

}  // namespace

const Z_DIGEST_CORE zi_core_sha384_small = {
    sha384_init, sha512_compress_small, sha384_output, nullptr, nullptr,
    sizeof(ZI_SHA512_STATE), zi_sha512_core_descriptor};

const Z_DIGEST_CORE zi_core_sha512_small = {
    sha512_init, sha512_compress_small, sha512_output, nullptr, nullptr,
    sizeof(ZI_SHA512_STATE), zi_sha512_core_descriptor};
