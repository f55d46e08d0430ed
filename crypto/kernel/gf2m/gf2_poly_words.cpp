// Word-level kernels of the GF(2) polynomial code.

#include "kernel/gf2m/gf2_poly_words.h"

#include <array>
#include <bit>
#include <utility>

namespace zi::gf2 {

namespace {

// Spreads the bits of a byte to the even positions of 16 bits: 0, 1, 4, 5, 16, 17, 20, 21, 64, ...
constexpr std::array<std::uint16_t, 256> makeSpreadTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned spread = 0;
        // Bit i moves to bit 2i, so 11 (binary 1011) becomes 69 (binary 1000101).
        for (unsigned bit = 0; bit < 8; ++bit) spread |= ((v >> bit) & 1U) << (2 * bit);
        table[v] = static_cast<std::uint16_t>(spread);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kSpread = makeSpreadTable();

std::uint64_t spreadHalf(std::uint32_t half) {
    std::uint64_t out = 0;
    for (int byte = 0; byte < 4; ++byte) {
        out |= static_cast<std::uint64_t>(kSpread[(half >> (8 * byte)) & 0xFFU]) << (16 * byte);
    }
    return out;
}

}  // namespace

int topBit(const std::uint64_t* w, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (w[i] != 0) return i * kWordBits + static_cast<int>(std::bit_width(w[i])) - 1;
    }
    return -1;
}

void setTerms(std::uint64_t* w, int n, std::initializer_list<int> exponents) {
    for (int i = 0; i < n; ++i) w[i] = 0;
    // Flipping means that an exponent listed twice cancels out; each must lie below n * kWordBits.
    for (int e : exponents) flipBit(w, e);
}

void xorShifted(std::uint64_t* dst, int dstWords, const std::uint64_t* src, int srcWords, int shift) {
    const int wordShift = shift / kWordBits;
    const int bitShift = shift % kWordBits;
    // Whole-word shifts are handled apart because the carry below would shift by 64, which is
    // undefined.
    if (bitShift == 0) {
        for (int i = 0; i < srcWords && i + wordShift < dstWords; ++i) dst[i + wordShift] ^= src[i];
        return;
    }
    std::uint64_t carry = 0;
    for (int i = 0; i < srcWords && i + wordShift < dstWords; ++i) {
        dst[i + wordShift] ^= (src[i] << bitShift) | carry;
        carry = src[i] >> (kWordBits - bitShift);
    }
    // A shift of 70 puts src[0] six bits up in dst[1] and its top six bits in dst[2]; a carry past
    // dstWords is dropped.
    if (srcWords + wordShift < dstWords) dst[srcWords + wordShift] ^= carry;
}

// Long division in place: x^3 + x + 1 by x + 1 takes shifts 2 and 1, so q = x^2 + x and the
// remainder 1 has degree 0. A zero divisor would never lower the degree, so callers must exclude
// it.
int reduce(std::uint64_t* a, int aDeg, const std::uint64_t* d, int dDeg, std::uint64_t* q) {
    const int dWords = dDeg / kWordBits + 1;
    const int aWords = aDeg < 0 ? 0 : aDeg / kWordBits + 1;
    int deg = aDeg;
    while (deg >= dDeg) {
        const int shift = deg - dDeg;
        xorShifted(a, aWords, d, dWords, shift);
        if (q != nullptr) flipBit(q, shift);
        // The top bit is gone; the next one lies below it.
        deg = topBit(a, deg / kWordBits + 1);
    }
    return deg;
}

// Over GF(2) the cross terms cancel, so squaring just puts a zero between neighbouring bits. out
// must not overlap a, as two words are written for each one read.
void square(const std::uint64_t* a, int n, std::uint64_t* out) {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = spreadHalf(static_cast<std::uint32_t>(a[i]));
        out[2 * i + 1] = spreadHalf(static_cast<std::uint32_t>(a[i] >> 32));
    }
}

void multiply(const std::uint64_t* a, int na, const std::uint64_t* b, int nb, std::uint64_t* out) {
    for (int i = 0; i < na + nb; ++i) out[i] = 0;
    for (int i = 0; i < na; ++i) {
        for (int bit = 0; bit < kWordBits; ++bit) {
            if (((a[i] >> bit) & 1U) != 0) xorShifted(out, na + nb, b, nb, i * kWordBits + bit);
        }
    }
}

// Euclid's algorithm, swapping pointers instead of words. For x^2 + 1 and x + 1 one pass leaves
// remainder zero, and the swap makes b's buffer the result. If a has the lower degree, the first
// pass merely swaps; if b is zero, a comes back unchanged.
std::uint64_t* gcdInPlace(std::uint64_t* a, int aDeg, std::uint64_t* b, int bDeg, int* gcdDeg) {
    while (bDeg >= 0) {
        aDeg = reduce(a, aDeg, b, bDeg, nullptr);
        std::swap(a, b);
        std::swap(aDeg, bDeg);
    }
    *gcdDeg = aDeg;
    return a;
}

}  // namespace zi::gf2
