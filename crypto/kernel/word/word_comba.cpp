// Comba product and square and the fixed-size Montgomery reducers. Each size is straight-line
// code: the column loops are expanded at compile time (fold expressions over index
// sequences), so every kernel is one unrolled block without loops or branches.

#include "kernel/word/word.h"
#include "kernel/word/word_carry.h"
#include "kernel/word/word_mulx.h"

#include <utility>

using namespace zi_word_detail;

namespace {

#define ZI_INLINE __attribute__((always_inline)) inline

// First index i of column c of a K x K product (i + j = c, both below K).
constexpr int columnStart(int K, int c) { return c < K ? 0 : c - K + 1; }
constexpr int columnLength(int K, int c) { return c < K ? c + 1 : 2 * K - 1 - c; }

// ---- product ---------------------------------------------------------------------------------

template <int K, int C, std::size_t... I>
ZI_INLINE void mulColumn(Accumulator& acc, const ZiWord* a, const ZiWord* b, std::index_sequence<I...>) {
    constexpr int s = columnStart(K, C);
    (acc.mac(a[s + static_cast<int>(I)], b[C - s - static_cast<int>(I)]), ...);
}

template <int K, std::size_t... C>
ZI_INLINE void combaMul(ZiWord* r, const ZiWord* a, const ZiWord* b, std::index_sequence<C...>) {
    Accumulator acc;
    ((mulColumn<K, static_cast<int>(C)>(acc, a, b, std::make_index_sequence<columnLength(K, static_cast<int>(C))>()),
      r[C] = acc.shift()),
     ...);
    r[2 * K - 1] = acc.c0;
}

template <int K>
void combaMul(ZiWord* r, const ZiWord* a, const ZiWord* b, int) {
    combaMul<K>(r, a, b, std::make_index_sequence<2 * K - 1>());
}

// ---- square ----------------------------------------------------------------------------------

// Cross products a[i] x a[j], i < j, of column c: i runs from the column start while i < c - i.
constexpr int crossStart(int K, int c) { return c < K ? 0 : c - K + 1; }
constexpr int crossLength(int K, int c) {
    const int s = crossStart(K, c);
    const int end = (c - 1) / 2;  // the last i with i < c - i
    return end >= s ? end - s + 1 : 0;
}

template <int K, int C, std::size_t... I>
ZI_INLINE void crossColumn(Accumulator& acc, const ZiWord* a, std::index_sequence<I...>) {
    constexpr int s = crossStart(K, C);
    (acc.mac(a[s + static_cast<int>(I)], a[C - s - static_cast<int>(I)]), ...);
}

// First pass: the cross products column by column into r[1 .. 2K-1].
template <int K, std::size_t... C>
ZI_INLINE void crossProducts(Accumulator& acc, ZiWord* r, const ZiWord* a, std::index_sequence<C...>) {
    ((crossColumn<K, static_cast<int>(C) + 1>(acc, a, std::make_index_sequence<crossLength(K, static_cast<int>(C) + 1)>()),
      r[C + 1] = acc.shift()),
     ...);
}

// Second pass, pair i: (r[2i], r[2i+1]) doubled, plus a[i]^2 and the carry of the pair before.
template <std::size_t I>
ZI_INLINE void doublePair(ZiWord* r, const ZiWord* a, ZiWord& carry) {
    const ZiWord lo = I == 0 ? 0 : r[2 * I];
    const ZiWord hi = r[2 * I + 1];
    const ZiWord doubledCarry = hi >> 63;
    const ZiWord dhi = (hi << 1) | (lo >> 63);
    const ZiWord dlo = lo << 1;
    const Wide sq = static_cast<Wide>(a[I]) * a[I];
    unsigned char c = addCarry(0, dlo, lowOf(sq), &r[2 * I]);
    c = addCarry(c, dhi, highOf(sq), &r[2 * I + 1]);
    ZiWord c2 = c;
    c = addCarry(0, r[2 * I], carry, &r[2 * I]);
    c = addCarry(c, r[2 * I + 1], 0, &r[2 * I + 1]);
    carry = doubledCarry + c2 + c;
}

template <int K, std::size_t... I>
ZI_INLINE void doublePairs(ZiWord* r, const ZiWord* a, std::index_sequence<I...>) {
    ZiWord carry = 0;
    (doublePair<I>(r, a, carry), ...);
}

template <int K>
void combaSqr(ZiWord* r, const ZiWord* a, int) {
    Accumulator acc;
    crossProducts<K>(acc, r, a, std::make_index_sequence<2 * K - 2>());
    r[2 * K - 1] = acc.c0;
    doublePairs<K>(r, a, std::make_index_sequence<K>());
}

// ---- fixed-size Montgomery reduction -----------------------------------------------------------

// Column i < K: t[i] and q[j] m[i-j] for j < i, then q[i] from the low word, then q[i] m[0].
template <int K, int Col, std::size_t... J>
ZI_INLINE void lowColumn(Accumulator& acc, ZiWord* q, const ZiWord* t, const ZiWord* m, ZiWord inverse,
                         std::index_sequence<J...>) {
    acc.add(t[Col]);
    (acc.mac(q[J], m[Col - static_cast<int>(J)]), ...);
    q[Col] = acc.c0 * inverse;
    acc.mac(q[Col], m[0]);
    acc.shift();
}

// Column K + i: t[K+i] and q[j] m[K+i-j] for i < j < K; the low word becomes u[i].
template <int K, int Col, std::size_t... J>
ZI_INLINE void highColumn(Accumulator& acc, ZiWord* u, const ZiWord* q, const ZiWord* t, const ZiWord* m,
                          std::index_sequence<J...>) {
    constexpr int first = Col - K + 1;
    acc.add(t[Col]);
    (acc.mac(q[first + static_cast<int>(J)], m[Col - first - static_cast<int>(J)]), ...);
    u[Col - K] = acc.shift();
}

template <int K, std::size_t... C>
ZI_INLINE void lowColumns(Accumulator& acc, ZiWord* q, const ZiWord* t, const ZiWord* m, ZiWord inverse,
                          std::index_sequence<C...>) {
    (lowColumn<K, static_cast<int>(C)>(acc, q, t, m, inverse, std::make_index_sequence<C>()), ...);
}

template <int K, std::size_t... C>
ZI_INLINE void highColumns(Accumulator& acc, ZiWord* u, const ZiWord* q, const ZiWord* t, const ZiWord* m,
                           std::index_sequence<C...>) {
    (highColumn<K, K + static_cast<int>(C)>(acc, u, q, t, m, std::make_index_sequence<K - 1 - C>()), ...);
}

template <int K>
void montReduce(ZiWord* r, ZiWord* t, const ZiWord* m, int, ZiWord inverse) {
    ZiWord q[K];
    ZiWord u[K];
    Accumulator acc;
    lowColumns<K>(acc, q, t, m, inverse, std::make_index_sequence<K>());
    highColumns<K>(acc, u, q, t, m, std::make_index_sequence<K>());
    const ZiWord carry = acc.c0;
    // u - m into t; u itself stays only when there was no carry and the subtraction borrowed.
    const ZiWord borrow = zi_word_sub(t, u, m, K);
    select(r, u, t, K, ~carry & borrow);
}

}  // namespace

void zi_word_comba_mul2(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) { combaMul<2>(r, a, b, n); }
void zi_word_comba_mul4(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) { combaMul<4>(r, a, b, n); }
void zi_word_comba_mul6(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) { combaMul<6>(r, a, b, n); }
void zi_word_comba_mul8(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) { combaMul<8>(r, a, b, n); }
void zi_word_comba_mul9(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) { combaMul<9>(r, a, b, n); }
void zi_word_comba_mul11(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) { combaMul<11>(r, a, b, n); }
void zi_word_comba_mul12(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) { combaMul<12>(r, a, b, n); }
// Sixteen words (each half of an RSA-2048 private key) take the mulx rows where the processor has them.
void zi_word_comba_mul16(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) {
    if (zi_word_mulx_usable() != 0) {
        zi_word_mulx_mul16(r, a, b, n);
    } else {
        combaMul<16>(r, a, b, n);
    }
}

void zi_word_comba_sqr2(ZiWord* r, const ZiWord* a, int n) { combaSqr<2>(r, a, n); }
void zi_word_comba_sqr4(ZiWord* r, const ZiWord* a, int n) { combaSqr<4>(r, a, n); }
void zi_word_comba_sqr6(ZiWord* r, const ZiWord* a, int n) { combaSqr<6>(r, a, n); }
void zi_word_comba_sqr8(ZiWord* r, const ZiWord* a, int n) { combaSqr<8>(r, a, n); }
void zi_word_comba_sqr9(ZiWord* r, const ZiWord* a, int n) { combaSqr<9>(r, a, n); }
void zi_word_comba_sqr11(ZiWord* r, const ZiWord* a, int n) { combaSqr<11>(r, a, n); }
// The 16-word square stays on columns summed in registers: its rows would be short, and
// measured slower than the columns even with mulx.
void zi_word_comba_sqr16(ZiWord* r, const ZiWord* a, int n) { combaSqr<16>(r, a, n); }

void zi_word_mont_reduce2(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord v) { montReduce<2>(r, t, m, n, v); }
void zi_word_mont_reduce4(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord v) { montReduce<4>(r, t, m, n, v); }
void zi_word_mont_reduce6(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord v) { montReduce<6>(r, t, m, n, v); }
void zi_word_mont_reduce8(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord v) { montReduce<8>(r, t, m, n, v); }
void zi_word_mont_reduce9(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord v) { montReduce<9>(r, t, m, n, v); }
void zi_word_mont_reduce11(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord v) { montReduce<11>(r, t, m, n, v); }
void zi_word_mont_reduce16(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord v) {
    if (zi_word_mulx_usable() != 0) {
        zi_word_mulx_reduce16(r, t, m, n, v);
    } else {
        montReduce<16>(r, t, m, n, v);
    }
}
