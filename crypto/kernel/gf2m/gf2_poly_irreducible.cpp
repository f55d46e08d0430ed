// Irreducibility of polynomials over GF(2), the search for the lowest irreducible trinomial or
// pentanomial of a degree, and equal-degree splitting with the trace map.

#include "kernel/gf2m/gf2_poly.h"

#include "kernel/gf2m/gf2_poly_internal.h"
#include "kernel/gf2m/gf2_poly_words.h"

#include "kernel/rand/seedgen.h"

#include <algorithm>
#include <vector>

using namespace zi::gf2;

namespace {

constexpr int kSplitTrials = 100;

// The buffers of the irreducibility test for one degree, allocated once so that the search
// tries its candidates without allocating.
class IrreducibilityTest {
public:
    IrreducibilityTest(Z_MEM* mem, int m) : m_m(m), m_n(wordsForBits(m + 1)), m_u(mem), m_square(mem), m_a(mem), m_b(mem) {
        m_status = reserveZeroed(m_n * kWordBits - 1, m_u.get());
        if (!m_status) m_status = reserveZeroed(2 * m_n * kWordBits - 1, m_square.get());
        if (!m_status) m_status = reserveZeroed(m_n * kWordBits - 1, m_a.get());
        if (!m_status) m_status = reserveZeroed(m_n * kWordBits - 1, m_b.get());
    }
    ZiStatus status() const { return m_status; }

    // f (degree m, m_n words) is irreducible exactly when gcd(f, x^(2^i) + x) = 1 for every
    // i below m. A reducible f has an irreducible factor of some degree d <= m/2, and that
    // factor divides x^(2^d) + x, so the loop may stop at m/2 with the same answer.
    bool irreducible(const std::uint64_t* f) {
        if (m_m < 1) return false;
        std::uint64_t* u = m_u.get()->value.words;
        std::uint64_t* sq = m_square.get()->value.words;
        std::uint64_t* a = m_a.get()->value.words;
        std::uint64_t* b = m_b.get()->value.words;
        std::fill(u, u + m_n, 0);
        flipBit(u, 1);
        int uDeg = 1;
        for (int i = 1; i <= m_m / 2; ++i) {
            square(u, m_n, sq);
            const int sqDeg = reduce(sq, uDeg < 0 ? -1 : 2 * uDeg, f, m_m, nullptr);
            std::copy_n(sq, m_n, u);
            uDeg = sqDeg;
            std::copy_n(u, m_n, b);
            flipBit(b, 1);
            std::copy_n(f, m_n, a);
            int gcdDeg = 0;
            (void)gcdInPlace(a, m_m, b, topBit(b, m_n), &gcdDeg);
            if (gcdDeg != 0) return false;
        }
        return true;
    }

private:
    int m_m;
    int m_n;
    ScratchPoly m_u;
    ScratchPoly m_square;
    ScratchPoly m_a;
    ScratchPoly m_b;
    ZiStatus m_status{};
};

}  // namespace

ZiStatus zi_gf2poly_is_irreducible(const Z_GF2_POLY* f) {
    GeneralView view(f);
    if (view.status()) return view.status();
    const int m = degreeOf(view.get());
    if (m < 1) return ZI_GF2POLY_ST_REDUCIBLE;
    IrreducibilityTest test(f->mem, m);
    if (test.status()) return test.status();
    return test.irreducible(view.get()->value.words) ? ZI_ST_OK : ZI_GF2POLY_ST_REDUCIBLE;
}

ZiStatus zi_gf2poly_find_irreducible(std::int32_t m, Z_GF2_POLY* p) {
    if (m < 1) return ZI_GF2POLY_ST_REDUCIBLE;
    ScratchPoly candidate(p->mem);
    if (ZiStatus rc = reserveZeroed(m, candidate.get())) return rc;
    std::uint64_t* words = candidate.get()->value.words;
    const int n = wordsForBits(m + 1);
    const auto found = [&]() {
        zi_gf2poly_normalize(m, candidate.get());
        movePoly(candidate.get(), p);
        return ZI_ST_OK;
    };
    if (m == 1) {
        setTerms(words, n, {1, 0});
        return found();
    }
    IrreducibilityTest test(p->mem, m);
    if (test.status()) return test.status();
    for (int k = 1; k < m; ++k) {
        setTerms(words, n, {m, k, 0});
        if (test.irreducible(words)) return found();
    }
    for (int k2 = 2; k2 <= m - 2; ++k2) {
        for (int k1 = k2 + 1; k1 < m; ++k1) {
            setTerms(words, n, {m, k1, k2, 1, 0});
            if (test.irreducible(words)) return found();
        }
    }
    return ZI_GF2POLY_ST_REDUCIBLE;
}

namespace {

// A random polynomial of degree exactly `degree`: the top bit set, the others drawn.
ZiStatus randomPoly(Z_SEEDGEN* random, int degree, Z_GF2_POLY* w) {
    if (ZiStatus rc = reserveZeroed(degree, w)) return rc;
    std::fill(w->value.words, w->value.words + wordCount(w), 0);
    if (degree > 0) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>((degree + 7) / 8));
        if (ZiStatus rc = zi_seedgen_output(random, bytes.data(), static_cast<std::uint32_t>(bytes.size()))) return rc;
        for (std::size_t i = 0; i < bytes.size(); ++i) w->value.words[i / 8] |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i % 8));
        std::fill(bytes.begin(), bytes.end(), 0);
    }
    zi_gf2poly_normalize(degree - 1, w);
    flipBit(w->value.words, degree);
    w->degree = degree;
    return ZI_ST_OK;
}

// p = w + w^2 + w^4 + ... + w^(2^(t-1)) mod r.
ZiStatus traceMap(const Z_GF2_POLY* w, int t, const Z_GF2_POLY* r, Z_GF2_POLY* p, Z_MEM* mem) {
    ScratchPoly power(mem);
    ScratchPoly wide(mem);
    if (ZiStatus rc = zi_gf2poly_divmod(w, r, nullptr, power.get())) return rc;
    if (ZiStatus rc = zi_gf2poly_copy(power.get(), p)) return rc;
    for (int i = 1; i < t; ++i) {
        if (ZiStatus rc = zi_gf2poly_sqr(power.get(), wide.get())) return rc;
        if (ZiStatus rc = zi_gf2poly_divmod(wide.get(), r, nullptr, power.get())) return rc;
        if (ZiStatus rc = zi_gf2poly_add(p, power.get(), p)) return rc;
    }
    return ZI_ST_OK;
}

}  // namespace

ZiStatus zi_gf2poly_split(const Z_GF2_POLY* f, std::int32_t t, Z_GF2_POLY* factor, Z_SEEDGEN* random) {
    if (t < 1 || random == nullptr) return ZI_GF2POLY_ST_NO_SPLIT;
    Z_MEM* mem = factor->mem;
    ScratchPoly r(mem);
    ScratchPoly w(mem);
    ScratchPoly trace(mem);
    ScratchPoly d(mem);
    ScratchPoly rest(mem);
    // Work on a general copy so that a sparse f is expanded once.
    if (ZiStatus rc = zi_gf2poly_add(f, r.get(), r.get())) return rc;
    int trials = 0;
    while (degreeOf(r.get()) > t) {
        if (trials == kSplitTrials) return ZI_GF2POLY_ST_NO_SPLIT;
        ++trials;
        if (ZiStatus rc = randomPoly(random, 2 * t - 1, w.get())) return rc;
        if (ZiStatus rc = traceMap(w.get(), t, r.get(), trace.get(), mem)) return rc;
        if (ZiStatus rc = zi_gf2poly_gcd(trace.get(), r.get(), d.get())) return rc;
        const int dd = degreeOf(d.get());
        const int dr = degreeOf(r.get());
        if (dd <= 0 || dd >= dr) continue;
        if (dr < 2 * dd) {
            if (ZiStatus rc = zi_gf2poly_divmod(r.get(), d.get(), rest.get(), w.get())) return rc;
            movePoly(rest.get(), r.get());
        } else {
            movePoly(d.get(), r.get());
        }
    }
    if (degreeOf(r.get()) != t) return ZI_GF2POLY_ST_NO_SPLIT;
    movePoly(r.get(), factor);
    return ZI_ST_OK;
}
