// SHA-1 compression for the x64 records: all 80 rounds and the message schedule unrolled,
// constants as immediates. The schedule runs four words at a time in vector lanes, sixteen
// words ahead of the rounds, and hands them each word with its round constant added. One
// schedule serves both processor classes' records.

#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/digest_vectors.h"
#include "kernel/sha/sha_cores.h"

using namespace zi_digest_bytes;
using namespace zi_digest_vectors;

namespace {

constexpr std::uint32_t kK1 = 0x5A827999, kK2 = 0x6ED9EBA1, kK3 = 0x8F1BBCDC, kK4 = 0xCA62C1D6;

// Words 16..31: W[t] = (W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) <<< 1 for t..t+3 from the four
// groups before. W[t+3] needs W[t] of the same group: the lane is computed without it and
// corrected with W[t] <<< 1 afterwards.
inline u32x4 schedule_early(u32x4 w16, u32x4 w12, u32x4 w8, u32x4 w4) {
    const u32x4 zero = {0, 0, 0, 0};
    const u32x4 x = ZI_SHUFFLE(w4, zero, 1, 2, 3, 4) ^ w8 ^ ZI_SHUFFLE(w16, w12, 2, 3, 4, 5) ^ w16;
    const u32x4 r = rotl<1>(x);
    return r ^ rotl<1>(ZI_SHUFFLE(zero, r, 0, 1, 2, 4));
}

// Words 32..79: W[t] = (W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]) <<< 2, the same recurrence
// applied twice; no lane needs another lane of its own group.
inline u32x4 schedule_late(u32x4 w32, u32x4 w28, u32x4 w16, u32x4 w8, u32x4 w4) {
    return rotl<2>(ZI_SHUFFLE(w8, w4, 2, 3, 4, 5) ^ w16 ^ w28 ^ w32);
}

#define SHA1_CH(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))

#define SHA1_ROUND(a, b, c, d, e, f, t)                 \
    do {                                                \
        e += wk[t] + f(b, c, d) + rotl32(a, 5);         \
        b = rotl32(b, 30);                              \
    } while (0)

// Rounds t..t+3; the working variables' roles repeat every five rounds.
#define SHA1_ROUNDS4_0(f, t)                 \
    SHA1_ROUND(a, b, c, d, e, f, t);         \
    SHA1_ROUND(e, a, b, c, d, f, (t) + 1);   \
    SHA1_ROUND(d, e, a, b, c, f, (t) + 2);   \
    SHA1_ROUND(c, d, e, a, b, f, (t) + 3)
#define SHA1_ROUNDS4_4(f, t)                 \
    SHA1_ROUND(b, c, d, e, a, f, t);         \
    SHA1_ROUND(a, b, c, d, e, f, (t) + 1);   \
    SHA1_ROUND(e, a, b, c, d, f, (t) + 2);   \
    SHA1_ROUND(d, e, a, b, c, f, (t) + 3)
#define SHA1_ROUNDS4_3(f, t)                 \
    SHA1_ROUND(c, d, e, a, b, f, t);         \
    SHA1_ROUND(b, c, d, e, a, f, (t) + 1);   \
    SHA1_ROUND(a, b, c, d, e, f, (t) + 2);   \
    SHA1_ROUND(e, a, b, c, d, f, (t) + 3)
#define SHA1_ROUNDS4_2(f, t)                 \
    SHA1_ROUND(d, e, a, b, c, f, t);         \
    SHA1_ROUND(c, d, e, a, b, f, (t) + 1);   \
    SHA1_ROUND(b, c, d, e, a, f, (t) + 2);   \
    SHA1_ROUND(a, b, c, d, e, f, (t) + 3)
#define SHA1_ROUNDS4_1(f, t)                 \
    SHA1_ROUND(e, a, b, c, d, f, t);         \
    SHA1_ROUND(d, e, a, b, c, f, (t) + 1);   \
    SHA1_ROUND(c, d, e, a, b, f, (t) + 2);   \
    SHA1_ROUND(b, c, d, e, a, f, (t) + 3)

ZiStatus sha1_compress_unrolled(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA1_STATE*>(core);
    std::uint32_t h0 = st->h[0], h1 = st->h[1], h2 = st->h[2], h3 = st->h[3], h4 = st->h[4];
    alignas(16) std::uint32_t wk[80];
    for (; length >= 64; length -= 64, data += 64) {
        const u32x4 w0 = load_be(data), w1 = load_be(data + 16), w2 = load_be(data + 32),
                    w3 = load_be(data + 48);
        store(wk, w0 + kK1);
        store(wk + 4, w1 + kK1);
        store(wk + 8, w2 + kK1);
        store(wk + 12, w3 + kK1);
        std::uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;

        const u32x4 w4 = schedule_early(w0, w1, w2, w3);
        store(wk + 16, w4 + kK1);
        SHA1_ROUNDS4_0(SHA1_CH, 0);
        const u32x4 w5 = schedule_early(w1, w2, w3, w4);
        store(wk + 20, w5 + kK2);
        SHA1_ROUNDS4_4(SHA1_CH, 4);
        const u32x4 w6 = schedule_early(w2, w3, w4, w5);
        store(wk + 24, w6 + kK2);
        SHA1_ROUNDS4_3(SHA1_CH, 8);
        const u32x4 w7 = schedule_early(w3, w4, w5, w6);
        store(wk + 28, w7 + kK2);
        SHA1_ROUNDS4_2(SHA1_CH, 12);
        const u32x4 w8 = schedule_late(w0, w1, w4, w6, w7);
        store(wk + 32, w8 + kK2);
        SHA1_ROUNDS4_1(SHA1_CH, 16);

        const u32x4 w9 = schedule_late(w1, w2, w5, w7, w8);
        store(wk + 36, w9 + kK2);
        SHA1_ROUNDS4_0(SHA1_PARITY, 20);
        const u32x4 w10 = schedule_late(w2, w3, w6, w8, w9);
        store(wk + 40, w10 + kK3);
        SHA1_ROUNDS4_4(SHA1_PARITY, 24);
        const u32x4 w11 = schedule_late(w3, w4, w7, w9, w10);
        store(wk + 44, w11 + kK3);
        SHA1_ROUNDS4_3(SHA1_PARITY, 28);
        const u32x4 w12 = schedule_late(w4, w5, w8, w10, w11);
        store(wk + 48, w12 + kK3);
        SHA1_ROUNDS4_2(SHA1_PARITY, 32);
        const u32x4 w13 = schedule_late(w5, w6, w9, w11, w12);
        store(wk + 52, w13 + kK3);
        SHA1_ROUNDS4_1(SHA1_PARITY, 36);

        const u32x4 w14 = schedule_late(w6, w7, w10, w12, w13);
        store(wk + 56, w14 + kK3);
        SHA1_ROUNDS4_0(SHA1_MAJ, 40);
        const u32x4 w15 = schedule_late(w7, w8, w11, w13, w14);
        store(wk + 60, w15 + kK4);
        SHA1_ROUNDS4_4(SHA1_MAJ, 44);
        const u32x4 w16 = schedule_late(w8, w9, w12, w14, w15);
        store(wk + 64, w16 + kK4);
        SHA1_ROUNDS4_3(SHA1_MAJ, 48);
        const u32x4 w17 = schedule_late(w9, w10, w13, w15, w16);
        store(wk + 68, w17 + kK4);
        SHA1_ROUNDS4_2(SHA1_MAJ, 52);
        const u32x4 w18 = schedule_late(w10, w11, w14, w16, w17);
        store(wk + 72, w18 + kK4);
        SHA1_ROUNDS4_1(SHA1_MAJ, 56);

        const u32x4 w19 = schedule_late(w11, w12, w15, w17, w18);
        store(wk + 76, w19 + kK4);
        SHA1_ROUNDS4_0(SHA1_PARITY, 60);
        SHA1_ROUNDS4_4(SHA1_PARITY, 64);
        SHA1_ROUNDS4_3(SHA1_PARITY, 68);
        SHA1_ROUNDS4_2(SHA1_PARITY, 72);
        SHA1_ROUNDS4_1(SHA1_PARITY, 76);

        h0 += a;
        h1 += b;
        h2 += c;
        h3 += d;
        h4 += e;
    }
    st->h[0] = h0;
    st->h[1] = h1;
    st->h[2] = h2;
    st->h[3] = h3;
    st->h[4] = h4;
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    clear_vector_registers();
    zi_mem_wipe(wk, sizeof wk);
    return ZI_ST_OK;
}

}  // namespace

const Z_DIGEST_CORE zi_core_sha1_786p_64 = {
    zi_sha1_init, sha1_compress_unrolled, zi_sha1_output, nullptr, nullptr,
    sizeof(ZI_SHA1_STATE), zi_sha1_core_descriptor};

const Z_DIGEST_CORE zi_core_sha1_k8_64 = {
    zi_sha1_init, sha1_compress_unrolled, zi_sha1_output, nullptr, nullptr,
    sizeof(ZI_SHA1_STATE), zi_sha1_core_descriptor};
