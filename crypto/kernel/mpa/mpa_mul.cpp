// Library-A products and squares, unreduced: equal lengths that have an unrolled kernel go to
// it, every other shape to the schoolbook rows; the square uses the symmetric-product method.

#include "kernel/mpa/mpa_generic.h"
#include "kernel/mpa/mpa_words.h"

#include <cstring>

namespace zi::mpa {

// Adds w times count words of a, from index first, into r at offset. The carry then ripples up
// until a word absorbs it, with no bound check: the caller must provide enough initialised words
// above. Adding 1 to an all-ones word wraps to 0, which is below the carry, so it moves on.
// r->length is left for the caller to set.
template <class N>
void mulWordAddAt(WordOf<N> w, const N* a, std::int32_t first, std::int32_t count, N* r, std::int32_t offset) {
    using W = WordOf<N>;
    W carry = Words<W>::mulAdd(r->words + offset, a->words + first, count, w);
    for (std::int32_t i = offset + count; carry != 0; ++i) {
        r->words[i] += carry;
        carry = r->words[i] < carry ? 1 : 0;
    }
}

namespace {

// Clears r before reading the operands, so r must be neither of them. The rows added so far never
// exceed the full product, so carries stay within the n cleared words.
template <class N>
void schoolbookRows(const N* a, const N* b, N* r) {
    const std::int32_t n = a->length + b->length;
    std::memset(r->words, 0, static_cast<std::size_t>(n) * sizeof(WordOf<N>));
    for (std::int32_t i = 0; i < a->length; ++i) mulWordAddAt(a->words[i], b, 0, b->length, r, i);
}

}  // namespace

// r must be a separate record from a and b, because the row path clears it first. Neither path
// sets r->length; normalize does that afterwards, dropping a zero top word.
template <class N>
ZiStatus mul(const N* a, const N* b, N* r) {
    using W = WordOf<N>;
    const std::int32_t n = a->length + b->length;
    if (r->capacity < n) {
        if (ZiStatus rc = grow(n, r)) return rc;
    }
    auto kernel = a->length == b->length ? Words<W>::mulKernel(a->length) : nullptr;
    if (kernel != nullptr) {
        kernel(r->words, a->words, b->words, a->length);
    } else {
        schoolbookRows(a, b, r);
    }
    normalize(n - 1, r);
    return ZI_ST_OK;
}

template <class N>
ZiStatus mulSchoolbook(const N* a, const N* b, N* r) {
    const std::int32_t n = a->length + b->length;
    if (r->capacity < n) {
        if (ZiStatus rc = grow(n, r)) return rc;
    }
    schoolbookRows(a, b, r);
    normalize(n - 1, r);
    return ZI_ST_OK;
}

// a must be normalised, because only the top word of the result is tested to set the length. One
// word holding 3 squares to 9 with a zero upper word, so the length is 1.
template <class N>
ZiStatus square(const N* a, N* r) {
    using W = WordOf<N>;
    const std::int32_t n = a->length;
    // 2n words for the square and 2n of scratch above them.
    if (r->capacity < 4 * n) {
        if (ZiStatus rc = grow(4 * n, r)) return rc;
    }
    Words<W>::square(r->words, a->words, n, r->words + 2 * n);
    // A normalised n-word number squares to 2n or 2n - 1 words; zero to one word.
    r->length = r->words[2 * n - 1] != 0 ? 2 * n : 2 * n - 1;
    return ZI_ST_OK;
}

#define ZI_MPA_INSTANTIATE(N)                                                                         \
    template void mulWordAddAt<N>(WordOf<N>, const N*, std::int32_t, std::int32_t, N*, std::int32_t); \
    template ZiStatus mul<N>(const N*, const N*, N*);                                                 \
    template ZiStatus mulSchoolbook<N>(const N*, const N*, N*);                                       \
    template ZiStatus square<N>(const N*, N*);
ZI_MPA_INSTANTIATE(Z_MPA_INT)
ZI_MPA_INSTANTIATE(Z_MPA_INT32)
#undef ZI_MPA_INSTANTIATE

}  // namespace zi::mpa

using namespace zi::mpa;

ZiStatus zi_mpa_mul(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r) { return mul(a, b, r); }
ZiStatus zi_mpa_square(const Z_MPA_INT* a, Z_MPA_INT* r) { return square(a, r); }
void zi_mpa_mul_word_add_at(std::uint64_t w, const Z_MPA_INT* a, std::int32_t first, std::int32_t count, Z_MPA_INT* r,
                            std::int32_t offset) {
    mulWordAddAt(w, a, first, count, r, offset);
}
