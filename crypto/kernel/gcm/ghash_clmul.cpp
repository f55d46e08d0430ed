// "gf2 pclmulqdq": GHASH on the carry-less multiply. Blocks are byte-reversed into registers,
// which turns the SP 800-38D bit order into a bit-reflected polynomial; the 256-bit product of
// two reflected operands, shifted left by one bit, is the reflected product, and it is reduced
// modulo x^128 + x^7 + x^2 + x + 1 with shifts. Four blocks share one reduction:
// X' = (X + B0) H^4 + B1 H^3 + B2 H^2 + B3 H.

#include "kernel/gcm/gcm.h"

#include "base/secure_mem.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define ZI_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))
#define ZI_CLMUL_INLINE __attribute__((target("pclmul,ssse3,sse4.1"), always_inline)) inline

namespace {

// H, H^2, H^3, H^4 in register form, 16-byte aligned inside the 80-byte table.
constexpr std::uint32_t kTableSize = 80;
struct alignas(16) Powers {
    __m128i h[4];  // h[i] = H^(i+1)
};

const Powers* powersIn(const void* table) {
    auto p = (reinterpret_cast<std::uintptr_t>(table) + 15) & ~std::uintptr_t{15};
    return reinterpret_cast<const Powers*>(p);
}

ZI_CLMUL_INLINE __m128i byteReverse(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}
ZI_CLMUL_INLINE __m128i load(const std::uint8_t* p) {
    return byteReverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The 256-bit carry-less product of a and b, added into (lo, hi).
ZI_CLMUL_INLINE void multiplyInto(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    __m128i low = _mm_clmulepi64_si128(a, b, 0x00);
    __m128i high = _mm_clmulepi64_si128(a, b, 0x11);
    __m128i mid = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
    lo = _mm_xor_si128(lo, _mm_xor_si128(low, _mm_slli_si128(mid, 8)));
    hi = _mm_xor_si128(hi, _mm_xor_si128(high, _mm_srli_si128(mid, 8)));
}

// (lo, hi) shifted left by one bit and reduced: the reflected GF(2^128) product.
ZI_CLMUL_INLINE __m128i reduce(__m128i lo, __m128i hi) {
    // Shift the 256-bit value left by one: each 32-bit lane, with the bit that leaves a lane
    // carried into the next, and from the top lane of lo into the bottom lane of hi.
    __m128i loCarry = _mm_srli_epi32(lo, 31);
    __m128i hiCarry = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    __m128i across = _mm_srli_si128(loCarry, 12);
    hi = _mm_or_si128(hi, _mm_slli_si128(hiCarry, 4));
    hi = _mm_or_si128(hi, across);
    lo = _mm_or_si128(lo, _mm_slli_si128(loCarry, 4));

    // lo holds the product's coefficients 128 to 255, reflected; multiplying them by
    // x^7 + x^2 + x + 1 folds them below x^128. First the bits that the shifts by 1, 2 and 7
    // would push out of the bottom lane are folded in at the top...
    __m128i spill = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
    __m128i laneCarries = _mm_srli_si128(spill, 4);
    lo = _mm_xor_si128(lo, _mm_slli_si128(spill, 12));
    // ...then the shifted copies are added, with the bits crossing lane boundaries.
    __m128i shifted = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
    shifted = _mm_xor_si128(shifted, laneCarries);
    lo = _mm_xor_si128(lo, shifted);
    return _mm_xor_si128(hi, lo);
}

ZI_CLMUL_INLINE __m128i multiply(__m128i a, __m128i b) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    multiplyInto(a, b, lo, hi);
    return reduce(lo, hi);
}

ZI_CLMUL void precompute(void* table, const std::uint8_t h[16]) {
    auto* powers = const_cast<Powers*>(powersIn(table));
    __m128i h1 = load(h);
    __m128i h2 = multiply(h1, h1);
    __m128i h3 = multiply(h2, h1);
    __m128i h4 = multiply(h3, h1);
    _mm_store_si128(&powers->h[0], h1);
    _mm_store_si128(&powers->h[1], h2);
    _mm_store_si128(&powers->h[2], h3);
    _mm_store_si128(&powers->h[3], h4);
}

ZI_CLMUL void absorb(std::uint8_t x[16], const std::uint8_t* data, std::uint32_t length, const void* table) {
    const Powers* p = powersIn(table);
    const __m128i h1 = _mm_load_si128(&p->h[0]), h2 = _mm_load_si128(&p->h[1]);
    const __m128i h3 = _mm_load_si128(&p->h[2]), h4 = _mm_load_si128(&p->h[3]);
    __m128i acc = load(x);
    for (; length >= 64; length -= 64, data += 64) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        multiplyInto(_mm_xor_si128(acc, load(data)), h4, lo, hi);
        multiplyInto(load(data + 16), h3, lo, hi);
        multiplyInto(load(data + 32), h2, lo, hi);
        multiplyInto(load(data + 48), h1, lo, hi);
        acc = reduce(lo, hi);
    }
    for (; length >= 16; length -= 16, data += 16) acc = multiply(_mm_xor_si128(acc, load(data)), h1);
    if (length != 0) {
        std::uint8_t last[16] = {};
        std::memcpy(last, data, length);
        acc = multiply(_mm_xor_si128(acc, load(last)), h1);
        zi_mem_wipe(last, sizeof last);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x), byteReverse(acc));
}

constexpr ZI_GHASH_METHOD kGf2Pclmul = {"gf2 pclmulqdq", precompute, absorb, kTableSize};

}  // namespace

const ZI_GHASH_METHOD* zi_ghash_gf2_pclmulqdq() { return &kGf2Pclmul; }
