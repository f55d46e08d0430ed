// SHA-256 compression for the x64 records: fully unrolled, the message read with 64-bit
// loads, the round constants as immediates.

#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/sha_cores.h"

using namespace zi_digest_bytes;

namespace {

#define S256_BSIG0(x) (rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22))
#define S256_BSIG1(x) (rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25))
#define S256_SSIG0(x) (rotr32(x, 7) ^ rotr32(x, 18) ^ ((x) >> 3))
#define S256_SSIG1(x) (rotr32(x, 17) ^ rotr32(x, 19) ^ ((x) >> 10))

// Two message words from one 64-bit big-endian load.
#define S256_LOAD2(t)                                  \
    do {                                               \
        const std::uint64_t pair = load_be64(data + 4 * (t)); \
        w[t] = static_cast<std::uint32_t>(pair >> 32); \
        w[(t) + 1] = static_cast<std::uint32_t>(pair); \
    } while (0)

#define S256_NEXT(t)                                                                      \
    (w[(t) & 15] += S256_SSIG1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + S256_SSIG0(w[((t) + 1) & 15]))

// Majority as b ^ ((a ^ b) & (b ^ c)): a ^ b of one round is b ^ c of the next.
#define S256_ROUND(a, b, c, d, e, f, g, h, k, word)                      \
    do {                                                                 \
        const std::uint32_t t1 = h + S256_BSIG1(e) + (g ^ (e & (f ^ g))) + (k) + (word); \
        ab = a ^ b;                                                      \
        h = t1 + S256_BSIG0(a) + (b ^ (ab & bc));                        \
        d += t1;                                                         \
        bc = ab;                                                         \
    } while (0)

#define S256_R(i, k, word) S256_ROUND_AT(i, k, word)
#define S256_ROUND_AT(i, k, word) S256_ROUND_##i(k, word)
#define S256_ROUND_0(k, word) S256_ROUND(a, b, c, d, e, f, g, h, k, word)
#define S256_ROUND_1(k, word) S256_ROUND(h, a, b, c, d, e, f, g, k, word)
#define S256_ROUND_2(k, word) S256_ROUND(g, h, a, b, c, d, e, f, k, word)
#define S256_ROUND_3(k, word) S256_ROUND(f, g, h, a, b, c, d, e, k, word)
#define S256_ROUND_4(k, word) S256_ROUND(e, f, g, h, a, b, c, d, k, word)
#define S256_ROUND_5(k, word) S256_ROUND(d, e, f, g, h, a, b, c, k, word)
#define S256_ROUND_6(k, word) S256_ROUND(c, d, e, f, g, h, a, b, k, word)
#define S256_ROUND_7(k, word) S256_ROUND(b, c, d, e, f, g, h, a, k, word)

// Eight rounds over the first sixteen message words, loading them as they are needed.
#define S256_LOADED8(t, k0, k1, k2, k3, k4, k5, k6, k7) \
    S256_LOAD2(t);                                      \
    S256_R(0, k0, w[t]);                                \
    S256_R(1, k1, w[(t) + 1]);                          \
    S256_LOAD2((t) + 2);                                \
    S256_R(2, k2, w[(t) + 2]);                          \
    S256_R(3, k3, w[(t) + 3]);                          \
    S256_LOAD2((t) + 4);                                \
    S256_R(4, k4, w[(t) + 4]);                          \
    S256_R(5, k5, w[(t) + 5]);                          \
    S256_LOAD2((t) + 6);                                \
    S256_R(6, k6, w[(t) + 6]);                          \
    S256_R(7, k7, w[(t) + 7])

#define S256_SCHED8(t, k0, k1, k2, k3, k4, k5, k6, k7) \
    S256_R(0, k0, S256_NEXT(t));                       \
    S256_R(1, k1, S256_NEXT((t) + 1));                 \
    S256_R(2, k2, S256_NEXT((t) + 2));                 \
    S256_R(3, k3, S256_NEXT((t) + 3));                 \
    S256_R(4, k4, S256_NEXT((t) + 4));                 \
    S256_R(5, k5, S256_NEXT((t) + 5));                 \
    S256_R(6, k6, S256_NEXT((t) + 6));                 \
    S256_R(7, k7, S256_NEXT((t) + 7))

int sha256_compress_unrolled(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA256_STATE*>(core);
    std::uint32_t s0 = st->h[0], s1 = st->h[1], s2 = st->h[2], s3 = st->h[3];
    std::uint32_t s4 = st->h[4], s5 = st->h[5], s6 = st->h[6], s7 = st->h[7];
    for (; length >= 64; length -= 64, data += 64) {
        std::uint32_t w[16];
        std::uint32_t a = s0, b = s1, c = s2, d = s3, e = s4, f = s5, g = s6, h = s7;
        std::uint32_t ab, bc = b ^ c;
        S256_LOADED8(0, 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
                     0x923f82a4, 0xab1c5ed5);
        S256_LOADED8(8, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
                     0x9bdc06a7, 0xc19bf174);
        S256_SCHED8(16, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa,
                    0x5cb0a9dc, 0x76f988da);
        S256_SCHED8(24, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
                    0x06ca6351, 0x14292967);
        S256_SCHED8(32, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb,
                    0x81c2c92e, 0x92722c85);
        S256_SCHED8(40, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624,
                    0xf40e3585, 0x106aa070);
        S256_SCHED8(48, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
                    0x5b9cca4f, 0x682e6ff3);
        S256_SCHED8(56, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb,
                    0xbef9a3f7, 0xc67178f2);
        s0 += a;
        s1 += b;
        s2 += c;
        s3 += d;
        s4 += e;
        s5 += f;
        s6 += g;
        s7 += h;
    }
    st->h[0] = s0;
    st->h[1] = s1;
    st->h[2] = s2;
    st->h[3] = s3;
    st->h[4] = s4;
    st->h[5] = s5;
    st->h[6] = s6;
    st->h[7] = s7;
    return 0;
}

}  // namespace

const Z_DIGEST_CORE zi_core_sha224_k8_fast = {
    zi_sha224_init, sha256_compress_unrolled, zi_sha224_output, nullptr, nullptr,
    sizeof(ZI_SHA256_STATE), zi_sha256_core_descriptor};

const Z_DIGEST_CORE zi_core_sha256_k8_fast = {
    zi_sha256_init, sha256_compress_unrolled, zi_sha256_output, nullptr, nullptr,
    sizeof(ZI_SHA256_STATE), zi_sha256_core_descriptor};
