// MD5 (RFC 1321), portable build: each round is a loop of four groups of four steps, the
// additive constants read from the sine table through the core state's pointer.

#include "kernel/md/md_cores.h"
#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/state_fields.h"

#include <cstddef>

using namespace zi_digest_bytes;

// zi_md4_md5_init and zi_md4_md5_output view an MD5 state as a ZI_MD4_STATE. If abcd moved in one
// layout only, they would read and write the wrong bytes, so the build stops here instead.
static_assert(offsetof(ZI_MD5_STATE, abcd) == offsetof(ZI_MD4_STATE, abcd));

// The chaining words only: the table pointer is set again by init.
const std::uint32_t zi_md5_core_descriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(ZI_MD5_STATE, abcd), 4),
    0,
};

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|).
const std::uint32_t kMd5SineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

inline std::uint32_t md5_f(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
// The choice function with z as the selector: x where a bit of z is 1, y where it is 0.
inline std::uint32_t md5_g(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t md5_h(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
// The only round function that is neither a choice nor a parity: y is flipped wherever x is 1 or z
// is 0.
inline std::uint32_t md5_i(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// One step: a = b + ((a + F(b, c, d) + X[k] + T[i]) <<< s).
template <std::uint32_t (*F)(std::uint32_t, std::uint32_t, std::uint32_t)>
inline void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t xk, std::uint32_t ti, unsigned s) {
    // Only a is a reference; b, c and d arrive as copies. The sums wrap modulo 2^32, which the
    // algorithm relies on.
    a = b + rotl32(a + F(b, c, d) + xk + ti, s);
}

// The table pointer is stored whatever the flags say, because the descriptor leaves it out. With
// bit 0 set, the shared init then keeps the chaining words, and the state is still ready for
// md5_compress_small.
ZiStatus md5_init_small(void* core, std::uint32_t flags) {
    static_cast<ZI_MD5_STATE*>(core)->t = kMd5SineTable;
    return zi_md4_md5_init(core, flags);
}

ZiStatus md5_compress_small(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_MD5_STATE*>(core);
    // This pointer must have been set by md5_init_small. A state prepared by zi_md4_md5_init alone
    // has no table to read here.
    const std::uint32_t* t = st->t;
    std::uint32_t x[16];
    // As in MD4, a tail shorter than 64 bytes is not processed or reported.
    for (; length >= 64; length -= 64, data += 64) {
        for (int i = 0; i < 16; ++i) x[i] = load_le32(data + 4 * i);
        std::uint32_t a = st->abcd[0], b = st->abcd[1], c = st->abcd[2], d = st->abcd[3];
        // Each group of four steps passes the variables rotated by one place, so a, d, c and b are
        // updated in turn and no values need to be moved. After the fourth step the names are back
        // in their first roles, which lets the loop body repeat.
        for (int g = 0; g < 4; ++g) {  // round 1: X[i], shifts 7 12 17 22
            const int i = 4 * g;
            step<md5_f>(a, b, c, d, x[i], t[i], 7);
            step<md5_f>(d, a, b, c, x[i + 1], t[i + 1], 12);
            step<md5_f>(c, d, a, b, x[i + 2], t[i + 2], 17);
            step<md5_f>(b, c, d, a, x[i + 3], t[i + 3], 22);
        }
        // The four offsets 1, 6, 11 and 16 are the index formula worked out for steps i to i + 3,
        // and the mask does the mod 16. For g = 1, i is 4 and the words are 5, 10, 15 and 4 (21,
        // 26, 31 and 36 before the mask).
        for (int g = 0; g < 4; ++g) {  // round 2: X[(1 + 5i) mod 16], shifts 5 9 14 20
            const int i = 4 * g;
            step<md5_g>(a, b, c, d, x[(1 + 5 * i) & 15], t[16 + i], 5);
            step<md5_g>(d, a, b, c, x[(6 + 5 * i) & 15], t[17 + i], 9);
            step<md5_g>(c, d, a, b, x[(11 + 5 * i) & 15], t[18 + i], 14);
            step<md5_g>(b, c, d, a, x[(16 + 5 * i) & 15], t[19 + i], 20);
        }
        // For g = 1 the unmasked indexes 17, 20, 23 and 26 give words 1, 4, 7 and 10. As 3 is
        // coprime to 16, the sixteen steps use each word once.
        for (int g = 0; g < 4; ++g) {  // round 3: X[(5 + 3i) mod 16], shifts 4 11 16 23
            const int i = 4 * g;
            step<md5_h>(a, b, c, d, x[(5 + 3 * i) & 15], t[32 + i], 4);
            step<md5_h>(d, a, b, c, x[(8 + 3 * i) & 15], t[33 + i], 11);
            step<md5_h>(c, d, a, b, x[(11 + 3 * i) & 15], t[34 + i], 16);
            step<md5_h>(b, c, d, a, x[(14 + 3 * i) & 15], t[35 + i], 23);
        }
        // For g = 1 the unmasked indexes 28, 35, 42 and 49 give words 12, 3, 10 and 1.
        for (int g = 0; g < 4; ++g) {  // round 4: X[7i mod 16], shifts 6 10 15 21
            const int i = 4 * g;
            step<md5_i>(a, b, c, d, x[(7 * i) & 15], t[48 + i], 6);
            step<md5_i>(d, a, b, c, x[(7 + 7 * i) & 15], t[49 + i], 10);
            step<md5_i>(c, d, a, b, x[(14 + 7 * i) & 15], t[50 + i], 15);
            step<md5_i>(b, c, d, a, x[(21 + 7 * i) & 15], t[51 + i], 21);
        }
        // The input chaining value is added back after the 64 steps, and the next block starts
        // from these sums, so blocks must be fed in message order.
        st->abcd[0] += a;
        st->abcd[1] += b;
        st->abcd[2] += c;
        st->abcd[3] += d;
    }
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    zi_mem_wipe(x, sizeof x);
    return ZI_ST_OK;
}

}  // namespace

// Output is shared with MD4, but init must be md5_init_small, since this compression reads the
// table pointer that only it stores.
const Z_DIGEST_CORE zi_core_md5_small = {
    md5_init_small, md5_compress_small, zi_md4_md5_output, nullptr, nullptr,
    sizeof(ZI_MD5_STATE), zi_md5_core_descriptor};
