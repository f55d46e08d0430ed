// The XTS runs on the AES instructions: the tweak is kept in a register and doubled in
// GF(2^128) between blocks; the leading (length mod 64) / 16 blocks go one at a time, then four
// per iteration with their tweaks computed ahead.

#include "kernel/aes/aes.h"
#include "kernel/aes/aes_instructions_rounds.h"

namespace {

using namespace zi_aesni;

// T times alpha: each 32-bit lane shifted left by one, the bit that falls out of a lane carried
// into the next, and the one that falls out of the top folded back as 0x87 into the bottom.
ZI_AESNI_INLINE __m128i timesAlpha(__m128i t) {
    __m128i carries = _mm_shuffle_epi32(_mm_srai_epi32(t, 31), 0x93);
    carries = _mm_and_si128(carries, _mm_set_epi32(1, 1, 1, 0x87));
    return _mm_xor_si128(_mm_slli_epi32(t, 1), carries);
}

template <int R, bool Encrypt>
ZI_AESNI void xtsRun(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const AesNiSchedule* s,
                     std::uint8_t* tweakBytes) {
    const Keys<R> keys(s);
    __m128i t = loadu(tweakBytes);
    std::uint32_t blocks = length / 16;
    for (std::uint32_t n = blocks % 4; n != 0; --n, in += 16, out += 16) {
        __m128i b = _mm_xor_si128(loadu(in), t);
        b = Encrypt ? encrypt1<R>(b, keys) : decrypt1<R>(b, keys);
        storeu(out, _mm_xor_si128(b, t));
        t = timesAlpha(t);
    }
    for (blocks /= 4; blocks != 0; --blocks, in += 64, out += 64) {
        __m128i t0 = t, t1 = timesAlpha(t0), t2 = timesAlpha(t1), t3 = timesAlpha(t2);
        t = timesAlpha(t3);
        __m128i a = _mm_xor_si128(loadu(in), t0), b = _mm_xor_si128(loadu(in + 16), t1);
        __m128i c = _mm_xor_si128(loadu(in + 32), t2), d = _mm_xor_si128(loadu(in + 48), t3);
        if constexpr (Encrypt) {
            encrypt4<R>(a, b, c, d, keys);
        } else {
            decrypt4<R>(a, b, c, d, keys);
        }
        storeu(out, _mm_xor_si128(a, t0));
        storeu(out + 16, _mm_xor_si128(b, t1));
        storeu(out + 32, _mm_xor_si128(c, t2));
        storeu(out + 48, _mm_xor_si128(d, t3));
    }
    storeu(tweakBytes, t);
}

}  // namespace

ZI_AESNI void zi_aesni_xts_encrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length,
                                   const void* sched, std::uint8_t* tweak) {
    const AesNiSchedule* s = schedule(sched);
#define ZI_CALL(R) xtsRun<R, true>(in, out, length, s, tweak)
    ZI_BY_ROUNDS(s, ZI_CALL)
#undef ZI_CALL
}

ZI_AESNI void zi_aesni_xts_decrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length,
                                   const void* sched, std::uint8_t* tweak) {
    const AesNiSchedule* s = schedule(sched);
#define ZI_CALL(R) xtsRun<R, false>(in, out, length, s, tweak)
    ZI_BY_ROUNDS(s, ZI_CALL)
#undef ZI_CALL
}
