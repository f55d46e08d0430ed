// Row kernels on mulx/adcx/adox. A row adds a x w (LEN words) into t in place and returns the
// word that carries out of it; the row is straight-line code expanded by the assembler.
// Product, square and reduction are built from rows; the subtraction at the end of the
// reduction is the same masked selection as the portable reducers'.

#include "kernel/word/word_mulx.h"
#include "kernel/word/word_carry.h"

#include <atomic>
#include <cpuid.h>
#include <utility>

using namespace zi_word_detail;

namespace {

// t[0 .. LEN) += a[0 .. LEN) x w; the returned word belongs at t[LEN]. The low halves are
// summed on the carry flag and the high halves on the overflow flag, so the two chains do not
// wait for each other; the last high half takes both carries (it cannot overflow: the true
// sum fits LEN + 1 words). The caller hands t[0] in a register (`first`) and takes the new
// t[OUT] back in one (`out`, when 0 < OUT < LEN): rows run one after another over the same
// words, and the word that the next row starts on would otherwise go through memory on the
// path that decides how fast rows can follow each other.
template <int LEN, int OUT>
__attribute__((always_inline)) inline ZiWord row(ZiWord* t, const ZiWord* a, ZiWord w, ZiWord first, ZiWord& out) {
    ZiWord high;
    __asm__ volatile(
        "xorl %k[high], %k[high]\n\t"  // clears CF and OF
        "mulx (%[a]), %%r8, %%r9\n\t"
        "adcx %[first], %%r8\n\t"
        "movq %%r8, (%[t])\n\t"
        "movq %%r9, %[high]\n\t"
        ".set zi_word_k, 1\n\t"
        ".rept %c[len] - 1\n\t"
        "mulx 8*zi_word_k(%[a]), %%r8, %%r9\n\t"
        "adcx 8*zi_word_k(%[t]), %%r8\n\t"
        "adox %[high], %%r8\n\t"
        "movq %%r8, 8*zi_word_k(%[t])\n\t"
        ".if zi_word_k == %c[at]\n\t"
        "movq %%r8, %[out]\n\t"
        ".endif\n\t"
        "movq %%r9, %[high]\n\t"
        ".set zi_word_k, zi_word_k + 1\n\t"
        ".endr\n\t"
        "movl $0, %%r8d\n\t"  // mov leaves the flags alone
        "adcx %%r8, %[high]\n\t"
        "adox %%r8, %[high]"
        : [high] "=&r"(high), [out] "+r"(out), "+d"(w)
        : [a] "r"(a), [t] "r"(t), [first] "r"(first), [len] "i"(LEN), [at] "i"(OUT)
        : "r8", "r9", "cc", "memory");
    return high;
}

// r[0 .. 2N) = a x b: each row adds a x b[j] at word j; its carry word is fresh at j + N.
template <int N>
void mul(ZiWord* r, const ZiWord* a, const ZiWord* b) {
    for (int i = 0; i < N; ++i) r[i] = 0;
    ZiWord next = 0;  // r[j] as row j starts
    for (int j = 0; j < N; ++j) {
        ZiWord out = 0;
        r[j + N] = row<N, 1>(r + j, a, b[j], next, out);
        next = out;
    }
}

// Row i of the square's cross products: a[i] x a[i+1 .. N) at word 2i + 1; carry at i + N.
// The next row starts two words further on.
template <int N, std::size_t I>
__attribute__((always_inline)) inline void crossRow(ZiWord* r, const ZiWord* a, ZiWord& next) {
    constexpr int i = static_cast<int>(I);
    constexpr int len = N - 1 - i;
    ZiWord out = 0;
    r[i + N] = row<len, 2>(r + 2 * i + 1, a + i + 1, a[i], next, out);
    // A row of one or two words does not reach the next row's first word before its carry.
    next = len >= 3 ? out : r[2 * i + 3];
}

template <int N, std::size_t... I>
__attribute__((always_inline)) inline void crossRows(ZiWord* r, const ZiWord* a, std::index_sequence<I...>) {
    ZiWord next = 0;
    (crossRow<N, I>(r, a, next), ...);
}

template <int N>
void sqr(ZiWord* r, const ZiWord* a) {
    for (int i = 0; i <= N; ++i) r[i] = 0;
    crossRows<N>(r, a, std::make_index_sequence<N - 1>());
    r[2 * N - 1] = 0;
    // Twice the cross products, plus the squares on the diagonal.
    ZiWord spill = 0;
    for (int i = 0; i < 2 * N; ++i) {
        const ZiWord word = r[i];
        r[i] = (word << 1) | spill;
        spill = word >> 63;
    }
    unsigned char carry = 0;
    for (int i = 0; i < N; ++i) {
        const Wide square = static_cast<Wide>(a[i]) * a[i];
        carry = addCarry(carry, r[2 * i], lowOf(square), &r[2 * i]);
        carry = addCarry(carry, r[2 * i + 1], highOf(square), &r[2 * i + 1]);
    }
}

// Word-by-word Montgomery reduction: row i clears t[i] with q = t[i] x inverse; the carry
// words enter the upper half one by one, with one bit carried over between them.
template <int N>
void reduce(ZiWord* r, ZiWord* t, const ZiWord* m, ZiWord inverse) {
    unsigned char top = 0;
    ZiWord next = t[0];  // t[i] as row i starts: it decides q, so it stays in a register
    for (int i = 0; i < N; ++i) {
        const ZiWord q = next * inverse;
        ZiWord out = 0;
        const ZiWord carry = row<N, 1>(t + i, m, q, next, out);
        top = addCarry(top, t[i + N], carry, &t[i + N]);
        next = out;
    }
    // u = t[N .. 2N) with the bit `top` is below 2m: keep it only when it is below m. The
    // subtraction is written out here so that it unrolls beside the rows.
    ZiWord* u = t + N;
    unsigned char borrow = 0;
    for (int i = 0; i < N; ++i) borrow = subBorrow(borrow, u[i], m[i], &t[i]);
    select(r, u, t, N, ~static_cast<ZiWord>(top) & borrow);
}

// Leaf 7 of CPUID: EBX bit 8 is BMI2 (mulx), bit 19 ADX (adcx, adox). Asked directly, since
// not every compiler's feature-test builtin knows ADX.
bool probe() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kBmi2 = 1u << 8, kAdx = 1u << 19;
    return (ebx & kBmi2) != 0 && (ebx & kAdx) != 0;
}

std::atomic<int> allowed{1};

}  // namespace

int zi_word_mulx_usable() {
    static const bool has = probe();
    return has && allowed.load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

void zi_word_mulx_allow_for_testing(int allow) { allowed.store(allow != 0 ? 1 : 0, std::memory_order_relaxed); }

void zi_word_mulx_mul16(ZiWord* r, const ZiWord* a, const ZiWord* b, int) { mul<16>(r, a, b); }
void zi_word_mulx_reduce16(ZiWord* r, ZiWord* t, const ZiWord* m, int, ZiWord inverse) { reduce<16>(r, t, m, inverse); }
void zi_word_mulx_mul32(ZiWord* r, const ZiWord* a, const ZiWord* b, int) { mul<32>(r, a, b); }
void zi_word_mulx_sqr32(ZiWord* r, const ZiWord* a, int) { sqr<32>(r, a); }
void zi_word_mulx_reduce32(ZiWord* r, ZiWord* t, const ZiWord* m, int, ZiWord inverse) { reduce<32>(r, t, m, inverse); }
