// Montgomery arithmetic of math library A: x is held as x R mod n with R = 2^(w s) for a
// modulus n of s words of w bits. Multiplication scans the operand a word at a time and
// reduces after each row; squaring forms each cross product once, doubles and adds the
// diagonal squares, then reduces. The 64-bit build sends reduced operands of the common
// sizes to library B's product and reduction kernels, which give the same values.

#include "kernel/mpa/mpa_generic.h"
#include "kernel/mpa/mpa_words.h"

#include "base/secure_mem.h"

#include <cstring>

namespace zi::mpa {

namespace {

// Word counts the kernel road takes on the stack.
constexpr std::int32_t kKernelRoadWords = 32;

template <class N>
ZiStatus zeroedResult(std::int32_t s, N* r) {
    if (r->capacity < 2 * s + 3) {
        if (ZiStatus rc = grow(2 * s + 3, r)) return rc;
    }
    std::memset(r->words, 0, static_cast<std::size_t>(2 * s + 3) * sizeof(WordOf<N>));
    r->length = 1;
    return ZI_ST_OK;
}

// After the rows: the value sits in words s .. 2s; move it down and subtract n once when it
// is not below n.
template <class N>
ZiStatus finish(const N* n, N* r) {
    const std::int32_t s = n->length;
    r->length = 2 * s + 1;
    rshiftWords(s, r);
    normalize(s, r);
    if (cmp(r, n) >= 0) return subFrom(n, r);
    return ZI_ST_OK;
}

// The kernel road of the 64-bit build: both operands reduced, the modulus of at most
// kKernelRoadWords words. The product goes through the unrolled (or column) product of
// library B, the reduction through its Montgomery reducer.
// a below n, for a no longer than n (both normalised), decided by the top words in the
// common case.
inline bool below(const Z_MPA_INT* a, const Z_MPA_INT* n) {
    if (a->length < n->length) return true;
    for (std::int32_t i = n->length - 1; i >= 0; --i) {
        if (a->words[i] != n->words[i]) return a->words[i] < n->words[i];
    }
    return false;
}

bool kernelRoad(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* n) {
    const std::int32_t s = n->length;
    return s <= kKernelRoadWords && a->length <= s && b->length <= s && below(a, n) && below(b, n);
}

// The operand's words, zero-extended to s words in `room` when it is shorter.
const std::uint64_t* fullWidth(const Z_MPA_INT* a, std::int32_t s, std::uint64_t* room) {
    if (a->length == s) return a->words;
    std::memcpy(room, a->words, static_cast<std::size_t>(a->length) * sizeof(std::uint64_t));
    std::memset(room + a->length, 0, static_cast<std::size_t>(s - a->length) * sizeof(std::uint64_t));
    return room;
}

ZiStatus kernelMontMul(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* n, std::uint64_t nInv, bool squaring,
                       Z_MPA_INT* r) {
    const std::int32_t s = n->length;
    if (r->capacity < 2 * s + 3) {
        if (ZiStatus rc = grow(2 * s + 3, r)) return rc;
    }
    std::uint64_t left[kKernelRoadWords], right[kKernelRoadWords], product[2 * kKernelRoadWords];
    const std::uint64_t* x = fullWidth(a, s, left);
    if (squaring) {
        // The scratch of 2s words is r's buffer, written only afterwards.
        zi_word_square(product, x, s, r->words);
    } else {
        const std::uint64_t* y = fullWidth(b, s, right);
        if (auto kernel = Words<std::uint64_t>::mulKernel(s)) {
            kernel(product, x, y, s);
        } else {
            zi_word_mul(product, x, s, y, s);
        }
    }
    zi_word_mont_reduce(r->words, product, n->words, s, nInv);
    std::int32_t length = s;
    while (length > 1 && r->words[length - 1] == 0) --length;
    r->length = length;
    // The product and the widened operands may derive from secrets: gone before returning.
    zi_mem_wipe(product, static_cast<std::size_t>(2 * s) * sizeof(std::uint64_t));
    if (x == left) zi_mem_wipe(left, static_cast<std::size_t>(s) * sizeof(std::uint64_t));
    if (!squaring && b->length != s) zi_mem_wipe(right, static_cast<std::size_t>(s) * sizeof(std::uint64_t));
    return ZI_ST_OK;
}

}  // namespace

template <class N>
ZiStatus montNegInv(const N* n, WordOf<N>* out) {
    using W = WordOf<N>;
    const W w = n->words[0];
    if ((w & 1) == 0) return ZI_MPA_ST_BAD_MODULUS;
    // The inverse modulo 4, then one bit more each step: a set bit i of w b is cleared by
    // adding 2^i to b.
    W b = (w & 3) == 3 ? 3 : 1;
    for (int i = 2; i < kWordBits<N>; ++i) {
        if (((static_cast<W>(w * b) >> i) & 1) != 0) b = static_cast<W>(b + (static_cast<W>(1) << i));
    }
    *out = static_cast<W>(0 - b);
    return ZI_ST_OK;
}

template <class N>
ZiStatus toMont(const N* x, const N* n, N* r) {
    if (x->length > n->length || (x->length == n->length && cmp(x, n) >= 0)) return ZI_MPA_ST_NOT_BELOW_MODULUS;
    const std::int32_t s = n->length;
    Scratch<N> shifted(n->memory);
    if (ZiStatus rc = grow(2 * s + 1, shifted.get())) return rc;
    if (ZiStatus rc = copy(x, shifted.get())) return rc;
    if (ZiStatus rc = lshiftWords(s, shifted.get())) return rc;
    return mod(shifted.get(), n, r);
}

template <class N>
ZiStatus montMul(const N* a, const N* b, const N* n, WordOf<N> nInv, N* r) {
    if constexpr (std::is_same_v<N, Z_MPA_INT>) {
        if (kernelRoad(a, b, n)) return kernelMontMul(a, b, n, nInv, false, r);
    }
    const std::int32_t s = n->length;
    if (ZiStatus rc = zeroedResult(s, r)) return rc;
    for (std::int32_t i = 0; i < a->length; ++i) {
        mulWordAddAt(a->words[i], b, 0, b->length, r, i);
        mulWordAddAt(static_cast<WordOf<N>>(nInv * r->words[i]), n, 0, s, r, i);
    }
    for (std::int32_t i = a->length; i < s; ++i) {
        mulWordAddAt(static_cast<WordOf<N>>(nInv * r->words[i]), n, 0, s, r, i);
    }
    return finish(n, r);
}

template <class N>
ZiStatus montSqr(const N* a, const N* n, WordOf<N> nInv, N* r) {
    if constexpr (std::is_same_v<N, Z_MPA_INT>) {
        if (kernelRoad(a, a, n)) return kernelMontMul(a, a, n, nInv, true, r);
    }
    const std::int32_t s = n->length;
    if (ZiStatus rc = zeroedResult(s, r)) return rc;
    // The cross products a[i] x a[j], i < j, each once.
    for (std::int32_t i = 0; i + 1 < a->length; ++i) {
        mulWordAddAt(a->words[i], a, i + 1, a->length - i - 1, r, 2 * i + 1);
    }
    normalize(2 * s - 1, r);
    if (ZiStatus rc = addTo(r, r)) return rc;
    if (ZiStatus rc = addSquares(a, r)) return rc;
    for (std::int32_t i = 0; i < s; ++i) {
        mulWordAddAt(static_cast<WordOf<N>>(nInv * r->words[i]), n, 0, s, r, i);
    }
    return finish(n, r);
}

template <class N>
ZiStatus fromMont(const N* x, const N* n, WordOf<N> nInv, N* r) {
    Scratch<N> one(n->memory);
    if (ZiStatus rc = setWord(WordOf<N>{1}, one.get())) return rc;
    return montMul(x, one.get(), n, nInv, r);
}

template <class N>
ZiStatus addSquares(const N* a, N* r) {
    using W = WordOf<N>;
    const std::int32_t top = r->length > 2 * a->length ? r->length : 2 * a->length;
    if (r->capacity < top + 1) {
        if (ZiStatus rc = ensureWords(top + 1, r)) return rc;
    }
    for (std::int32_t i = r->length; i <= top; ++i) r->words[i] = 0;
    for (std::int32_t i = 0; i < a->length; ++i) {
        W high = 0;
        const W low = Words<W>::mulWide(&high, a->words[i], a->words[i]);
        W* at = r->words + 2 * i;
        at[0] += low;
        W carry = at[0] < low ? 1 : 0;
        at[1] += high;
        W carry2 = at[1] < high ? 1 : 0;
        at[1] += carry;
        carry2 += at[1] < carry ? 1 : 0;
        for (W* up = at + 2; carry2 != 0; ++up) {
            *up += carry2;
            carry2 = *up < carry2 ? 1 : 0;
        }
    }
    normalize(top, r);
    return ZI_ST_OK;
}

template <class N>
ZiStatus modPowOdd(const N* base, const N* e, const N* n, N* r) {
    using W = WordOf<N>;
    W nInv = 0;
    if (ZiStatus rc = montNegInv(n, &nInv)) return rc;
    Scratch<N> reduced(n->memory), x(n->memory), acc(n->memory), next(n->memory), one(n->memory);
    if (ZiStatus rc = mod(base, n, reduced.get())) return rc;
    if (ZiStatus rc = toMont(reduced.get(), n, x.get())) return rc;
    if (ZiStatus rc = setWord(W{1}, one.get())) return rc;
    if (ZiStatus rc = mod(one.get(), n, one.get())) return rc;
    if (ZiStatus rc = toMont(one.get(), n, acc.get())) return rc;
    for (int bit = numBits(e) - 1; bit >= 0; --bit) {
        if (ZiStatus rc = montSqr(acc.get(), n, nInv, next.get())) return rc;
        if (testBit(bit, e) != 0) {
            if (ZiStatus rc = montMul(next.get(), x.get(), n, nInv, acc.get())) return rc;
        } else {
            if (ZiStatus rc = copy(next.get(), acc.get())) return rc;
        }
    }
    return fromMont(acc.get(), n, nInv, r);
}

#define ZI_MPA_INSTANTIATE(N)                                                  \
    template ZiStatus montNegInv<N>(const N*, WordOf<N>*);                     \
    template ZiStatus toMont<N>(const N*, const N*, N*);                       \
    template ZiStatus fromMont<N>(const N*, const N*, WordOf<N>, N*);          \
    template ZiStatus montMul<N>(const N*, const N*, const N*, WordOf<N>, N*); \
    template ZiStatus montSqr<N>(const N*, const N*, WordOf<N>, N*);           \
    template ZiStatus addSquares<N>(const N*, N*);                             \
    template ZiStatus modPowOdd<N>(const N*, const N*, const N*, N*);
ZI_MPA_INSTANTIATE(Z_MPA_INT)
ZI_MPA_INSTANTIATE(Z_MPA_INT32)
#undef ZI_MPA_INSTANTIATE

}  // namespace zi::mpa

using namespace zi::mpa;

ZiStatus zi_mpa_mont_neg_inv(const Z_MPA_INT* n, std::uint64_t* out) { return montNegInv(n, out); }
ZiStatus zi_mpa_to_mont(const Z_MPA_INT* x, const Z_MPA_INT* n, Z_MPA_INT* r) { return toMont(x, n, r); }
ZiStatus zi_mpa_from_mont(const Z_MPA_INT* x, const Z_MPA_INT* n, std::uint64_t nInv, Z_MPA_INT* r) {
    return fromMont(x, n, nInv, r);
}
ZiStatus zi_mpa_mont_mul(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* n, std::uint64_t nInv, Z_MPA_INT* r) {
    return montMul(a, b, n, nInv, r);
}
ZiStatus zi_mpa_mont_sqr(const Z_MPA_INT* a, const Z_MPA_INT* n, std::uint64_t nInv, Z_MPA_INT* r) {
    return montSqr(a, n, nInv, r);
}
ZiStatus zi_mpa_add_squares(const Z_MPA_INT* a, Z_MPA_INT* r) { return addSquares(a, r); }
