// "gf2 pclmulqdq": GHASH on the carry-less multiply. Blocks are byte-reversed into registers,
// which turns the SP 800-38D bit order into a bit-reflected polynomial; the 256-bit product of
// two reflected operands, shifted left by one bit, is the reflected product, and it is reduced
// modulo x^128 + x^7 + x^2 + x + 1 with shifts. Up to eight blocks share one reduction:
// X' = (X + B0) H^n + B1 H^(n-1) + ... + B(n-1) H. Each product takes three multiplies
// (Karatsuba: the middle term is (a1 + a0)(b1 + b0) + a1 b1 + a0 b0), and the middle terms of
// all the blocks are summed before they are folded in once.

#include "kernel/gcm/gcm.h"

#include "base/secure_mem.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define ZI_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))
#define ZI_CLMUL_INLINE __attribute__((target("pclmul,ssse3,sse4.1"), always_inline)) inline

namespace {

constexpr int kBlocksPerReduction = 8;

// H to H^8 in register form and, for each power, the xor of its two halves (Karatsuba's middle
// operand, in the low half), 16-byte aligned inside the table.
struct alignas(16) Powers {
    __m128i h[kBlocksPerReduction];       // h[i] = H^(i+1)
    __m128i halves[kBlocksPerReduction];  // low 64 bits: high half of h[i] xor its low half
};
constexpr std::uint32_t kTableSize = sizeof(Powers) + 15;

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
// The xor of the two 64-bit halves, in the low half.
ZI_CLMUL_INLINE __m128i foldHalves(__m128i x) { return _mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4e)); }

// The three partial products of a block and a power, summed over the blocks of one reduction.
struct Sums {
    __m128i lo = _mm_setzero_si128();
    __m128i hi = _mm_setzero_si128();
    __m128i mid = _mm_setzero_si128();
};

ZI_CLMUL_INLINE void multiplyInto(__m128i a, __m128i power, __m128i powerHalves, Sums& sums) {
    sums.lo = _mm_xor_si128(sums.lo, _mm_clmulepi64_si128(a, power, 0x00));
    sums.hi = _mm_xor_si128(sums.hi, _mm_clmulepi64_si128(a, power, 0x11));
    sums.mid = _mm_xor_si128(sums.mid, _mm_clmulepi64_si128(foldHalves(a), powerHalves, 0x00));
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

// The summed products as one 256-bit value (the middle term completed and added across the
// halves), reduced.
ZI_CLMUL_INLINE __m128i reduceSums(const Sums& sums) {
    __m128i mid = _mm_xor_si128(sums.mid, _mm_xor_si128(sums.lo, sums.hi));
    __m128i lo = _mm_xor_si128(sums.lo, _mm_slli_si128(mid, 8));
    __m128i hi = _mm_xor_si128(sums.hi, _mm_srli_si128(mid, 8));
    return reduce(lo, hi);
}

ZI_CLMUL_INLINE __m128i multiply(__m128i a, __m128i b) {
    Sums sums;
    multiplyInto(a, b, foldHalves(b), sums);
    return reduceSums(sums);
}

// count (1 to 8) whole blocks folded into acc under one reduction.
ZI_CLMUL_INLINE __m128i absorbBlocks(__m128i acc, const std::uint8_t* data, int count, const Powers* p) {
    Sums sums;
    multiplyInto(_mm_xor_si128(acc, load(data)), _mm_load_si128(&p->h[count - 1]),
                 _mm_load_si128(&p->halves[count - 1]), sums);
    for (int i = 1; i < count; ++i) {
        multiplyInto(load(data + 16 * i), _mm_load_si128(&p->h[count - 1 - i]),
                     _mm_load_si128(&p->halves[count - 1 - i]), sums);
    }
    return reduceSums(sums);
}

ZI_CLMUL void precompute(void* table, const std::uint8_t h[16]) {
    auto* powers = const_cast<Powers*>(powersIn(table));
    const __m128i h1 = load(h);
    __m128i power = h1;
    for (int i = 0; i < kBlocksPerReduction; ++i) {
        if (i != 0) power = multiply(power, h1);
        _mm_store_si128(&powers->h[i], power);
        _mm_store_si128(&powers->halves[i], foldHalves(power));
    }
}

ZI_CLMUL void absorb(std::uint8_t x[16], const std::uint8_t* data, std::uint32_t length, const void* table) {
    const Powers* p = powersIn(table);
    constexpr std::uint32_t kRun = 16 * kBlocksPerReduction;
    __m128i acc = load(x);
    for (; length >= kRun; length -= kRun, data += kRun) acc = absorbBlocks(acc, data, kBlocksPerReduction, p);
    if (length >= 16) {
        int blocks = static_cast<int>(length / 16);
        acc = absorbBlocks(acc, data, blocks, p);
        data += 16 * blocks;
        length -= 16 * static_cast<std::uint32_t>(blocks);
    }
    if (length != 0) {
        std::uint8_t last[16] = {};
        std::memcpy(last, data, length);
        acc = absorbBlocks(acc, last, 1, p);
        zi_mem_wipe(last, sizeof last);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x), byteReverse(acc));
}

constexpr ZI_GHASH_METHOD kGf2Pclmul = {"gf2 pclmulqdq", precompute, absorb, kTableSize};

}  // namespace

const ZI_GHASH_METHOD* zi_ghash_gf2_pclmulqdq() { return &kGf2Pclmul; }
