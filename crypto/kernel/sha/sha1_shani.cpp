// SHA-1 compression with the processor's SHA instructions: four rounds per instruction, the
// message schedule in the same vector registers. Only this file's functions are built for
// those instructions; the record that uses them is chosen where the processor reports them.
// The chaining state is the same five words as the other SHA-1 cores', so saved states move
// between them.

#include "kernel/sha/digest_vectors.h"
#include "kernel/sha/sha_cores.h"

#include <immintrin.h>

#define ZI_SHA1_NI __attribute__((target("sha,ssse3,sse4.1")))
#define ZI_SHA1_NI_STEP __attribute__((target("sha,ssse3,sse4.1"), always_inline)) inline

namespace {

// Round functions as sha1rnds4 numbers them: choose, parity, majority, parity.
constexpr int kChoose = 0, kParity = 1, kMajority = 2, kParityLate = 3;

constexpr std::uint32_t kBlockBytes = 64;
constexpr int kReverseLanes = 0x1B;  // pshufd order 3, 2, 1, 0

// Reverses the bytes of each 32-bit lane and the order of the lanes: the block's first
// big-endian word lands in the highest lane, where the instructions take it.
ZI_SHA1_NI_STEP __m128i load_block_words(const std::uint8_t* p) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// Four rounds on the message words `w` (rounds 4g..4g+3). `e` carries the fifth working word
// into this group and `next` takes it for the following one. While the rounds run, the schedule
// finishes the words of the next group (msg2), adds these words to the group after it (xor) and
// starts the group three ahead (msg1); each step runs only while a later group still needs it.
template <int F, bool FinishNext, bool AddSecond, bool StartThird>
ZI_SHA1_NI_STEP void four_rounds(__m128i& abcd, __m128i& e, __m128i& next, const __m128i& w, __m128i& w1, __m128i& w2,
                                 __m128i& w3) {
    e = _mm_sha1nexte_epu32(e, w);
    next = abcd;
    if constexpr (FinishNext) w1 = _mm_sha1msg2_epu32(w1, w);
    abcd = _mm_sha1rnds4_epu32(abcd, e, F);
    if constexpr (StartThird) w3 = _mm_sha1msg1_epu32(w3, w);
    if constexpr (AddSecond) w2 = _mm_xor_si128(w2, w);
}

ZI_SHA1_NI ZiStatus sha1_compress_shani(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA1_STATE*>(core);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st->h)), kReverseLanes);
    __m128i e0 = _mm_set_epi32(static_cast<int>(st->h[4]), 0, 0, 0);
    __m128i e1;
    for (; length >= kBlockBytes; length -= kBlockBytes, data += kBlockBytes) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        __m128i m0 = load_block_words(data);
        __m128i m1 = load_block_words(data + 16);
        __m128i m2 = load_block_words(data + 32);
        __m128i m3 = load_block_words(data + 48);

        // Rounds 0..3 take E as it is, with the first words added.
        e0 = _mm_add_epi32(e0, m0);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, kChoose);
        four_rounds<kChoose, false, false, true>(abcd, e1, e0, m1, m2, m3, m0);
        four_rounds<kChoose, false, true, true>(abcd, e0, e1, m2, m3, m0, m1);
        four_rounds<kChoose, true, true, true>(abcd, e1, e0, m3, m0, m1, m2);
        four_rounds<kChoose, true, true, true>(abcd, e0, e1, m0, m1, m2, m3);  // 16..19
        four_rounds<kParity, true, true, true>(abcd, e1, e0, m1, m2, m3, m0);
        four_rounds<kParity, true, true, true>(abcd, e0, e1, m2, m3, m0, m1);
        four_rounds<kParity, true, true, true>(abcd, e1, e0, m3, m0, m1, m2);
        four_rounds<kParity, true, true, true>(abcd, e0, e1, m0, m1, m2, m3);
        four_rounds<kParity, true, true, true>(abcd, e1, e0, m1, m2, m3, m0);  // 36..39
        four_rounds<kMajority, true, true, true>(abcd, e0, e1, m2, m3, m0, m1);
        four_rounds<kMajority, true, true, true>(abcd, e1, e0, m3, m0, m1, m2);
        four_rounds<kMajority, true, true, true>(abcd, e0, e1, m0, m1, m2, m3);
        four_rounds<kMajority, true, true, true>(abcd, e1, e0, m1, m2, m3, m0);
        four_rounds<kMajority, true, true, true>(abcd, e0, e1, m2, m3, m0, m1);  // 56..59
        four_rounds<kParityLate, true, true, true>(abcd, e1, e0, m3, m0, m1, m2);
        four_rounds<kParityLate, true, true, true>(abcd, e0, e1, m0, m1, m2, m3);  // 64..67
        four_rounds<kParityLate, true, true, false>(abcd, e1, e0, m1, m2, m3, m0);
        four_rounds<kParityLate, true, false, false>(abcd, e0, e1, m2, m3, m0, m1);
        four_rounds<kParityLate, false, false, false>(abcd, e1, e0, m3, m0, m1, m2);  // 76..79

        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st->h), _mm_shuffle_epi32(abcd, kReverseLanes));
    st->h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    zi_digest_vectors::clear_vector_registers();
    return ZI_ST_OK;
}

}  // namespace

const Z_DIGEST_CORE zi_core_sha1_shani = {zi_sha1_init, sha1_compress_shani,   zi_sha1_output,         nullptr,
                                          nullptr,      sizeof(ZI_SHA1_STATE), zi_sha1_core_descriptor};
