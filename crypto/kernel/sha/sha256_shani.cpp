// SHA-256 compression with the processor's SHA instructions: two rounds per instruction, the
// message schedule in the same vector registers. Only this file's functions are built for
// those instructions; the records that use them are chosen where the processor reports them.
// The chaining state is the same eight words as the other SHA-256 cores', so saved states
// move between them; SHA-224 shares the compression.

#include "kernel/sha/digest_vectors.h"
#include "kernel/sha/sha_cores.h"

#include <immintrin.h>

#define ZI_SHA256_NI __attribute__((target("sha,ssse3,sse4.1")))
#define ZI_SHA256_NI_STEP __attribute__((target("sha,ssse3,sse4.1"), always_inline)) inline

namespace {

constexpr std::uint32_t kBlockBytes = 64;
constexpr int kUpperPair = 0x0E;       // pshufd: lanes 2, 3 down to 0, 1 for the second two rounds
constexpr int kReverseLanes = 0x1B;    // pshufd order 3, 2, 1, 0
constexpr int kSwapPairs = 0xB1;       // pshufd order 2, 3, 0, 1
constexpr int kUpperHalfWords = 0xF0;  // pblendw: the upper four 16-bit lanes from the second
constexpr int kHalfBytes = 8;          // palignr by half a register
constexpr int kOneWord = 4;            // palignr by one 32-bit lane
constexpr int kWordsPerGroup = 4;      // message words (and rounds) per four_rounds call

// Four big-endian words, first word in the lowest lane.
ZI_SHA256_NI_STEP __m128i load_block_words(const std::uint8_t* p) {
    const __m128i swapBytes = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swapBytes);
}

// Four rounds (4g..4g+3) on the message words `w` of group g, with `prev` the group before.
// While the rounds run the schedule finishes group g+1 in `next` (whose sigma-0 part msg1 had
// added) and starts group g+3 in `prev`, whose words the rounds no longer need; each step runs
// only while a later group still needs it.
template <int Group, bool FinishNext, bool StartThird>
ZI_SHA256_NI_STEP void four_rounds(__m128i& abef, __m128i& cdgh, const __m128i& w, __m128i& prev, __m128i& next) {
    __m128i wk = _mm_add_epi32(
        w, _mm_load_si128(reinterpret_cast<const __m128i*>(zi_sha256_round_constants + kWordsPerGroup * Group)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    if constexpr (FinishNext) {
        next = _mm_add_epi32(next, _mm_alignr_epi8(w, prev, kOneWord));
        next = _mm_sha256msg2_epu32(next, w);
    }
    wk = _mm_shuffle_epi32(wk, kUpperPair);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
    if constexpr (StartThird) prev = _mm_sha256msg1_epu32(prev, w);
}

ZI_SHA256_NI ZiStatus sha256_compress_shani(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA256_STATE*>(core);
    // The instructions keep the working words as (A, B, E, F) and (C, D, G, H), A and C highest.
    const __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st->h)), kSwapPairs);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st->h + 4)), kReverseLanes);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, kHalfBytes);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, kUpperHalfWords);
    for (; length >= kBlockBytes; length -= kBlockBytes, data += kBlockBytes) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i m0 = load_block_words(data);
        __m128i m1 = load_block_words(data + 16);
        __m128i m2 = load_block_words(data + 32);
        __m128i m3 = load_block_words(data + 48);

        four_rounds<0, false, false>(abef, cdgh, m0, m3, m1);
        four_rounds<1, false, true>(abef, cdgh, m1, m0, m2);
        four_rounds<2, false, true>(abef, cdgh, m2, m1, m3);
        four_rounds<3, true, true>(abef, cdgh, m3, m2, m0);  // 12..15
        four_rounds<4, true, true>(abef, cdgh, m0, m3, m1);
        four_rounds<5, true, true>(abef, cdgh, m1, m0, m2);
        four_rounds<6, true, true>(abef, cdgh, m2, m1, m3);
        four_rounds<7, true, true>(abef, cdgh, m3, m2, m0);  // 28..31
        four_rounds<8, true, true>(abef, cdgh, m0, m3, m1);
        four_rounds<9, true, true>(abef, cdgh, m1, m0, m2);
        four_rounds<10, true, true>(abef, cdgh, m2, m1, m3);
        four_rounds<11, true, true>(abef, cdgh, m3, m2, m0);  // 44..47
        four_rounds<12, true, true>(abef, cdgh, m0, m3, m1);
        four_rounds<13, true, false>(abef, cdgh, m1, m0, m2);
        four_rounds<14, true, false>(abef, cdgh, m2, m1, m3);
        four_rounds<15, false, false>(abef, cdgh, m3, m2, m0);  // 60..63

        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, kReverseLanes);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, kSwapPairs);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st->h), _mm_blend_epi16(feba, dchg, kUpperHalfWords));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st->h + 4), _mm_alignr_epi8(dchg, feba, kHalfBytes));
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    zi_digest_vectors::clear_vector_registers();
    return ZI_ST_OK;
}

}  // namespace

const Z_DIGEST_CORE zi_core_sha224_shani = {zi_sha224_init, sha256_compress_shani,   zi_sha224_output,         nullptr,
                                            nullptr,        sizeof(ZI_SHA256_STATE), zi_sha256_core_descriptor};
const Z_DIGEST_CORE zi_core_sha256_shani = {zi_sha256_init, sha256_compress_shani,   zi_sha256_output,         nullptr,
                                            nullptr,        sizeof(ZI_SHA256_STATE), zi_sha256_core_descriptor};
