#pragma once

// What the code on the processor's AES instructions shares: the schedule of the "x86 intel"
// records and the rounds over it, one block or four interleaved. Every function that executes
// the instructions carries its own target attribute, so the library still loads and runs on a
// processor without them; only callers that asked the records' query 23 reach them.

#include "kernel/aes/aes.h"

#include <immintrin.h>

#include <cstdint>

#define ZI_AESNI __attribute__((target("aes,sse4.1")))
#define ZI_AESNI_INLINE __attribute__((target("aes,sse4.1"), always_inline)) inline

namespace zi_aesni {

// The state of the records: rounds, key length, then the round keys from offset 16 of the
// 16-byte aligned state (decryption: reversed, inner keys through AESIMC).
struct alignas(16) AesNiSchedule {
    std::int32_t rounds;
    std::int32_t keyLength;
    std::uint8_t gap[8];
    __m128i roundKeys[15];
};
static_assert(sizeof(AesNiSchedule) <= ZI_AES_STATE_SIZE);

inline const AesNiSchedule* schedule(const void* s) { return static_cast<const AesNiSchedule*>(s); }

template <int R>
struct Keys {
    __m128i k[R + 1];
    ZI_AESNI_INLINE explicit Keys(const AesNiSchedule* s) {
#pragma GCC unroll 15
        for (int i = 0; i <= R; ++i) k[i] = _mm_load_si128(&s->roundKeys[i]);
    }
};

template <int R>
ZI_AESNI_INLINE __m128i encrypt1(__m128i b, const Keys<R>& keys) {
    b = _mm_xor_si128(b, keys.k[0]);
#pragma GCC unroll 14
    for (int i = 1; i < R; ++i) b = _mm_aesenc_si128(b, keys.k[i]);
    return _mm_aesenclast_si128(b, keys.k[R]);
}

template <int R>
ZI_AESNI_INLINE __m128i decrypt1(__m128i b, const Keys<R>& keys) {
    b = _mm_xor_si128(b, keys.k[0]);
#pragma GCC unroll 14
    for (int i = 1; i < R; ++i) b = _mm_aesdec_si128(b, keys.k[i]);
    return _mm_aesdeclast_si128(b, keys.k[R]);
}

// Four independent blocks interleaved round by round.
template <int R>
ZI_AESNI_INLINE void encrypt4(__m128i& a, __m128i& b, __m128i& c, __m128i& d, const Keys<R>& keys) {
    a = _mm_xor_si128(a, keys.k[0]);
    b = _mm_xor_si128(b, keys.k[0]);
    c = _mm_xor_si128(c, keys.k[0]);
    d = _mm_xor_si128(d, keys.k[0]);
#pragma GCC unroll 14
    for (int i = 1; i < R; ++i) {
        a = _mm_aesenc_si128(a, keys.k[i]);
        b = _mm_aesenc_si128(b, keys.k[i]);
        c = _mm_aesenc_si128(c, keys.k[i]);
        d = _mm_aesenc_si128(d, keys.k[i]);
    }
    a = _mm_aesenclast_si128(a, keys.k[R]);
    b = _mm_aesenclast_si128(b, keys.k[R]);
    c = _mm_aesenclast_si128(c, keys.k[R]);
    d = _mm_aesenclast_si128(d, keys.k[R]);
}

template <int R>
ZI_AESNI_INLINE void decrypt4(__m128i& a, __m128i& b, __m128i& c, __m128i& d, const Keys<R>& keys) {
    a = _mm_xor_si128(a, keys.k[0]);
    b = _mm_xor_si128(b, keys.k[0]);
    c = _mm_xor_si128(c, keys.k[0]);
    d = _mm_xor_si128(d, keys.k[0]);
#pragma GCC unroll 14
    for (int i = 1; i < R; ++i) {
        a = _mm_aesdec_si128(a, keys.k[i]);
        b = _mm_aesdec_si128(b, keys.k[i]);
        c = _mm_aesdec_si128(c, keys.k[i]);
        d = _mm_aesdec_si128(d, keys.k[i]);
    }
    a = _mm_aesdeclast_si128(a, keys.k[R]);
    b = _mm_aesdeclast_si128(b, keys.k[R]);
    c = _mm_aesdeclast_si128(c, keys.k[R]);
    d = _mm_aesdeclast_si128(d, keys.k[R]);
}

ZI_AESNI_INLINE __m128i loadu(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
ZI_AESNI_INLINE void storeu(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Calls F<10>, F<12> or F<14> for the schedule's round count.
#define ZI_BY_ROUNDS(s, call)         \
    switch ((s)->rounds) {            \
    case 10: call(10); break;         \
    case 12: call(12); break;         \
    default: call(14); break;         \
    }

}  // namespace zi_aesni
