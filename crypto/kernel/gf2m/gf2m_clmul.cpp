// The schoolbook product of two word strings, one carry-less 64 x 64-bit multiply per pair of
// words. Its time depends only on the word count.

#include "kernel/gf2m/gf2m_clmul.h"

#include <immintrin.h>

#include <cstring>

#define ZI_CLMUL __attribute__((target("pclmul,sse4.1")))

ZI_CLMUL void zi_gf2m_clmul_product(const std::uint64_t* a, const std::uint64_t* b, std::int32_t n,
                                    std::uint64_t* product) {
    std::memset(product, 0, static_cast<std::size_t>(2 * n) * sizeof(std::uint64_t));
    for (std::int32_t i = 0; i < n; ++i) {
        const __m128i ai = _mm_cvtsi64_si128(static_cast<long long>(a[i]));
        for (std::int32_t j = 0; j < n; ++j) {
            const __m128i bj = _mm_cvtsi64_si128(static_cast<long long>(b[j]));
            const __m128i p = _mm_clmulepi64_si128(ai, bj, 0x00);
            product[i + j] ^= static_cast<std::uint64_t>(_mm_cvtsi128_si64(p));
            product[i + j + 1] ^= static_cast<std::uint64_t>(_mm_extract_epi64(p, 1));
        }
    }
}
