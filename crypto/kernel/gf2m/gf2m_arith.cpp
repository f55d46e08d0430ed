// The field-arithmetic object for polynomial bases: set-up from the reduction polynomial,
// multiplication over the 64 shifted copies of the second operand, squaring by spreading
// bits, the general (4-bit window) and sparse (word fold) reductions, and the two inverses.

#include "kernel/gf2m/gf2m_arith.h"

#include "kernel/gf2m/gf2m_clmul.h"
#include "kernel/gf2m/gf2m_ct.h"
#include "kernel/gf2m/gf2m_normal.h"
#include "kernel/gf2m/gf2poly.h"

#include "base/cpu_features.h"
#include "base/mem.h"
#include "base/secure_mem.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr int kWordBits = 64;
constexpr int kByteBits = 8;
constexpr int kByteValues = 256;
constexpr int kWindowBits = 4;
// Fields up to this degree: the set-up's stack scratch holds ceil(m/64) + 2 words.
constexpr std::int32_t kMaxDegree = 0x7FFF;
constexpr std::int32_t kMaxScratchWords = kMaxDegree / kWordBits + 3;

std::int32_t elemWords(std::int32_t m) { return (m + kWordBits - 1) / kWordBits; }
std::int32_t inverseWords(std::int32_t m) { return m / kWordBits + 1; }                // F, G
std::int32_t inverseWideWords(std::int32_t m) { return 3 * inverseWords(m) + 1; }     // B, C
std::int32_t lowByteEntryWords(std::int32_t m) { return m / kWordBits + 2; }

std::uint64_t topMask(std::int32_t m) {
    const int used = m % kWordBits;
    return used == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << used) - 1;
}

ZiStatus allocWords(Z_MEM* mem, std::int32_t count, bool zero, std::uint64_t** out) {
    void* block = nullptr;
    if (mem == nullptr || count <= 0 ||
        zi_mem_call_alloc(&block, static_cast<std::uint32_t>(count * sizeof(std::uint64_t)), mem,
                          zero ? ZI_MEM_ZERO : 0) ||
        block == nullptr) {
        return ZI_GF2M_ST_NO_MEMORY;
    }
    *out = static_cast<std::uint64_t*>(block);
    if (zero) std::memset(*out, 0, static_cast<std::size_t>(count) * sizeof(std::uint64_t));
    return ZI_ST_OK;
}

void freeWords(Z_MEM* mem, std::uint64_t** words, std::int32_t count) {
    if (*words != nullptr) zi_mem_free_wipe(mem, *words, static_cast<std::size_t>(count) * sizeof(std::uint64_t));
    *words = nullptr;
}

bool sameSize(const Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a) { return a->bits == o->m; }

// The square of 32 bits as a polynomial: bit i moved to bit 2i, by interleaving with zeros
// (no table look-up, so its time does not follow the bits).
std::uint64_t spreadHalf(std::uint32_t half) {
    std::uint64_t x = half;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x << 2)) & 0x3333333333333333ull;
    x = (x | (x << 1)) & 0x5555555555555555ull;
    return x;
}

// The double-length square of a into the product buffer, before reduction.
void spreadIntoProduct(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a) {
    for (std::int32_t w = elemWords(o->m) - 1; w >= 0; --w) {
        const std::uint64_t word = a->words[w];
        o->product[2 * w + 1] = spreadHalf(static_cast<std::uint32_t>(word >> 32));
        o->product[2 * w] = spreadHalf(static_cast<std::uint32_t>(word));
    }
}

// The exponents of r(z) (the terms below z^m) of a sparse reduction polynomial.
int sparseTerms(const Z_GF2M_ARITH* o, int terms[4]) {
    if (o->kind == ZI_GF2M_KIND_TRINOMIAL) {
        terms[0] = o->k1;
        terms[1] = 0;
        return 2;
    }
    terms[0] = o->k1;
    terms[1] = o->k2;
    terms[2] = 1;
    terms[3] = 0;
    return 4;
}

// Folds the product buffer down with z^m = r(z), word by word from the top. With `once`, every
// word above the one holding bit m is folded exactly once, which is enough when each fold lands
// at least a word lower (m - k of 64 and more for every middle exponent k); otherwise a word whose
// fold lands on itself is folded again until it is clear. Then the bits at and above m in the
// word holding bit m are folded until none is left (once, when k1 + 64 <= m).
template <bool once>
void foldTerms(Z_GF2M_ARITH* o, const int* terms, int termCount) {
    std::uint64_t* z = o->product;
    const std::int32_t m = o->m;
    const std::int32_t top = m / kWordBits;  // the word holding bit m
    for (std::int32_t j = 2 * elemWords(m) - 1; j > top;) {
        const std::uint64_t zz = z[j];
        if (!once && zz == 0) {
            --j;
            continue;
        }
        z[j] = 0;
        for (int t = 0; t < termCount; ++t) {
            const std::int32_t n = m - terms[t];
            const int d0 = n % kWordBits;
            const std::int32_t words = n / kWordBits;
            z[j - words] ^= zz >> d0;
            if (d0 != 0) z[j - words - 1] ^= zz << (kWordBits - d0);
        }
        if (once) --j;
    }
    const int d0 = m % kWordBits;
    for (;;) {
        const std::uint64_t zz = z[top] >> d0;
        if (!once && zz == 0) break;
        z[top] = d0 == 0 ? 0 : z[top] & ((std::uint64_t{1} << d0) - 1);
        for (int t = 0; t < termCount; ++t) {
            const int k = terms[t];
            const int shift = k % kWordBits;
            z[k / kWordBits] ^= zz << shift;
            if (shift != 0) z[k / kWordBits + 1] ^= zz >> (kWordBits - shift);  // k < m: inside the buffer
        }
        if (once) break;
    }
}

template <bool once>
void foldSparse(Z_GF2M_ARITH* o) {
    int terms[4];
    const int termCount = sparseTerms(o, terms);
    foldTerms<once>(o, terms, termCount);
}

// Whether one pass of the word fold reduces completely for a highest middle exponent k.
bool singleFoldSuffices(std::int32_t m, std::int32_t k) { return m - k >= kWordBits && k + kWordBits <= m; }
bool singleFoldSuffices(const Z_GF2M_ARITH* o) { return singleFoldSuffices(o->m, o->k1); }

// The top bit's index of a word string (-1 when zero).
std::int32_t degreeOf(const std::uint64_t* w, std::int32_t count) {
    for (std::int32_t i = count - 1; i >= 0; --i) {
        if (w[i] != 0) return kWordBits * i + std::bit_width(w[i]) - 1;
    }
    return -1;
}

// dst[bit offset ..] ^= u (a 64-bit value) inside a string of count words.
void xorWordAt(std::uint64_t* dst, std::int32_t count, std::uint64_t u, std::int32_t offset) {
    const std::int32_t w = offset / kWordBits;
    const int s = offset % kWordBits;
    if (w < count) dst[w] ^= u << s;
    if (s != 0 && w + 1 < count) dst[w + 1] ^= u >> (kWordBits - s);
}

ZiStatus setupWindows(Z_GF2M_ARITH* o, const Z_GF2_POLY* f) {
    const std::int32_t m = o->m;
    const std::int32_t n = elemWords(m);
    const std::int32_t base = kWindowBits * (m / kWindowBits);
    o->windows = (2 * m - base - 1) / kWindowBits;
    const std::int32_t entries = (o->windows + 1) * ZI_GF2M_WINDOW_VALUES;
    void* block = nullptr;
    if (zi_mem_call_alloc(&block, static_cast<std::uint32_t>(entries * sizeof(Z_GF2M_ELEM)), o->mem, 0) ||
        block == nullptr) {
        o->windows = 0;
        return ZI_GF2M_ST_NO_MEMORY;
    }
    o->window_table = static_cast<Z_GF2M_ELEM*>(block);
    for (std::int32_t i = 0; i < entries; ++i) zi_gf2m_elem_init(o->mem, &o->window_table[i]);
    // The entries' words lie in one block, one entry after another, so that the reduction walks
    // through memory in order; the first entry's element owns the block.
    std::uint64_t* words = nullptr;
    if (ZiStatus rc = allocWords(o->mem, entries * n, true, &words)) return rc;
    for (std::int32_t i = 0; i < entries; ++i) {
        o->window_table[i].words = words + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
        o->window_table[i].bits = m;
    }
    // q runs through z^pos mod f for the window bits at and above m, starting at r(z).
    std::uint64_t q[kMaxScratchWords] = {};
    std::memcpy(q, f->value.words, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    q[n - 1] &= topMask(m);
    if (m % kWordBits == 0) q[n] = 0;
    const std::uint64_t* fw = f->value.words;
    for (std::int32_t i = 0; i <= o->windows; ++i) {
        Z_GF2M_ELEM* window = &o->window_table[i * ZI_GF2M_WINDOW_VALUES];
        for (int b = 0; b < kWindowBits; ++b) {
            const std::int32_t pos = base + kWindowBits * i + b;
            const int half = 1 << b;
            for (int v = 0; v < half; ++v) {
                for (std::int32_t w = 0; w < n; ++w) {
                    window[half + v].words[w] = window[v].words[w] ^ (pos >= m ? q[w] : 0);
                }
            }
            if (pos < m) continue;
            // q = q z mod f
            const bool carry = ((q[(m - 1) / kWordBits] >> ((m - 1) % kWordBits)) & 1) != 0;
            zi_words_shl(q, n, 1, q);
            q[n - 1] &= topMask(m);
            if (carry) {
                for (std::int32_t w = 0; w < n; ++w) q[w] ^= fw[w];
                q[n - 1] &= topMask(m);
            }
        }
    }
    zi_mem_wipe(q, sizeof q);
    return ZI_ST_OK;
}

ZiStatus setupLowByteTable(Z_GF2M_ARITH* o) {
    const std::int32_t ew = lowByteEntryWords(o->m);
    if (ew > kMaxScratchWords) return ZI_GF2M_ST_UNSUPPORTED;
    if (ZiStatus rc = allocWords(o->mem, kByteValues * ew, true, &o->low_byte_table)) return rc;
    // g f for every g of degree below 8, stored under its low byte: f is odd, so g f mod z^8
    // runs through every byte value exactly once.
    const int terms[5] = {o->m, o->k1, o->k2, 1, 0};
    std::uint64_t multiple[kMaxScratchWords] = {};
    for (int g = 1; g < kByteValues; ++g) {
        std::memset(multiple, 0, sizeof multiple);
        for (int i = 0; i < kByteBits; ++i) {
            if (((g >> i) & 1) == 0) continue;
            for (int k : terms) xorWordAt(multiple, ew, std::uint64_t{1}, k + i);
        }
        std::memcpy(o->low_byte_table + static_cast<std::size_t>(multiple[0] & 0xFF) * static_cast<std::size_t>(ew),
                    multiple, static_cast<std::size_t>(ew) * sizeof(std::uint64_t));
    }
    return ZI_ST_OK;
}

// The word fold where it reduces in one pass (every named curve's field, general polynomials
// by the terms of r(z)), else the object's own reduction; the same result either way.
void reduceByFold(Z_GF2M_ARITH* o);

}  // namespace

void zi_gf2m_arith_init(Z_MEM* mem, Z_GF2M_ARITH* a) {
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    a->kind = ZI_GF2M_KIND_EMPTY;
    a->mem = mem;
}

void zi_gf2m_arith_clear(Z_GF2M_ARITH* a) {
    const std::int32_t m = a->m;
    const std::int32_t n = elemWords(m);
    freeWords(a->mem, &a->product, 2 * n);
    for (auto& copy : a->shifted) freeWords(a->mem, &copy, n + 2);
    freeWords(a->mem, &a->inv_a, inverseWideWords(m));
    freeWords(a->mem, &a->inv_b, inverseWideWords(m));
    freeWords(a->mem, &a->inv_c, inverseWords(m));
    freeWords(a->mem, &a->inv_d, inverseWords(m));
    freeWords(a->mem, &a->low_byte_table, kByteValues * lowByteEntryWords(m));
    if (a->window_table != nullptr) {
        const std::int32_t entries = (a->windows + 1) * ZI_GF2M_WINDOW_VALUES;
        std::uint64_t* words = a->window_table[0].words;  // the block of every entry's words
        freeWords(a->mem, &words, entries * n);
        zi_mem_free_wipe(a->mem, a->window_table, static_cast<std::size_t>(entries) * sizeof(Z_GF2M_ELEM));
        a->window_table = nullptr;
    }
    if (a->normal_clear != nullptr) a->normal_clear(a);
    a->normal = nullptr;
    a->normal_clear = nullptr;
    a->multiply = nullptr;
    a->square = nullptr;
    a->reduce = nullptr;
    a->invert = nullptr;
    a->m = 0;
    a->windows = 0;
    a->k1 = 0;
    a->k2 = 0;
    a->kind = ZI_GF2M_KIND_EMPTY;
}

ZiStatus zi_gf2m_arith_setup_poly(const Z_EC_FIELD_DESC* d, Z_GF2M_ARITH* a) {
    if (d->state != ZI_EC_FIELD_POLY || d->value.poly == nullptr) return ZI_GF2M_ST_UNSUPPORTED;
    const Z_GF2_POLY* f = d->value.poly;
    if (f->degree < 2 || f->degree > kMaxDegree) return ZI_GF2M_ST_UNSUPPORTED;
    const std::int32_t m = f->degree;
    const std::int32_t n = elemWords(m);
    a->m = m;
    a->kind = f->kind;
    if (ZiStatus rc = allocWords(a->mem, 2 * n, true, &a->product)) return rc;
    for (auto& copy : a->shifted) {
        if (ZiStatus rc = allocWords(a->mem, n + 2, true, &copy)) return rc;
    }
    a->multiply = zi_cpu_has_feature(ZI_CPU_PCLMUL) ? zi_gf2m_mul_clmul : zi_gf2m_mul;
    a->square = zi_gf2m_sqr;
    if (f->kind == ZI_GF2POLY_TRINOMIAL || f->kind == ZI_GF2POLY_PENTANOMIAL) {
        a->k1 = f->value.exponents.k1;
        a->k2 = f->kind == ZI_GF2POLY_PENTANOMIAL ? f->value.exponents.k2 : 0;
        if (a->k2 > a->k1) std::swap(a->k1, a->k2);
        if (ZiStatus rc = allocWords(a->mem, inverseWideWords(m), true, &a->inv_a)) return rc;
        if (ZiStatus rc = allocWords(a->mem, inverseWideWords(m), true, &a->inv_b)) return rc;
        if (ZiStatus rc = allocWords(a->mem, inverseWords(m), true, &a->inv_c)) return rc;
        if (ZiStatus rc = allocWords(a->mem, inverseWords(m), true, &a->inv_d)) return rc;
        const bool high = a->k1 > m / 2 || a->k2 > m / 2;
        if (f->kind == ZI_GF2POLY_TRINOMIAL) {
            a->reduce = high ? zi_gf2m_reduce_tri_high : zi_gf2m_reduce_tri_low;
            a->invert = zi_gf2m_inv_tri;
            return ZI_ST_OK;
        }
        a->reduce = high ? zi_gf2m_reduce_penta_high : zi_gf2m_reduce_penta_low;
        a->invert = zi_gf2m_inv_penta;
        return setupLowByteTable(a);
    }
    if (f->kind != ZI_GF2POLY_GENERAL || f->value.words == nullptr) return ZI_GF2M_ST_UNSUPPORTED;
    a->reduce = zi_gf2m_reduce_general;
    a->invert = zi_gf2m_inv_exp;
    return setupWindows(a, f);
}

ZiStatus zi_gf2m_mul(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r) {
    if (!sameSize(o, a) || !sameSize(o, b) || !sameSize(o, r)) return ZI_GF2M_ST_SIZE_MISMATCH;
    const std::int32_t n = elemWords(o->m);
    std::memcpy(o->shifted[0], b->words, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    o->shifted[0][n] = 0;
    for (int j = 1; j < ZI_GF2M_SHIFTED_COPIES; ++j) zi_words_shl(o->shifted[j - 1], n + 1, 1, o->shifted[j]);
    std::memset(o->product, 0, static_cast<std::size_t>(2 * n) * sizeof(std::uint64_t));
    for (std::int32_t w = n - 1; w >= 0; --w) {
        const std::uint64_t word = a->words[w];
        for (int j = kWordBits - 1; j >= 0; --j) {
            if (((word >> j) & 1) == 0) continue;
            const std::uint64_t* copy = o->shifted[j];
            for (std::int32_t i = 0; i <= n && w + i < 2 * n; ++i) o->product[w + i] ^= copy[i];
        }
    }
    o->reduce(o);
    std::memcpy(r->words, o->product, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_mul_clmul(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r) {
    if (!sameSize(o, a) || !sameSize(o, b) || !sameSize(o, r)) return ZI_GF2M_ST_SIZE_MISMATCH;
    const std::int32_t n = elemWords(o->m);
    zi_gf2m_clmul_product(a->words, b->words, n, o->product);
    reduceByFold(o);
    std::memcpy(r->words, o->product, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_sqr(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r) {
    if (!sameSize(o, a) || !sameSize(o, r)) return ZI_GF2M_ST_SIZE_MISMATCH;
    const std::int32_t n = elemWords(o->m);
    spreadIntoProduct(o, a);
    o->reduce(o);
    std::memcpy(r->words, o->product, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    return ZI_ST_OK;
}

void zi_gf2m_reduce_general(Z_GF2M_ARITH* o) {
    const std::int32_t m = o->m;
    const std::int32_t n = elemWords(m);
    const std::int32_t base = kWindowBits * (m / kWindowBits);
    std::uint64_t* z = o->product;
    // Window i's entries follow each other in the block of the first entry's words.
    const std::uint64_t* table = o->window_table[0].words;
    const std::size_t stride = static_cast<std::size_t>(n);
    std::uint64_t acc[kMaxScratchWords];
    std::memcpy(acc, z, stride * sizeof(std::uint64_t));
    for (std::int32_t i = 0; i <= o->windows; ++i) {
        const std::int32_t pos = base + kWindowBits * i;
        const auto v = static_cast<std::size_t>((z[pos / kWordBits] >> (pos % kWordBits)) & 0xF);
        const std::uint64_t* entry = table + (static_cast<std::size_t>(i) * ZI_GF2M_WINDOW_VALUES + v) * stride;
        for (std::size_t w = 0; w < stride; ++w) acc[w] ^= entry[w];
    }
    std::memcpy(z, acc, stride * sizeof(std::uint64_t));
    z[n - 1] &= topMask(m);
}

// The low variants (every middle exponent at most m/2) fold each word once where that reduces
// completely, as on every field of a named curve; small fields and the high variants repeat the
// folds that land on bits still to be folded.
void zi_gf2m_reduce_tri_low(Z_GF2M_ARITH* o) {
    if (singleFoldSuffices(o)) foldSparse<true>(o);
    else foldSparse<false>(o);
}
void zi_gf2m_reduce_tri_high(Z_GF2M_ARITH* o) { foldSparse<false>(o); }
void zi_gf2m_reduce_penta_low(Z_GF2M_ARITH* o) { zi_gf2m_reduce_tri_low(o); }
void zi_gf2m_reduce_penta_high(Z_GF2M_ARITH* o) { foldSparse<false>(o); }

namespace {

// B z^-k mod f for the almost-inverse, trinomial: the low s bits u of B (s at most k1 and 64)
// are cleared by adding u f = u z^m + u z^k1 + u, then B is shifted down by s.
void divideByPowerTrinomial(const Z_GF2M_ARITH* o, std::uint64_t* b, std::int32_t count, std::int32_t k) {
    const int step = o->k1 < kWordBits ? o->k1 : kWordBits;
    while (k > 0) {
        const int s = k < step ? k : step;
        const std::uint64_t u = s == kWordBits ? b[0] : b[0] & ((std::uint64_t{1} << s) - 1);
        if (u != 0) {
            b[0] ^= u;
            xorWordAt(b, count, u, o->k1);
            xorWordAt(b, count, u, o->m);
        }
        if (s == kWordBits) {
            std::memmove(b, b + 1, static_cast<std::size_t>(count - 1) * sizeof(std::uint64_t));
            b[count - 1] = 0;
        } else {
            zi_words_shr(b, count, s, b);
        }
        k -= s;
    }
}

// The same for a pentanomial: a byte at a time through the table of multiples of f by their
// low byte, then the remaining bits one at a time.
void divideByPowerPentanomial(const Z_GF2M_ARITH* o, std::uint64_t* b, std::int32_t count, std::int32_t k) {
    const std::int32_t ew = lowByteEntryWords(o->m);
    while (k >= kByteBits) {
        const std::uint64_t* entry = o->low_byte_table + static_cast<std::size_t>(b[0] & 0xFF) * ew;
        for (std::int32_t w = 0; w < ew && w < count; ++w) b[w] ^= entry[w];
        zi_words_shr(b, count, kByteBits, b);
        k -= kByteBits;
    }
    const int terms[5] = {o->m, o->k1, o->k2, 1, 0};
    for (; k > 0; --k) {
        if (b[0] & 1) {
            for (int t : terms) xorWordAt(b, count, 1, t);
        }
        zi_words_shr(b, count, 1, b);
    }
}

ZiStatus almostInverse(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r, bool pentanomial) {
    if (!sameSize(o, a) || !sameSize(o, r)) return ZI_GF2M_ST_SIZE_MISMATCH;
    const std::int32_t m = o->m;
    const std::int32_t n = elemWords(m);
    const std::int32_t fw = inverseWords(m);
    const std::int32_t bw = inverseWideWords(m);
    std::uint64_t* B = o->inv_a;
    std::uint64_t* C = o->inv_b;
    std::uint64_t* F = o->inv_c;
    std::uint64_t* G = o->inv_d;
    std::memset(B, 0, static_cast<std::size_t>(bw) * sizeof(std::uint64_t));
    std::memset(C, 0, static_cast<std::size_t>(bw) * sizeof(std::uint64_t));
    std::memset(F, 0, static_cast<std::size_t>(fw) * sizeof(std::uint64_t));
    std::memset(G, 0, static_cast<std::size_t>(fw) * sizeof(std::uint64_t));
    std::memcpy(F, a->words, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    F[n - 1] &= topMask(m);
    if (degreeOf(F, fw) < 0) {
        // Zero has no inverse; answer zero as the exponentiation form does rather than loop.
        std::memset(r->words, 0, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
        return ZI_ST_OK;
    }
    B[0] = 1;
    int terms[4];
    const int termCount = sparseTerms(o, terms);
    xorWordAt(G, fw, 1, m);
    for (int t = 0; t < termCount; ++t) xorWordAt(G, fw, 1, terms[t]);
    std::int32_t k = 0;
    std::int32_t degF = degreeOf(F, fw);
    std::int32_t degG = m;
    for (;;) {
        while (F[0] == 0) {  // whole zero words first
            std::memmove(F, F + 1, static_cast<std::size_t>(fw - 1) * sizeof(std::uint64_t));
            F[fw - 1] = 0;
            std::memmove(C + 1, C, static_cast<std::size_t>(bw - 1) * sizeof(std::uint64_t));
            C[0] = 0;
            k += kWordBits;
            degF -= kWordBits;
        }
        if ((F[0] & 1) == 0) {
            const int s = std::countr_zero(F[0]);
            zi_words_shr(F, fw, s, F);
            zi_words_shl(C, bw, s, C);
            k += s;
            degF -= s;
        }
        if (degF == 0) break;  // F = 1
        if (degF < degG) {
            std::swap(F, G);
            std::swap(B, C);
            std::swap(degF, degG);
        }
        for (std::int32_t w = 0; w < fw; ++w) F[w] ^= G[w];
        for (std::int32_t w = 0; w < bw; ++w) B[w] ^= C[w];
        degF = degreeOf(F, fw);
    }
    if (pentanomial) divideByPowerPentanomial(o, B, bw, k);
    else divideByPowerTrinomial(o, B, bw, k);
    // B may still reach z^m in small fields: fold those bits down with f.
    for (std::int32_t i = degreeOf(B, bw); i >= m; i = degreeOf(B, bw)) {
        xorWordAt(B, bw, 1, i);
        for (int t = 0; t < termCount; ++t) xorWordAt(B, bw, 1, i - m + terms[t]);
    }
    std::memcpy(r->words, B, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    r->words[n - 1] &= topMask(m);
    return ZI_ST_OK;
}

}  // namespace

ZiStatus zi_gf2m_inv_tri(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r) {
    return almostInverse(o, a, r, false);
}

ZiStatus zi_gf2m_inv_penta(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r) {
    return almostInverse(o, a, r, true);
}

ZiStatus zi_gf2m_inv_exp(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r) {
    return zi_gf2m_inv_exp_with(o, a, r, o->multiply, o->square);
}

ZiStatus zi_gf2m_inv_exp_with(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r, ZiGf2mMultiply multiply,
                              ZiGf2mSquare square) {
    if (!sameSize(o, a) || !sameSize(o, r)) return ZI_GF2M_ST_SIZE_MISMATCH;
    Z_GF2M_ELEM y, t;
    zi_gf2m_elem_init(o->mem, &y);
    zi_gf2m_elem_init(o->mem, &t);
    ZiStatus rc = zi_gf2m_elem_alloc(o->m, &y);
    if (!rc) rc = zi_gf2m_elem_alloc(o->m, &t);
    if (!rc) rc = zi_gf2m_elem_copy(a, &y);
    const std::uint32_t e = static_cast<std::uint32_t>(o->m - 1);
    std::int32_t i = 1;
    for (int bit = std::bit_width(e) - 2; !rc && bit >= 0; --bit) {
        rc = zi_gf2m_elem_copy(&y, &t);
        for (std::int32_t s = 0; !rc && s < i; ++s) rc = square(o, &t, &t);
        if (!rc) rc = multiply(o, &t, &y, &y);
        i *= 2;
        if (!rc && ((e >> bit) & 1)) {
            rc = square(o, &y, &y);
            if (!rc) rc = multiply(o, &y, a, &y);
            ++i;
        }
    }
    if (!rc) rc = square(o, &y, r);
    zi_gf2m_elem_free(&y);
    zi_gf2m_elem_free(&t);
    return rc;
}

// ---- constant-time operations ----------------------------------------------------------

namespace {

// The 128-bit carry-less product of two words under masks, one bit of x at a time.
void clmulWordMasked(std::uint64_t x, std::uint64_t y, std::uint64_t* lo, std::uint64_t* hi) {
    std::uint64_t l = 0, h = 0;
    for (int k = 0; k < kWordBits; ++k) {
        const std::uint64_t mask = std::uint64_t{0} - ((x >> k) & 1);
        l ^= (y << k) & mask;
        if (k != 0) h ^= (y >> (kWordBits - k)) & mask;
    }
    *lo = l;
    *hi = h;
}

void productMasked(const std::uint64_t* a, const std::uint64_t* b, std::int32_t n, std::uint64_t* p) {
    std::memset(p, 0, static_cast<std::size_t>(2 * n) * sizeof(std::uint64_t));
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            std::uint64_t lo, hi;
            clmulWordMasked(a[i], b[j], &lo, &hi);
            p[i + j] ^= lo;
            p[i + j + 1] ^= hi;
        }
    }
}

// r(z) = f(z) - z^m in words.
void lowerTerms(const Z_GF2M_ARITH* o, std::uint64_t* rz, std::int32_t n) {
    std::memset(rz, 0, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    if (o->kind == ZI_GF2M_KIND_GENERAL) {
        // The reduction of z^m itself: window 0's entry for the first bit at or above m.
        const Z_GF2M_ELEM& e = o->window_table[1 << (o->m % kWindowBits)];
        std::memcpy(rz, e.words, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
        return;
    }
    int terms[4];
    const int count = sparseTerms(o, terms);
    for (int t = 0; t < count; ++t) xorWordAt(rz, n, 1, terms[t]);
}

// The product buffer reduced bit by bit from the top, each step under the mask of its bit.
void reduceMasked(Z_GF2M_ARITH* o) {
    const std::int32_t m = o->m;
    const std::int32_t n = elemWords(m);
    std::uint64_t rz[kMaxScratchWords];
    lowerTerms(o, rz, n);
    std::uint64_t* z = o->product;
    for (std::int32_t i = 2 * m - 2; i >= m; --i) {
        const std::uint64_t bit = (z[i / kWordBits] >> (i % kWordBits)) & 1;
        const std::uint64_t mask = std::uint64_t{0} - bit;
        z[i / kWordBits] ^= bit << (i % kWordBits);
        const std::int32_t ws = (i - m) / kWordBits;
        const int bs = (i - m) % kWordBits;
        for (std::int32_t w = 0; w < n; ++w) {
            const std::uint64_t v = rz[w] & mask;
            z[w + ws] ^= v << bs;
            if (bs != 0) z[w + ws + 1] ^= v >> (kWordBits - bs);
        }
    }
    zi_mem_wipe(rz, sizeof rz);
}

// The exponents of r(z) of a general polynomial, highest first, when it has at most
// kMaxFoldTerms terms; else 0.
constexpr int kMaxFoldTerms = 8;
int generalTerms(const Z_GF2M_ARITH* o, int* terms) {
    const std::int32_t n = elemWords(o->m);
    const std::uint64_t* rz = o->window_table[1 << (o->m % kWindowBits)].words;
    int count = 0;
    for (std::int32_t w = n - 1; w >= 0; --w) {
        for (std::uint64_t bits = rz[w]; bits != 0;) {
            if (count == kMaxFoldTerms) return 0;
            const int b = kWordBits - 1 - std::countl_zero(bits);
            terms[count++] = kWordBits * w + b;
            bits ^= std::uint64_t{1} << b;
        }
    }
    return count;
}

// Every field of a named curve takes the word fold: trinomials and pentanomials by their
// exponents, general polynomials (z^163 + z^7 + z^6 + z^3 + 1 and the like) by the terms of r(z).
// Answers whether it folded.
bool foldOnce(Z_GF2M_ARITH* o) {
    const bool sparse = o->kind == ZI_GF2M_KIND_TRINOMIAL || o->kind == ZI_GF2M_KIND_PENTANOMIAL;
    if (sparse && singleFoldSuffices(o)) {
        foldSparse<true>(o);
        return true;
    }
    if (o->kind == ZI_GF2M_KIND_GENERAL) {
        int terms[kMaxFoldTerms];
        const int count = generalTerms(o, terms);
        if (count > 0 && singleFoldSuffices(o->m, terms[0])) {
            foldTerms<true>(o, terms, count);
            return true;
        }
    }
    return false;
}

void reduceCt(Z_GF2M_ARITH* o) {
    if (!foldOnce(o)) reduceMasked(o);
}

}  // namespace

namespace {

void reduceByFold(Z_GF2M_ARITH* o) {
    if (!foldOnce(o)) o->reduce(o);
}

}  // namespace

bool zi_gf2m_ct_supported(const Z_GF2M_ARITH* o) {
    return o->kind == ZI_GF2M_KIND_GENERAL || o->kind == ZI_GF2M_KIND_TRINOMIAL ||
           o->kind == ZI_GF2M_KIND_PENTANOMIAL || o->kind == ZI_GF2M_KIND_NORMAL;
}

ZiStatus zi_gf2m_mul_ct(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r) {
    // The normal basis's own product walks its table, never the operands' bits.
    if (o->kind == ZI_GF2M_KIND_NORMAL) return zi_nb_mul(o, a, b, r);
    if (!sameSize(o, a) || !sameSize(o, b) || !sameSize(o, r)) return ZI_GF2M_ST_SIZE_MISMATCH;
    const std::int32_t n = elemWords(o->m);
    if (zi_cpu_has_feature(ZI_CPU_PCLMUL)) zi_gf2m_clmul_product(a->words, b->words, n, o->product);
    else productMasked(a->words, b->words, n, o->product);
    reduceCt(o);
    std::memcpy(r->words, o->product, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_sqr_ct(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r) {
    if (o->kind == ZI_GF2M_KIND_NORMAL) return zi_nb_sqr(o, a, r);  // a rotation
    if (!sameSize(o, a) || !sameSize(o, r)) return ZI_GF2M_ST_SIZE_MISMATCH;
    const std::int32_t n = elemWords(o->m);
    spreadIntoProduct(o, a);
    reduceCt(o);
    std::memcpy(r->words, o->product, static_cast<std::size_t>(n) * sizeof(std::uint64_t));
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_inv_ct(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r) {
    return zi_gf2m_inv_exp_with(o, a, r, zi_gf2m_mul_ct, zi_gf2m_sqr_ct);
}
