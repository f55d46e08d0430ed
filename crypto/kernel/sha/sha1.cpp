// SHA-1 (FIPS 180): initial value, output, and the portable compression whose message
// schedule lives in a 16-word circular buffer, computed four words at a time alongside the
// rounds.

#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/digest_vectors.h"
#include "kernel/sha/sha_cores.h"
#include "kernel/state_fields.h"

#include <cstddef>

using namespace zi_digest_bytes;
using namespace zi_digest_vectors;

const std::uint32_t zi_sha1_core_descriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(ZI_SHA1_STATE, h), 5),
    0,
};

ZiStatus zi_sha1_init(void* core, std::uint32_t flags) {
    if ((flags & 1) == 0) {
        auto* st = static_cast<ZI_SHA1_STATE*>(core);
        st->h[0] = 0x67452301;
        st->h[1] = 0xEFCDAB89;
        st->h[2] = 0x98BADCFE;
        st->h[3] = 0x10325476;
        st->h[4] = 0xC3D2E1F0;
    }
    return ZI_ST_OK;
}

ZiStatus zi_sha1_output(void* core, std::uint8_t* out) {
    const auto* st = static_cast<const ZI_SHA1_STATE*>(core);
    for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, st->h[i]);
    return ZI_ST_OK;
}

namespace {

constexpr std::uint32_t kK1 = 0x5A827999, kK2 = 0x6ED9EBA1, kK3 = 0x8F1BBCDC, kK4 = 0xCA62C1D6;

// The round constant of the rounds of group g (rounds 4g to 4g+3).
inline std::uint32_t groupConstant(int g) { return g < 5 ? kK1 : g < 10 ? kK2 : g < 15 ? kK3 : kK4; }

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

inline std::uint32_t choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return ((c ^ d) & b) ^ d; }
inline std::uint32_t parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
inline std::uint32_t majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (b & c) + (d & (b ^ c)); }

// One round; the names move one place, which the compiler does by renaming.
#define SHA1_ROUND(f, word)                                          \
    do {                                                             \
        const std::uint32_t temp = rotl32(a, 5) + f(b, c, d) + e + (word); \
        e = d;                                                       \
        d = c;                                                       \
        c = rotl32(b, 30);                                           \
        b = a;                                                       \
        a = temp;                                                    \
    } while (0)

// Four rounds from one slot of the ring; meanwhile the group four places on is computed and
// takes the slot after them, its round constant added.
#define SHA1_GROUP(f)                                                       \
    do {                                                                    \
        std::uint32_t* slot = wk + 4 * (g & 3);                             \
        const bool ahead = g + 4 < 20;                                      \
        u32x4 next = {};                                                    \
        if (ahead) {                                                        \
            next = g + 4 < 8 ? schedule_early(w4, w5, w6, w7)               \
                             : schedule_late(w0, w1, w4, w6, w7);           \
        }                                                                   \
        SHA1_ROUND(f, slot[0]);                                             \
        SHA1_ROUND(f, slot[1]);                                             \
        SHA1_ROUND(f, slot[2]);                                             \
        SHA1_ROUND(f, slot[3]);                                             \
        if (ahead) {                                                        \
            store(slot, next + groupConstant(g + 4));                       \
            w0 = w1;                                                        \
            w1 = w2;                                                        \
            w2 = w3;                                                        \
            w3 = w4;                                                        \
            w4 = w5;                                                        \
            w5 = w6;                                                        \
            w6 = w7;                                                        \
            w7 = next;                                                      \
        }                                                                   \
        ++g;                                                                \
    } while (0)

// The schedule lives in a ring of sixteen words, four per slot, each with its round constant
// added; the words are computed four at a time in vector lanes, sixteen ahead of the rounds,
// from the last eight groups, which stay in vector registers (from word 32 on the recurrence
// taken twice needs no lane of its own group).
ZiStatus sha1_compress_small32(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA1_STATE*>(core);
    alignas(16) std::uint32_t wk[16];
    for (; length >= 64; length -= 64, data += 64) {
        // The last eight groups of words in vector registers, the newest in w7.
        u32x4 w0 = {}, w1 = {}, w2 = {}, w3 = {};
        u32x4 w4 = load_be(data), w5 = load_be(data + 16), w6 = load_be(data + 32), w7 = load_be(data + 48);
        store(wk, w4 + kK1);
        store(wk + 4, w5 + kK1);
        store(wk + 8, w6 + kK1);
        store(wk + 12, w7 + kK1);
        std::uint32_t a = st->h[0], b = st->h[1], c = st->h[2], d = st->h[3], e = st->h[4];
        // Each round function serves five groups, twenty rounds, after which the names are
        // back in place; unrolled, the names move by renaming alone.
        int g = 0;
#pragma GCC unroll 5
        for (int i = 0; i < 5; ++i) SHA1_GROUP(choose);
#pragma GCC unroll 5
        for (int i = 0; i < 5; ++i) SHA1_GROUP(parity);
#pragma GCC unroll 5
        for (int i = 0; i < 5; ++i) SHA1_GROUP(majority);
#pragma GCC unroll 5
        for (int i = 0; i < 5; ++i) SHA1_GROUP(parity);
        st->h[0] += a;
        st->h[1] += b;
        st->h[2] += c;
        st->h[3] += d;
        st->h[4] += e;
    }
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    clear_vector_registers();
    zi_mem_wipe(wk, sizeof wk);
    return ZI_ST_OK;
}

#undef SHA1_GROUP
#undef SHA1_ROUND

}  // namespace

const Z_DIGEST_CORE zi_core_sha1_small32 = {
    zi_sha1_init, sha1_compress_small32, zi_sha1_output, nullptr, nullptr,
    sizeof(ZI_SHA1_STATE), zi_sha1_core_descriptor};
