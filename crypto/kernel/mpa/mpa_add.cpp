// Library-A addition, subtraction and shifts. The carry chains run in the word kernels over the
// common length; only the tail beyond the shorter operand is walked word by word, so the
// shorter operand is never written.

#include "kernel/mpa/mpa_generic.h"
#include "kernel/mpa/mpa_words.h"

#include <cstring>

namespace zi::mpa {

namespace {

// Room for n words in a target that may be one of the operands: an operand's value is kept,
// a plain target is grown without keeping it.
template <class N>
ZiStatus targetRoom(std::int32_t n, N* r, bool aliased) {
    return aliased ? ensureWords(n, r) : grow(n, r);
}

}  // namespace

// The kernel sums the m words both operands have, then the carry walks through the longer
// operand's other n - m words into r. With 64-bit words, {2^64 - 1} + {1} leaves word 0 at 0 with
// carry 1, so r becomes {0, 1} with length 2.
template <class N>
ZiStatus add(const N* a, const N* b, N* r) {
    using W = WordOf<N>;
    const N* longer = a->length >= b->length ? a : b;
    const N* shorter = longer == a ? b : a;
    const std::int32_t n = longer->length, m = shorter->length;
    // longer and shorter point at the records, not at the word buffers, so if r is an operand and
    // gets a new buffer here, the reads below use the new one. Word n is written even when the
    // carry is 0, hence n + 1.
    if (r->capacity < n + 1) {
        if (ZiStatus rc = targetRoom(n + 1, r, r == a || r == b)) return rc;
    }
    W carry = Words<W>::add(r->words, longer->words, shorter->words, m);
    for (std::int32_t i = m; i < n; ++i) {
        const W w = longer->words[i] + carry;
        // The sum is below the carry only when an all-ones word took a carry of 1 and wrapped to
        // 0.
        carry = w < carry ? 1 : 0;
        r->words[i] = w;
    }
    r->words[n] = carry;
    r->length = n + static_cast<std::int32_t>(carry);
    return ZI_ST_OK;
}

template <class N>
ZiStatus addTo(const N* a, N* r) {
    using W = WordOf<N>;
    const std::int32_t n = a->length > r->length ? a->length : r->length;
    const std::int32_t m = a->length;
    if (r->capacity < n + 1) {
        if (ZiStatus rc = ensureWords(n + 1, r)) return rc;
    }
    // Words past r's length can hold leftovers, for instance after rshiftWords, so they are
    // cleared before the kernel adds into them. Word n starting at 0 also ends the carry loop
    // there at the latest.
    for (std::int32_t i = r->length; i <= n; ++i) r->words[i] = 0;
    W carry = Words<W>::add(r->words, r->words, a->words, m);
    for (std::int32_t i = m; carry != 0 && i <= n; ++i) carry = ++r->words[i] == 0 ? 1 : 0;
    r->length = r->words[n] != 0 ? n + 1 : n;
    return ZI_ST_OK;
}

template <class N>
ZiStatus addWord(WordOf<N> word, N* r) {
    r->words[0] += word;
    // An unsigned sum that wrapped is smaller than the word just added, so this comparison detects
    // the carry.
    if (r->words[0] >= word) return ZI_ST_OK;
    std::int32_t i = 1;
    for (; i < r->length; ++i) {
        if (++r->words[i] != 0) return ZI_ST_OK;
    }
    // The carry leaves the top word: one word longer.
    if (r->capacity < r->length + 1) {
        if (ZiStatus rc = ensureWords(r->length + 2, r)) return rc;
    }
    r->words[r->length] = 1;
    ++r->length;
    return ZI_ST_OK;
}

template <class N>
ZiStatus sub(const N* a, const N* b, N* r) {
    using W = WordOf<N>;
    // Relies on normalised operands: only then do fewer words mean a smaller value.
    if (a->length < b->length) return ZI_MPA_ST_NEGATIVE;
    const std::int32_t n = a->length, m = b->length;
    if (r->capacity < n) {
        if (ZiStatus rc = targetRoom(n, r, r == a || r == b)) return rc;
    }
    W borrow = Words<W>::sub(r->words, a->words, b->words, m);
    for (std::int32_t i = m; i < n; ++i) {
        // The old word is kept in w because r may be a, and the borrow test needs the value from
        // before the write.
        const W w = a->words[i];
        r->words[i] = w - borrow;
        borrow = w < borrow ? 1 : 0;
    }
    // A borrow out of the top word means a < b. r's words are already overwritten and its length
    // is not updated, so r holds no usable value after this status.
    if (borrow != 0) return ZI_MPA_ST_NEGATIVE;
    // High words may cancel: {0, 1} - {1} gives {2^64 - 1, 0}, which has to shrink to one word.
    normalize(n - 1, r);
    return ZI_ST_OK;
}

template <class N>
ZiStatus subFrom(const N* a, N* r) {
    using W = WordOf<N>;
    if (a->length > r->length) return ZI_MPA_ST_NEGATIVE;
    W borrow = Words<W>::sub(r->words, r->words, a->words, a->length);
    if (borrow != 0 && a->length == r->length) return ZI_MPA_ST_NEGATIVE;
    // Stops at the first non-zero word, which absorbs the borrow; zero words wrap to all ones and
    // pass it on.
    for (std::int32_t i = a->length; borrow != 0 && i < r->length; ++i) {
        borrow = r->words[i]-- == 0 ? 1 : 0;
    }
    if (borrow != 0) return ZI_MPA_ST_NEGATIVE;
    normalize(r->length - 1, r);
    return ZI_ST_OK;
}

template <class N>
ZiStatus subWord(WordOf<N> word, N* r) {
    if (r->words[0] >= word) {
        r->words[0] -= word;
        return ZI_ST_OK;
    }
    // With a single word there is nothing to borrow from, and r is still unchanged here.
    if (r->length == 1) return ZI_MPA_ST_NEGATIVE;
    r->words[0] -= word;
    std::int32_t i = 1;
    while (i < r->length && r->words[i]-- == 0) ++i;
    if (i == r->length) return ZI_MPA_ST_NEGATIVE;
    // At most one word is lost: the top becomes 0 only if it was 1 and the borrow reached it, and
    // the word below has then wrapped to a non-zero value. {0, 0, 1} - 1 becomes two all-ones
    // words.
    if (r->words[r->length - 1] == 0) --r->length;
    return ZI_ST_OK;
}

template <class N>
ZiStatus lshiftWords(std::int32_t k, N* a) {
    using W = WordOf<N>;
    if (k <= 0) return ZI_ST_OK;
    const std::int32_t length = a->length + k;
    if (a->capacity < length) {
        if (ZiStatus rc = ensureWords(length + 1, a)) return rc;
    }
    // The ranges overlap when k is below the length, so memmove is required, and the low words may
    // be cleared only after the move.
    std::memmove(a->words + k, a->words, static_cast<std::size_t>(a->length) * sizeof(W));
    std::memset(a->words, 0, static_cast<std::size_t>(k) * sizeof(W));
    // Matters for a zero value, which would otherwise be left with k + 1 zero words.
    normalize(length - 1, a);
    return ZI_ST_OK;
}

template <class N>
ZiStatus lshift(std::int32_t bits, N* a) {
    using W = WordOf<N>;
    constexpr int kBits = kWordBits<N>;
    if (bits <= 0) return ZI_ST_OK;
    if (bits >= kBits) {
        if (ZiStatus rc = lshiftWords(bits / kBits, a)) return rc;
    }
    const int s = bits % kBits;
    // Besides saving work, this keeps the shifts by kBits - s below the word width, where a
    // full-width shift would be undefined. A 64-bit shift by 70 moves one word, then s = 6 bits.
    if (s == 0) return ZI_ST_OK;
    const std::int32_t length = a->length;
    const W spill = a->words[length - 1] >> (kBits - s);
    if (spill != 0) {
        if (a->capacity < length + 1) {
            if (ZiStatus rc = ensureWords(length + 2, a)) return rc;
        }
        a->words[length] = spill;
    }
    // Runs from the top down, so words[i - 1] is still unshifted when its high bits are taken.
    for (std::int32_t i = length - 1; i > 0; --i) {
        a->words[i] = static_cast<W>(a->words[i] << s) | (a->words[i - 1] >> (kBits - s));
    }
    a->words[0] = static_cast<W>(a->words[0] << s);
    if (spill != 0) a->length = length + 1;
    return ZI_ST_OK;
}

template <class N>
void rshiftWords(std::int32_t k, N* a) {
    using W = WordOf<N>;
    if (k <= 0) return;
    if (a->length - k > 0) {
        a->length -= k;
        std::memmove(a->words, a->words + k, static_cast<std::size_t>(a->length) * sizeof(W));
    } else {
        // Everything is shifted out; zero is still one word of value 0.
        a->words[0] = 0;
        a->length = 1;
    }
}

template <class N>
void rshift(std::int32_t bits, N* a) {
    using W = WordOf<N>;
    constexpr int kBits = kWordBits<N>;
    if (bits <= 0) return;
    if (bits >= kBits) rshiftWords(bits / kBits, a);
    const int s = bits % kBits;
    if (s == 0) return;
    const std::int32_t top = a->length - 1;
    // Runs upwards, the reverse of lshift, so words[i + 1] is still unshifted when its low bits
    // are taken.
    for (std::int32_t i = 0; i < top; ++i) {
        a->words[i] = (a->words[i] >> s) | static_cast<W>(a->words[i + 1] << (kBits - s));
    }
    a->words[top] >>= s;
    // One word is enough to drop: if a non-zero top becomes 0, its bits have all moved into the
    // word below.
    if (a->words[top] == 0 && top > 0) a->length = top;
}

template <class N>
ZiStatus shr1Into(const N* source, N* target) {
    using W = WordOf<N>;
    constexpr int kBits = kWordBits<N>;
    const std::int32_t length = source->length;
    // grow may discard the target's value, which is harmless: a target that is also the source
    // already has the capacity and skips this.
    if (target->capacity < length) {
        if (ZiStatus rc = grow(length, target)) return rc;
    }
    const W top = source->words[length - 1];
    for (std::int32_t i = 0; i + 1 < length; ++i) {
        target->words[i] = static_cast<W>(source->words[i + 1] << (kBits - 1)) | (source->words[i] >> 1);
    }
    target->words[length - 1] = top >> 1;
    // A top word of 1 moves wholly into the word below, so the length drops by one: {0, 1} becomes
    // {2^63}. A single word stays even when it becomes 0.
    target->length = top < 2 && length > 1 ? length - 1 : length;
    return ZI_ST_OK;
}

// The template bodies live in this .cpp, so other translation units link against these explicit
// instantiations; a new operation needs a line here for both word sizes.
#define ZI_MPA_INSTANTIATE(N)                           \
    template ZiStatus add<N>(const N*, const N*, N*);   \
    template ZiStatus addTo<N>(const N*, N*);           \
    template ZiStatus addWord<N>(WordOf<N>, N*);        \
    template ZiStatus sub<N>(const N*, const N*, N*);   \
    template ZiStatus subFrom<N>(const N*, N*);         \
    template ZiStatus subWord<N>(WordOf<N>, N*);        \
    template ZiStatus lshiftWords<N>(std::int32_t, N*); \
    template ZiStatus lshift<N>(std::int32_t, N*);      \
    template void rshiftWords<N>(std::int32_t, N*);     \
    template void rshift<N>(std::int32_t, N*);          \
    template ZiStatus shr1Into<N>(const N*, N*);
ZI_MPA_INSTANTIATE(Z_MPA_INT)
ZI_MPA_INSTANTIATE(Z_MPA_INT32)
#undef ZI_MPA_INSTANTIATE

}  // namespace zi::mpa

using namespace zi::mpa;

ZiStatus zi_mpa_add(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r) { return add(a, b, r); }
ZiStatus zi_mpa_add_to(const Z_MPA_INT* a, Z_MPA_INT* r) { return addTo(a, r); }
ZiStatus zi_mpa_add_word(std::uint64_t word, Z_MPA_INT* r) { return addWord(word, r); }
ZiStatus zi_mpa_sub(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r) { return sub(a, b, r); }
ZiStatus zi_mpa_sub_from(const Z_MPA_INT* a, Z_MPA_INT* r) { return subFrom(a, r); }
ZiStatus zi_mpa_sub_word(std::uint64_t word, Z_MPA_INT* r) { return subWord(word, r); }
ZiStatus zi_mpa_lshift_words(std::int32_t k, Z_MPA_INT* a) { return lshiftWords(k, a); }
ZiStatus zi_mpa_lshift(std::int32_t bits, Z_MPA_INT* a) { return lshift(bits, a); }
// The right shifts never allocate and cannot fail, so the status is constant.
ZiStatus zi_mpa_rshift_words(std::int32_t k, Z_MPA_INT* a) {
    rshiftWords(k, a);
    return ZI_ST_OK;
}
ZiStatus zi_mpa_rshift(std::int32_t bits, Z_MPA_INT* a) {
    rshift(bits, a);
    return ZI_ST_OK;
}
ZiStatus zi_mpa_shr1_into(const Z_MPA_INT* source, Z_MPA_INT* target) { return shr1Into(source, target); }
