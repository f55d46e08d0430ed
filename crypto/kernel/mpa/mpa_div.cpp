// Library-A division (schoolbook long division with a normalising shift, Knuth's algorithm D
// in whole-word digits), reduction, the modular add, subtract and multiply, the residue by one
// word and the greatest common divisor.

#include "kernel/mpa/mpa_generic.h"
#include "kernel/mpa/mpa_words.h"

#include <cstring>
#include <type_traits>

namespace zi::mpa {

namespace {

// The double-width type of a word.
template <class W>
using Wide = std::conditional_t<sizeof(W) == 8, unsigned __int128, std::uint64_t>;

// 1, 0 or -1 comparing n words from the top.
template <class W>
int compareWords(const W* a, const W* b, std::int32_t n) {
    for (std::int32_t i = n - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

}  // namespace

// Needs high no greater than d. Below d the quotient fits in one word; at d it would not, so the
// all-ones word is returned without dividing.
template <class W>
W div2by1(W high, W low, W d) {
    // A remainder top word equal to the divisor's gives the largest digit; the corrections of
    // the long division bring it down.
    if (high == d) return static_cast<W>(~static_cast<W>(0));
    if constexpr (sizeof(W) == 8) {
        return zi_word_div_wide(high, low, d);
    } else {
        return static_cast<W>(((static_cast<std::uint64_t>(high) << 32) | low) / d);
    }
}

// q and r must be different records, and q must not be a: when a is below d, q is zeroed before a
// is copied to r. r may be d, which is copied before r is written. A failure part-way can leave
// intermediate values in both.
template <class N>
ZiStatus divmod(const N* a, const N* d, N* q, N* r) {
    using W = WordOf<N>;
    if (d->length < 1 || d->words == nullptr || isZero(d)) return ZI_MPA_ST_DIVIDE_BY_ZERO;
    if (isOne(d)) {
        if (ZiStatus rc = copy(a, q)) return rc;
        return setWord(W{0}, r);
    }
    const int order = cmp(a, d);
    if (order < 0) {
        if (ZiStatus rc = setWord(W{0}, q)) return rc;
        return copy(a, r);
    }
    if (order == 0) {
        if (ZiStatus rc = setWord(W{1}, q)) return rc;
        return setWord(W{0}, r);
    }

    // Shift both so that the divisor's top word has its top bit set.
    const int shift = (kWordBits<N> - numBits(d) % kWordBits<N>) % kWordBits<N>;
    Scratch<N> divisor(a->memory), product(a->memory);
    if (ZiStatus rc = copy(d, divisor.get())) return rc;
    // Scaling both numbers by the same power of two keeps the quotient. With 64-bit words a 70-bit
    // divisor gives shift 58, and a 128-bit one gives 0 through the outer modulo.
    if (ZiStatus rc = lshift(shift, divisor.get())) return rc;
    if (ZiStatus rc = copy(a, r)) return rc;
    if (ZiStatus rc = lshift(shift, r)) return rc;

    const std::int32_t n = divisor->length;
    const std::int32_t m = r->length - n;
    if (ZiStatus rc = grow(m + 1, q)) return rc;
    std::memset(q->words, 0, static_cast<std::size_t>(q->capacity) * sizeof(W));
    q->length = m + 1;
    if (ZiStatus rc = grow(n + 1, product.get())) return rc;

    const W* D = divisor->words;
    const W top = D[n - 1];
    std::int32_t j = m;
    // At the head of each turn the remainder has at most n words from position j up. With fewer
    // than n, digit j stays at the zero already stored in q.
    while (j >= 0) {
        if (r->length - j < n) {
            --j;
            continue;
        }
        // This succeeds at most once per position: the divisor's top bit is set, so n remainder
        // words are less than twice the divisor.
        if (compareWords(r->words + j, D, n) >= 0) {
            // The remainder's top n words reach the divisor: this digit takes one more.
            ++q->words[j];
            (void)Words<W>::sub(r->words + j, r->words + j, D, n);
            normalize(r->length - 1, r);
            continue;
        }
        // The n words at the old j are now below the divisor, so after the step down r->words[j +
        // n] is at most top, as div2by1 requires.
        if (--j < 0) break;
        W qhat = div2by1(r->words[j + n], r->words[j + n - 1], top);
        std::memset(product->words, 0, static_cast<std::size_t>(n + 1) * sizeof(W));
        mulWordAddAt(qhat, divisor.get(), 0, n, product.get(), 0);
        // The estimate looks at the divisor's top word alone and can be up to two too large. In
        // decimal digits, 450 by 58 estimates 45 / 5 = 9; 522 and 464 exceed 450, so the digit
        // drops to 7 and 450 - 406 leaves 44.
        while (compareWords(product->words, r->words + j, n + 1) > 0) {
            --qhat;
            const W borrow = Words<W>::sub(product->words, product->words, D, n);
            product->words[n] -= borrow;
        }
        q->words[j] = qhat;
        (void)Words<W>::sub(r->words + j, r->words + j, product->words, n + 1);
        normalize(r->length - 1, r);
    }
    // The remainder still carries the scaling, the quotient does not. The quotient's top digit, at
    // index m, may be zero.
    rshift(shift, r);
    normalize(m, q);
    return ZI_ST_OK;
}

template <class N>
ZiStatus mod(const N* a, const N* m, N* r) {
    Scratch<N> quotient(a->memory);
    return divmod(a, m, quotient.get(), r);
}

// For inputs below m the sum is below 2m, so one subtraction is enough: 5 + 6 mod 7 gives 11, then
// 4. r must not be m, which is read after r is written.
template <class N>
ZiStatus modAdd(const N* a, const N* b, const N* m, N* r) {
    if (ZiStatus rc = add(a, b, r)) return rc;
    if (cmp(r, m) < 0) return ZI_ST_OK;
    if (ZiStatus rc = subFrom(m, r)) return rc;
    if (cmp(r, m) < 0) return ZI_ST_OK;
    // Inputs that were not reduced.
    Scratch<N> reduced(m->memory);
    if (ZiStatus rc = mod(r, m, reduced.get())) return rc;
    return copy(reduced.get(), r);
}

template <class N>
ZiStatus modSub(const N* a, const N* b, const N* m, N* r) {
    using W = WordOf<N>;
    if (cmp(a, b) >= 0) {
        if (ZiStatus rc = sub(a, b, r)) return rc;
        if (cmp(r, m) < 0) return ZI_ST_OK;
        Scratch<N> reduced(m->memory);
        if (ZiStatus rc = mod(r, m, reduced.get())) return rc;
        return copy(reduced.get(), r);
    }
    Scratch<N> t(m->memory);
    if (ZiStatus rc = sub(b, a, t.get())) return rc;
    if (cmp(t.get(), m) > 0) {
        if (ZiStatus rc = mod(t.get(), m, t.get())) return rc;
        // A multiple of m reduces to zero, and m - 0 would return the unreduced m. A t equal to m
        // skips this branch and gets 0 from the final subtraction.
        if (isZero(t.get())) return setWord(W{0}, r);
    }
    return sub(m, t.get(), r);
}

template <class N>
ZiStatus modMul(const N* a, const N* b, const N* m, N* r) {
    Scratch<N> product(m->memory);
    if (ZiStatus rc = mul(a, b, product.get())) return rc;
    return mod(product.get(), m, r);
}

template <class N>
ZiStatus modWord(const N* a, WordOf<N> w, WordOf<N>* out) {
    using W = WordOf<N>;
    if (w == 0) return ZI_MPA_ST_BAD_MODULUS;
    // Horner's rule from the top word down; each step is one native division of a
    // double-width value by the word.
    Wide<W> rest = 0;
    // rest stays below w, so shifting it up one word and adding the next fits the double width.
    // With 32-bit words, 2^32 + 5 by 7 leaves 1, then 2.
    for (std::int32_t i = a->length - 1; i >= 0; --i) {
        rest = ((rest << kWordBits<N>) | a->words[i]) % w;
    }
    *out = static_cast<W>(rest);
    return ZI_ST_OK;
}

template <class N>
ZiStatus gcd(const N* a, const N* b, N* g) {
    // Euclid by remainders over three rotating numbers; the operands are copied first, so g
    // may be either of them.
    Scratch<N> x(a->memory), y(a->memory), z(a->memory);
    const bool aLarger = cmp(a, b) >= 0;
    if (ZiStatus rc = copy(aLarger ? a : b, x.get())) return rc;
    if (ZiStatus rc = copy(aLarger ? b : a, y.get())) return rc;
    if (isZero(y.get())) {
        if (isZero(x.get())) return ZI_MPA_ST_GCD_OF_ZEROS;
        return copy(x.get(), g);
    }
    N* older = x.get();
    N* divisor = y.get();
    N* rest = z.get();
    // The divisor is nonzero on every turn, since a zero remainder returns first, and remainders
    // shrink, so the loop ends. For 48 and 18 they are 12, 6 and 0, giving 6.
    for (;;) {
        if (ZiStatus rc = mod(older, divisor, rest)) return rc;
        if (isZero(rest)) return copy(divisor, g);
        N* spare = older;
        older = divisor;
        divisor = rest;
        rest = spare;
    }
}

// The header only declares these templates, so one used from another source file must be
// instantiated here for each record type.
#define ZI_MPA_INSTANTIATE(N)                                      \
    template ZiStatus divmod<N>(const N*, const N*, N*, N*);       \
    template ZiStatus mod<N>(const N*, const N*, N*);              \
    template ZiStatus modAdd<N>(const N*, const N*, const N*, N*); \
    template ZiStatus modSub<N>(const N*, const N*, const N*, N*); \
    template ZiStatus modMul<N>(const N*, const N*, const N*, N*); \
    template ZiStatus modWord<N>(const N*, WordOf<N>, WordOf<N>*); \
    template ZiStatus gcd<N>(const N*, const N*, N*);
ZI_MPA_INSTANTIATE(Z_MPA_INT)
ZI_MPA_INSTANTIATE(Z_MPA_INT32)
#undef ZI_MPA_INSTANTIATE
template std::uint64_t div2by1<std::uint64_t>(std::uint64_t, std::uint64_t, std::uint64_t);
template std::uint32_t div2by1<std::uint32_t>(std::uint32_t, std::uint32_t, std::uint32_t);

}  // namespace zi::mpa

using namespace zi::mpa;

ZiStatus zi_mpa_divmod(const Z_MPA_INT* a, const Z_MPA_INT* d, Z_MPA_INT* q, Z_MPA_INT* r) {
    return divmod(a, d, q, r);
}
ZiStatus zi_mpa_mod(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) { return mod(a, m, r); }
ZiStatus zi_mpa_mod_add(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return modAdd(a, b, m, r);
}
ZiStatus zi_mpa_mod_sub(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return modSub(a, b, m, r);
}
ZiStatus zi_mpa_mod_mul(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return modMul(a, b, m, r);
}
ZiStatus zi_mpa_mod_word(const Z_MPA_INT* a, std::uint64_t w, std::uint64_t* out) { return modWord(a, w, out); }
ZiStatus zi_mpa_gcd(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* g) { return gcd(a, b, g); }
std::uint64_t zi_mpa_div_2by1(std::uint64_t high, std::uint64_t low, std::uint64_t d) { return div2by1(high, low, d); }
