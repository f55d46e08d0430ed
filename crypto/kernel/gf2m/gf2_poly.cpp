// Polynomials over GF(2): the record's memory discipline, the byte and packed forms, and the
// arithmetic (sum, product, square, division, gcd) on general records.

#include "kernel/gf2m/gf2_poly.h"

#include "kernel/gf2m/gf2_poly_internal.h"
#include "kernel/gf2m/gf2_poly_words.h"

#include "base/mem.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

using namespace zi::gf2;

namespace {

// The highest degree a record may take: its buffer's byte size must fit the memory object's
// 32-bit sizes.
constexpr std::int32_t kMaxDegree = INT32_MAX / 16;

// The low four bits of a packed value hold k2 and the rest k1: 0x73 gives k1 = 7 and k2 = 3, hence
// x^m + x^7 + x^3 + x + 1.
constexpr std::uint32_t kPackedLowBits = 4;
constexpr std::uint32_t kPackedLowMask = 0xFU;

int wordsOf(const Z_GF2_POLY* p) { return p->capacity / kWordBits; }

void releaseWords(Z_GF2_POLY* p) {
    if (p->capacity > 0 && p->value.words != nullptr) {
        zi_mem_free_wipe(p->mem, p->value.words, static_cast<std::size_t>(wordsOf(p)) * sizeof(std::uint64_t));
    }
    p->value.words = nullptr;
    p->capacity = 0;
}

// Sets the general record's degree from its words (0 for zero).
void setDegreeFromWords(Z_GF2_POLY* p) {
    // topBit returns -1 for zero, but the stored degree is 0 both for zero and for the constant 1;
    // code that must tell them apart scans the words through degreeOf or zi_gf2poly_is_zero.
    const int top = p->capacity > 0 ? topBit(p->value.words, wordsOf(p)) : -1;
    p->degree = top < 0 ? 0 : top;
}

}  // namespace

// Leaves a sparse record untouched, since it has no words to trim. For a general one, a negative n
// clears everything and an n at or past the last bit clears nothing, but the degree is recomputed
// either way.
void zi_gf2poly_normalize(std::int32_t n, Z_GF2_POLY* p) {
    if (p->kind != ZI_GF2POLY_GENERAL || p->capacity == 0) {
        if (p->kind == ZI_GF2POLY_GENERAL) p->degree = 0;
        return;
    }
    const int words = wordsOf(p);
    if (n < 0) {
        std::fill(p->value.words, p->value.words + words, 0);
    } else if (n < p->capacity - 1) {
        const int top = n / kWordBits;
        const int keep = n % kWordBits + 1;
        // For n = 70, top is 1 and keep is 7, so the mask 0x7F saves bits 64 to 70 and the later
        // words are zeroed. When keep is 64 the whole word stays, and the mask is skipped because
        // a shift by 64 is undefined.
        if (keep < kWordBits) p->value.words[top] &= (std::uint64_t{1} << keep) - 1;
        std::fill(p->value.words + top + 1, p->value.words + words, 0);
    }
    setDegreeFromWords(p);
}

bool zi_gf2poly_is_zero(const Z_GF2_POLY* p) {
    if (p->kind != ZI_GF2POLY_GENERAL) return false;
    return p->capacity == 0 || topBit(p->value.words, wordsOf(p)) < 0;
}

ZiStatus zi_gf2poly_to_bytes(const Z_GF2_POLY* p, std::uint32_t size, std::uint32_t* outLength, std::uint8_t* buffer) {
    if (p->kind != ZI_GF2POLY_GENERAL) return ZI_GF2POLY_ST_SPARSE;
    // Degree 163 gives 21 bytes; the first has fromEnd = 20, so it comes from word 2 shifted right
    // by 32. Zero has degree 0 and yields a single zero byte.
    const auto length = static_cast<std::uint32_t>(p->degree / 8 + 1);
    if (size < length) return ZI_GF2POLY_ST_BUFFER_TOO_SMALL;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t fromEnd = length - 1 - i;
        const std::uint32_t word = fromEnd / 8;
        const bool held = p->capacity > 0 && word < static_cast<std::uint32_t>(wordsOf(p));
        buffer[i] = held ? static_cast<std::uint8_t>(p->value.words[word] >> (8 * (fromEnd % 8))) : 0;
    }
    *outLength = length;
    return ZI_ST_OK;
}

ZiStatus zi_gf2poly_from_packed(std::int32_t m, std::uint32_t packed, Z_GF2_POLY* p) {
    const auto k1 = static_cast<std::int32_t>(packed >> kPackedLowBits);
    const auto k2 = static_cast<std::int32_t>(packed & kPackedLowMask);
    // A pentanomial's x^k2 must lie strictly between x and x^k1.
    const bool valid = m > 1 && m <= kMaxDegree && k1 > 0 && k1 < m && (k2 == 0 || (k2 > 1 && k2 < k1));
    if (!valid) return ZI_GF2POLY_ST_BAD_INPUT;
    if (ZiStatus rc = reserveZeroed(m, p)) return rc;
    if (k2 == 0) {
        setTerms(p->value.words, wordsOf(p), {m, k1, 0});
    } else {
        // setTerms flips bits, so a k2 of 1 or equal to k1 would cancel a term here; the range
        // check above rules both out.
        setTerms(p->value.words, wordsOf(p), {m, k1, k2, 1, 0});
    }
    p->degree = m;
    return ZI_ST_OK;
}

// ---- general views of sparse records -----------------------------------------------------------------

namespace zi::gf2 {

// A general record is borrowed, not copied, so it must stay unchanged while the view is in use. A
// sparse one is expanded into a record the view owns; if that allocation fails the view stays
// null, which is why callers test the status before get().
GeneralView::GeneralView(const Z_GF2_POLY* p) : m_expanded(p->mem) {
    if (p->kind == ZI_GF2POLY_GENERAL) {
        m_view = p;
        return;
    }
    m_status = reserveZeroed(p->degree, m_expanded.get());
    if (m_status) return;
    const int n = wordsOf(m_expanded.get());
    if (p->kind == ZI_GF2POLY_PENTANOMIAL) {
        setTerms(m_expanded->value.words, n, {p->degree, p->value.exponents.k1, p->value.exponents.k2, 1, 0});
    } else {
        setTerms(m_expanded->value.words, n, {p->degree, p->value.exponents.k1, 0});
    }
    m_expanded->degree = p->degree;
    m_view = m_expanded.get();
}

ZiStatus reserveZeroed(std::int32_t n, Z_GF2_POLY* p) {
    if (ZiStatus rc = zi_gf2poly_reserve(n, p)) return rc;
    // Clears the full capacity and not just the bits up to n, because setDegreeFromWords and
    // degreeOf scan the whole buffer and would take a stale high word for the degree.
    std::fill(p->value.words, p->value.words + wordsOf(p), 0);
    return ZI_ST_OK;
}

int degreeOf(const Z_GF2_POLY* p) {
    if (p->kind != ZI_GF2POLY_GENERAL) return p->degree;
    return p->capacity == 0 ? -1 : topBit(p->value.words, wordsOf(p));
}

int wordCount(const Z_GF2_POLY* p) { return p->capacity / kWordBits; }

void movePoly(Z_GF2_POLY* from, Z_GF2_POLY* to) {
    // Moving a record onto itself would free the buffer that is about to be handed over.
    if (from == to) return;
    zi_gf2poly_free(to);
    to->capacity = from->capacity;
    to->degree = from->degree;
    to->kind = from->kind;
    to->value.words = from->value.words;
    // Both records draw on the same memory object; the source is left empty.
    from->capacity = 0;
    from->degree = 0;
    from->value.words = nullptr;
}

}  // namespace zi::gf2

// ---- arithmetic ----------------------------------------------------------------------------------

ZiStatus zi_gf2poly_copy(const Z_GF2_POLY* source, Z_GF2_POLY* target) {
    if (source == target) return ZI_ST_OK;
    if (source->kind != ZI_GF2POLY_GENERAL) {
        // The target's words are released before value takes the exponents, while their pointer
        // and capacity are still intact.
        releaseWords(target);
        target->kind = source->kind;
        target->degree = source->degree;
        target->value.exponents = source->value.exponents;
        return ZI_ST_OK;
    }
    const int deg = std::max(degreeOf(source), 0);
    if (ZiStatus rc = reserveZeroed(deg, target)) return rc;
    std::fill(target->value.words, target->value.words + wordsOf(target), 0);
    // Copying by degree rather than by capacity lets a small value held in a large buffer fit a
    // smaller target.
    if (source->capacity > 0) std::copy_n(source->value.words, wordsForBits(deg + 1), target->value.words);
    target->degree = source->capacity > 0 ? deg : 0;
    return ZI_ST_OK;
}

ZiStatus zi_gf2poly_add(const Z_GF2_POLY* a, const Z_GF2_POLY* b, Z_GF2_POLY* r) {
    const GeneralPair views(a, b);
    if (views.status()) return views.status();
    const int top = std::max({degreeOf(views.a()), degreeOf(views.b()), 0});
    // The sum is built in a scratch record and moved into r at the end, so r may be a or b and
    // keeps its old value when an allocation fails.
    ScratchPoly sum(r->mem);
    if (ZiStatus rc = reserveZeroed(top, sum.get())) return rc;
    const int n = wordsForBits(top + 1);
    for (const Z_GF2_POLY* operand : {views.a(), views.b()}) {
        // Operand buffers can be shorter or longer than the sum: with top = 130, n is 3, and an
        // operand of one word adds into the first word alone.
        const int count = std::min(n, wordCount(operand));
        for (int i = 0; i < count; ++i) sum.get()->value.words[i] ^= operand->value.words[i];
    }
    // Equal leading terms cancel, so the degree can drop below top; a + a gives zero.
    setDegreeFromWords(sum.get());
    movePoly(sum.get(), r);
    return ZI_ST_OK;
}

ZiStatus zi_gf2poly_mul(const Z_GF2_POLY* a, const Z_GF2_POLY* b, Z_GF2_POLY* r) {
    const GeneralPair views(a, b);
    if (views.status()) return views.status();
    const int da = degreeOf(views.a());
    const int db = degreeOf(views.b());
    ScratchPoly product(r->mem);
    if (da < 0 || db < 0) {
        if (ZiStatus rc = reserveZeroed(0, product.get())) return rc;
    } else {
        const int na = wordsForBits(da + 1);
        const int nb = wordsForBits(db + 1);
        // multiply fills na + nb words, so the scratch is sized by words and not by da + db:
        // degrees 70 and 10 take 2 and 1 words, room for bits 0 to 191, though the product has
        // degree 80.
        if (ZiStatus rc = reserveZeroed((na + nb) * kWordBits - 1, product.get())) return rc;
        multiply(views.a()->value.words, na, views.b()->value.words, nb, product.get()->value.words);
    }
    setDegreeFromWords(product.get());
    movePoly(product.get(), r);
    return ZI_ST_OK;
}

ZiStatus zi_gf2poly_sqr(const Z_GF2_POLY* a, Z_GF2_POLY* r) {
    const GeneralView view(a);
    if (view.status()) return view.status();
    const int da = degreeOf(view.get());
    ScratchPoly result(r->mem);
    if (da < 0) {
        if (ZiStatus rc = reserveZeroed(0, result.get())) return rc;
    } else {
        const int n = wordsForBits(da + 1);
        if (ZiStatus rc = reserveZeroed(2 * n * kWordBits - 1, result.get())) return rc;
        square(view.get()->value.words, n, result.get()->value.words);
    }
    setDegreeFromWords(result.get());
    movePoly(result.get(), r);
    return ZI_ST_OK;
}

ZiStatus zi_gf2poly_divmod(const Z_GF2_POLY* a, const Z_GF2_POLY* d, Z_GF2_POLY* q, Z_GF2_POLY* r) {
    const GeneralPair views(a, d);
    if (views.status()) return views.status();
    const int dd = degreeOf(views.b());
    if (dd < 0) return ZI_GF2POLY_ST_DIVIDE_BY_ZERO;
    const int da = degreeOf(views.a());
    ScratchPoly rest(r->mem);
    // movePoly hands over a buffer without changing its memory object, so each scratch record
    // draws on that of its destination.
    ScratchPoly quotient(q != nullptr ? q->mem : r->mem);
    if (ZiStatus rc = reserveZeroed(std::max(da, 0), rest.get())) return rc;
    if (da >= 0) std::copy_n(views.a()->value.words, wordsForBits(da + 1), rest.get()->value.words);
    // The highest possible quotient bit is da - dd. If a has the lower degree, reduce gets no
    // quotient buffer and does no step, which leaves q = 0 and r = a.
    if (ZiStatus rc = reserveZeroed(std::max(da - dd, 0), quotient.get())) return rc;
    (void)reduce(rest.get()->value.words, da, views.b()->value.words, dd, da >= dd ? quotient.get()->value.words : nullptr);
    setDegreeFromWords(rest.get());
    setDegreeFromWords(quotient.get());
    // Both results are complete before either is moved, so q or r may be one of the operands.
    movePoly(rest.get(), r);
    if (q != nullptr) movePoly(quotient.get(), q);
    return ZI_ST_OK;
}

ZiStatus zi_gf2poly_gcd(const Z_GF2_POLY* a, const Z_GF2_POLY* b, Z_GF2_POLY* r) {
    const GeneralPair views(a, b);
    if (views.status()) return views.status();
    const int da = degreeOf(views.a());
    const int db = degreeOf(views.b());
    const int top = std::max({da, db, 0});
    ScratchPoly x(r->mem);
    ScratchPoly y(r->mem);
    if (ZiStatus rc = reserveZeroed(top, x.get())) return rc;
    if (ZiStatus rc = reserveZeroed(top, y.get())) return rc;
    if (da >= 0) std::copy_n(views.a()->value.words, wordsForBits(da + 1), x.get()->value.words);
    if (db >= 0) std::copy_n(views.b()->value.words, wordsForBits(db + 1), y.get()->value.words);
    int gcdDeg = -1;
    const std::uint64_t* g = gcdInPlace(x.get()->value.words, da, y.get()->value.words, db, &gcdDeg);
    // The result ends in x or y depending on the number of division steps, so the returned pointer
    // decides which record is moved; the other is released with its scratch.
    movePoly(g == x.get()->value.words ? x.get() : y.get(), r);
    setDegreeFromWords(r);
    return ZI_ST_OK;
}
