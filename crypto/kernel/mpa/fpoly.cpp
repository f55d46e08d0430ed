// Polynomials over GF(p) on library-A coefficients: sum, product, long division, monic form,
// greatest common divisor, modular powers, and the equal-degree split of Cantor and
// Zassenhaus that isolates a factor of a given degree. Results are formed in temporaries and
// copied out, so a result may be any operand.

#include "kernel/mpa/mpa_sqrt.h"
#include "kernel/mpa/mpa_prime.h"

#include "base/mem.h"
#include "kernel/rand/seedgen.h"

namespace zi::mpa {

namespace {

// Random polynomials tried by the split before it gives up.
constexpr int kSplitTrials = 101;

template <class N>
using Poly = ZiFpolyOf<N>;

// A temporary polynomial owned by scope (the release lines beside zi_fpoly_free).
template <class N>
using PolyScratch = ZEL::Scoped<Poly<N>>;

// Degree 0 also covers the non-zero constants, so the coefficient must be looked at as well.
template <class N>
bool isZeroPoly(const Poly<N>* f) {
    return f->degree == 0 && isZero(&f->coeffs[0]);
}

// The degree becomes the highest index at or below top with a non-zero coefficient, or 0.
template <class N>
void trimDegree(std::int32_t top, Poly<N>* f) {
    // With top 3 and zero coefficients at 3 and 2, the degree becomes 1. Index 0 is not tested,
    // which gives the zero polynomial degree 0.
    std::int32_t d = top;
    while (d > 0 && isZero(&f->coeffs[d])) --d;
    f->degree = d;
}

// f sized for the degree, its coefficients 0 .. degree set to zero.
template <class N>
ZiStatus zeroPoly(std::int32_t degree, Poly<N>* f) {
    // The explicit zeroing is needed because fpolyEnsure leaves old coefficients in place when the
    // capacity already suffices.
    if (ZiStatus rc = fpolyEnsure(degree, f)) return rc;
    for (std::int32_t i = 0; i <= degree; ++i) {
        if (ZiStatus rc = setWord(WordOf<N>{0}, &f->coeffs[i])) return rc;
    }
    f->degree = degree;
    return ZI_ST_OK;
}

// r = r - x y mod p.
template <class N>
ZiStatus subProduct(const N* x, const N* y, const N* p, N* scratch, N* r) {
    // The product goes to scratch first, so r is changed only by the subtraction; scratch must be
    // a different number from r.
    if (ZiStatus rc = modMul(x, y, p, scratch)) return rc;
    return modSub(r, scratch, p, r);
}

}  // namespace

template <class N>
void fpolyInit(Z_MEM* mem, Poly<N>* f) {
    // Nothing is allocated yet: capacity 0 makes the first fpolyEnsure for a degree of 0 or more
    // allocate the array.
    f->capacity = 0;
    f->degree = 0;
    f->coeffs = nullptr;
    f->mem = mem;
}

template <class N>
void fpolyFree(Poly<N>* f) {
    // The loop runs to the capacity, not the degree, because numbers above the current degree may
    // hold storage too. The memory context stays set, so f can be filled again afterwards.
    if (f->coeffs != nullptr) {
        for (std::int32_t i = 0; i < f->capacity; ++i) numberFree(&f->coeffs[i]);
        zi_mem_free_wipe(f->mem, f->coeffs, static_cast<std::size_t>(f->capacity) * sizeof(N));
    }
    f->coeffs = nullptr;
    f->capacity = 0;
    f->degree = 0;
}

template <class N>
ZiStatus fpolyEnsure(std::int32_t degree, Poly<N>* f) {
    // A capacity of 4 holds degrees up to 3. When there is room, both coefficients and degree stay
    // as they were; when there is not, the old contents are released and not carried over, so
    // callers must write the coefficients they need and set the degree themselves.
    if (degree < f->capacity) return ZI_ST_OK;
    fpolyFree(f);
    // The upper bound keeps (degree + 1) * sizeof(N) below 2^31, so the size computed below does
    // not overflow. By now f is already empty, also when this fails.
    if (degree < 0 || degree >= 0x7FFFFFFF / static_cast<std::int32_t>(sizeof(N)) - 1) return ZI_MPA_ST_NO_MEMORY;
    void* block = nullptr;
    const auto count = degree + 1;
    if (zi_mem_call_alloc(&block, static_cast<std::uint32_t>(count * sizeof(N)), f->mem, ZI_MEM_ZERO) ||
        block == nullptr) {
        return ZI_MPA_ST_NO_MEMORY;
    }
    f->coeffs = static_cast<N*>(block);
    f->capacity = count;
    // All numbers are initialised before the first one is set, so that fpolyFree can walk the
    // whole array if setting one fails.
    for (std::int32_t i = 0; i < count; ++i) numberInit(f->mem, &f->coeffs[i]);
    for (std::int32_t i = 0; i < count; ++i) {
        if (ZiStatus rc = setWord(WordOf<N>{0}, &f->coeffs[i])) {
            fpolyFree(f);
            return rc;
        }
    }
    f->degree = 0;
    return ZI_ST_OK;
}

template <class N>
ZiStatus fpolyCopy(const Poly<N>* source, Poly<N>* target) {
    if (source == target) return ZI_ST_OK;
    // Growing the target discards its old value, and coefficients above the source degree may keep
    // old values; the degree set at the end tells which ones count.
    if (ZiStatus rc = fpolyEnsure(source->degree, target)) return rc;
    for (std::int32_t i = 0; i <= source->degree; ++i) {
        if (ZiStatus rc = copy(&source->coeffs[i], &target->coeffs[i])) return rc;
    }
    target->degree = source->degree;
    return ZI_ST_OK;
}

template <class N>
ZiStatus fpolyAdd(const Poly<N>* a, const Poly<N>* b, const N* p, Poly<N>* r) {
    // For degrees 3 and 1, indexes 0 and 1 are added and 2 and 3 are copied from the larger
    // operand. Copied coefficients are not reduced, so the operands should already be below p.
    const Poly<N>* larger = a->degree >= b->degree ? a : b;
    const Poly<N>* smaller = larger == a ? b : a;
    PolyScratch<N> t(p->memory);
    if (ZiStatus rc = fpolyEnsure(larger->degree, t.get())) return rc;
    for (std::int32_t i = 0; i <= larger->degree; ++i) {
        ZiStatus rc = i <= smaller->degree ? modAdd(&a->coeffs[i], &b->coeffs[i], p, &t->coeffs[i])
                                           : copy(&larger->coeffs[i], &t->coeffs[i]);
        if (rc) return rc;
    }
    t->degree = larger->degree;
    return fpolyCopy(t.get(), r);
}

template <class N>
ZiStatus fpolyMul(const Poly<N>* a, const Poly<N>* b, const N* p, Poly<N>* r) {
    PolyScratch<N> t(p->memory);
    Scratch<N> product(p->memory);
    // The terms are accumulated, so t has to start at zero. With p prime, two non-zero leading
    // coefficients have a non-zero product, and the sum of the degrees is then the degree of the
    // result.
    if (ZiStatus rc = zeroPoly(a->degree + b->degree, t.get())) return rc;
    for (std::int32_t i = 0; i <= a->degree; ++i) {
        for (std::int32_t j = 0; j <= b->degree; ++j) {
            if (ZiStatus rc = modMul(&a->coeffs[i], &b->coeffs[j], p, product.get())) return rc;
            if (ZiStatus rc = modAdd(&t->coeffs[i + j], product.get(), p, &t->coeffs[i + j])) return rc;
        }
    }
    return fpolyCopy(t.get(), r);
}

// Long division by the monic form of b, with each quotient coefficient scaled back by u, the
// inverse of b's leading coefficient. For p = 7, a = x^2 and b = 2x + 1: u = 4 and the monic
// divisor is x + 4. The first step gives quotient coefficient 4 and leaves 3x, the second gives 3
// * 4 mod 7 = 5 and leaves 2. So q = 4x + 5 and r = 2. A null q skips the quotient.
template <class N>
ZiStatus fpolyDivmod(const Poly<N>* a, const Poly<N>* b, const N* p, Poly<N>* q, Poly<N>* r) {
    const std::int32_t da = a->degree, db = b->degree;
    Scratch<N> u(p->memory), product(p->memory);
    // Division needs an invertible leading coefficient in b; if the inverse fails, q and r have
    // not been touched.
    if (ZiStatus rc = modInv(&b->coeffs[db], p, u.get())) return rc;
    // The monic divisor t = b / lc(b).
    PolyScratch<N> monic(p->memory), rest(p->memory), quotient(p->memory);
    if (ZiStatus rc = fpolyEnsure(db, monic.get())) return rc;
    for (std::int32_t i = 0; i < db; ++i) {
        if (ZiStatus rc = modMul(&b->coeffs[i], u.get(), p, &monic->coeffs[i])) return rc;
    }
    if (ZiStatus rc = setWord(WordOf<N>{1}, &monic->coeffs[db])) return rc;
    monic->degree = db;
    if (ZiStatus rc = fpolyCopy(a, rest.get())) return rc;
    if (ZiStatus rc = zeroPoly(da >= db ? da - db : 0, quotient.get())) return rc;

    for (std::int32_t j = da; j >= db; --j) {
        N* top = &rest->coeffs[j];
        // The quotient coefficient for this step is already 0 from zeroPoly.
        if (isZero(top)) continue;
        if (q != nullptr) {
            if (ZiStatus rc = modMul(top, u.get(), p, &quotient->coeffs[j - db])) return rc;
        }
        // Only the coefficients below the leading one are subtracted. The top one multiplies each
        // of them, so it must stay intact until the loop ends; it then cancels exactly, since the
        // divisor is monic, and is simply set to zero.
        for (std::int32_t i = 0; i < db; ++i) {
            if (ZiStatus rc = subProduct(top, &monic->coeffs[i], p, product.get(), &rest->coeffs[j - db + i])) {
                return rc;
            }
        }
        if (ZiStatus rc = setWord(WordOf<N>{0}, top)) return rc;
    }
    // After the loop the coefficients from db upward are zero, so the search for the degree can
    // start at db. If a was the shorter one, the rest is a itself and the search starts at da.
    trimDegree(da < db ? da : db, rest.get());
    if (q != nullptr) {
        if (ZiStatus rc = fpolyCopy(quotient.get(), q)) return rc;
    }
    return fpolyCopy(rest.get(), r);
}

template <class N>
ZiStatus fpolyMod(const Poly<N>* a, const Poly<N>* b, const N* p, Poly<N>* r) {
    // A polynomial of lower degree is its own remainder, which also saves the modular inverse.
    if (a->degree < b->degree) return fpolyCopy(a, r);
    return fpolyDivmod<N>(a, b, p, nullptr, r);
}

template <class N>
ZiStatus fpolyMakeMonic(const Poly<N>* f, const N* p, Poly<N>* r) {
    Scratch<N> u(p->memory);
    // For p = 7 and 3x + 6 the inverse of 3 is 5, and 6 * 5 mod 7 = 2 gives x + 2. The leading 1
    // is set directly instead of being computed.
    if (ZiStatus rc = modInv(&f->coeffs[f->degree], p, u.get())) return rc;
    PolyScratch<N> t(p->memory);
    if (ZiStatus rc = fpolyEnsure(f->degree, t.get())) return rc;
    for (std::int32_t i = 0; i < f->degree; ++i) {
        if (ZiStatus rc = modMul(&f->coeffs[i], u.get(), p, &t->coeffs[i])) return rc;
    }
    if (ZiStatus rc = setWord(WordOf<N>{1}, &t->coeffs[f->degree])) return rc;
    t->degree = f->degree;
    return fpolyCopy(t.get(), r);
}

template <class N>
ZiStatus fpolyGcd(const Poly<N>* a, const Poly<N>* b, const N* p, Poly<N>* r) {
    PolyScratch<N> x(p->memory), y(p->memory), z(p->memory);
    if (ZiStatus rc = fpolyCopy(a, x.get())) return rc;
    if (ZiStatus rc = fpolyCopy(b, y.get())) return rc;
    // Euclid's algorithm over three buffers whose pointers rotate, so no polynomial is copied
    // between rounds and the remainder is written to a buffer that is neither operand. If a has
    // the lower degree, the first round merely swaps the two.
    Poly<N>* older = x.get();
    Poly<N>* divisor = y.get();
    Poly<N>* rest = z.get();
    while (!isZeroPoly(divisor)) {
        if (ZiStatus rc = fpolyMod(older, divisor, p, rest)) return rc;
        Poly<N>* spare = older;
        older = divisor;
        divisor = rest;
        rest = spare;
    }
    // A gcd is fixed only up to a constant factor; the monic form makes it unique, so coprime
    // inputs give 1.
    return fpolyMakeMonic(older, p, r);
}

template <class N>
ZiStatus fpolyPowmod(const Poly<N>* base, const N* e, const Poly<N>* f, const N* p, Poly<N>* r,
                     const Z_CANCEL_CB* cancel) {
    // Square and multiply from the top bit down. The starting value already accounts for the
    // highest set bit, hence numBits - 2, and e must be at least 1. For e = 13, binary 1101, the
    // exponent held in acc goes 1, 2, 3, 6, 12, 13.
    PolyScratch<N> acc(p->memory), product(p->memory);
    if (ZiStatus rc = fpolyMod(base, f, p, acc.get())) return rc;
    for (int bit = numBits(e) - 2; bit >= 0; --bit) {
        if (ZiStatus rc = fpolyMul(acc.get(), acc.get(), p, product.get())) return rc;
        if (ZiStatus rc = fpolyMod(product.get(), f, p, acc.get())) return rc;
        if (testBit(bit, e) == 0) continue;
        // Cancellation is polled at set bits only, and r is still unwritten when it stops the
        // work.
        if (zi_cancel_cb_poll(cancel) != 0) return ZI_MPA_ST_CANCELLED;
        if (ZiStatus rc = fpolyMul(base, acc.get(), p, product.get())) return rc;
        if (ZiStatus rc = fpolyMod(product.get(), f, p, acc.get())) return rc;
    }
    return fpolyCopy(acc.get(), r);
}

template <class N>
ZiStatus fpolySplit(Z_SEEDGEN* random, const Poly<N>* f, std::int32_t degree, const N* p, Poly<N>* factor,
                    const Z_CANCEL_CB* cancel) {
    using W = WordOf<N>;
    // For an odd prime p and an f that is a product of distinct irreducible factors of the given
    // degree t, a random g raised to (p^t - 1) / 2 is 1, -1 or 0 modulo each factor. The gcd of
    // that power minus 1 with rest collects the factors where it is 1. Each success replaces rest
    // by a smaller product, until one factor remains. The degree must be at least 1.
    PolyScratch<N> rest(p->memory), g(p->memory), h(p->memory), d(p->memory), unused(p->memory);
    if (ZiStatus rc = fpolyCopy(f, rest.get())) return rc;
    if (rest->degree <= degree) return fpolyCopy(rest.get(), factor);

    // e = (p^t - 1) / 2
    Scratch<N> e(p->memory), power(p->memory);
    if (ZiStatus rc = setWord(W{1}, e.get())) return rc;
    // For p = 7 and degree 2, e goes 1, 7, 49, then 48 after the subtraction and 24 after the
    // shift. An odd p makes p^t - 1 even, so the shift loses nothing.
    for (std::int32_t i = 0; i < degree; ++i) {
        if (ZiStatus rc = mul(e.get(), p, power.get())) return rc;
        if (ZiStatus rc = copy(power.get(), e.get())) return rc;
    }
    if (ZiStatus rc = subWord(W{1}, e.get())) return rc;
    rshift(1, e.get());

    for (int trial = 0; trial < kSplitTrials; ++trial) {
        // g: degree 2t - 1, leading coefficient 1, the others random below p.
        const std::int32_t gDegree = 2 * degree - 1;
        if (ZiStatus rc = fpolyEnsure(gDegree, g.get())) return rc;
        for (std::int32_t i = 0; i < gDegree; ++i) {
            if (ZiStatus rc = randomBelow(random, p, &g->coeffs[i])) return rc;
        }
        // The fixed leading 1 keeps the degree exact even if the random coefficients are zero. For
        // t = 1, g is x plus one random constant.
        if (ZiStatus rc = setWord(W{1}, &g->coeffs[gDegree])) return rc;
        g->degree = gDegree;

        if (ZiStatus rc = fpolyPowmod(g.get(), e.get(), rest.get(), p, h.get(), cancel)) return rc;
        // A constant power has the same value modulo every factor, so it cannot tell them apart;
        // another g is drawn.
        if (h->degree == 0) continue;
        // Since h has degree 1 or more here, changing its constant term leaves the degree valid.
        if (ZiStatus rc = modSubWord(W{1}, p, &h->coeffs[0])) return rc;
        const ZiStatus rc = fpolyGcd(h.get(), rest.get(), p, d.get());
        // This status drops the trial and draws a new g; other errors end the split.
        if (rc == ZI_MPA_ST_INVERSE_OF_MODULUS) continue;
        if (rc) return rc;
        if (d->degree <= 0) continue;
        // With rest of degree 6 and d of degree 4, the quotient of degree 2 is kept. So each
        // successful trial at least halves the degree. The buffer of h is free to hold the
        // quotient, and the remainder is zero because d divides rest.
        if (2 * d->degree > rest->degree) {
            // Keep the smaller side: rest / d.
            if (ZiStatus div = fpolyDivmod(rest.get(), d.get(), p, h.get(), unused.get())) return div;
            if (ZiStatus done = fpolyCopy(h.get(), d.get())) return done;
        }
        // The search goes on inside the kept part. The trial counter is not restarted, so the
        // limit covers the whole split and not one reduction.
        if (ZiStatus done = fpolyCopy(d.get(), rest.get())) return done;
        if (rest->degree <= degree) return fpolyCopy(rest.get(), factor);
    }
    // The factor has not been written when the trials run out.
    return ZI_MPA_ST_NO_SPLIT;
}

// The template bodies live in this source file, so other sources can link only to the
// instantiations made here. A new function needs a line in this list, which then covers both
// number types.
#define ZI_MPA_INSTANTIATE(N)                                                                       \
    template void fpolyInit<N>(Z_MEM*, Poly<N>*);                                                   \
    template void fpolyFree<N>(Poly<N>*);                                                           \
    template ZiStatus fpolyEnsure<N>(std::int32_t, Poly<N>*);                                       \
    template ZiStatus fpolyCopy<N>(const Poly<N>*, Poly<N>*);                                       \
    template ZiStatus fpolyAdd<N>(const Poly<N>*, const Poly<N>*, const N*, Poly<N>*);              \
    template ZiStatus fpolyMul<N>(const Poly<N>*, const Poly<N>*, const N*, Poly<N>*);              \
    template ZiStatus fpolyDivmod<N>(const Poly<N>*, const Poly<N>*, const N*, Poly<N>*, Poly<N>*); \
    template ZiStatus fpolyMod<N>(const Poly<N>*, const Poly<N>*, const N*, Poly<N>*);              \
    template ZiStatus fpolyMakeMonic<N>(const Poly<N>*, const N*, Poly<N>*);                        \
    template ZiStatus fpolyGcd<N>(const Poly<N>*, const Poly<N>*, const N*, Poly<N>*);              \
    template ZiStatus fpolyPowmod<N>(const Poly<N>*, const N*, const Poly<N>*, const N*, Poly<N>*,  \
                                     const Z_CANCEL_CB*);                                           \
    template ZiStatus fpolySplit<N>(Z_SEEDGEN*, const Poly<N>*, std::int32_t, const N*, Poly<N>*, const Z_CANCEL_CB*);
ZI_MPA_INSTANTIATE(Z_MPA_INT)
ZI_MPA_INSTANTIATE(Z_MPA_INT32)
#undef ZI_MPA_INSTANTIATE

}  // namespace zi::mpa

using namespace zi::mpa;

// These non-template entries fix the number type to Z_MPA_INT and pass the status of the template
// through unchanged.
void zi_fpoly_init(Z_MEM* mem, Z_FPOLY* f) { fpolyInit(mem, f); }
void zi_fpoly_free(Z_FPOLY* f) { fpolyFree(f); }
ZiStatus zi_fpoly_ensure(std::int32_t degree, Z_FPOLY* f) { return fpolyEnsure(degree, f); }
ZiStatus zi_fpoly_copy(const Z_FPOLY* source, Z_FPOLY* target) { return fpolyCopy(source, target); }
ZiStatus zi_fpoly_add(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* r) {
    return fpolyAdd(a, b, p, r);
}
ZiStatus zi_fpoly_mul(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* r) {
    return fpolyMul(a, b, p, r);
}
// As in the template, q may be null when only the remainder is wanted.
ZiStatus zi_fpoly_divmod(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* q, Z_FPOLY* r) {
    return fpolyDivmod(a, b, p, q, r);
}
ZiStatus zi_fpoly_mod(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* r) {
    return fpolyMod(a, b, p, r);
}
ZiStatus zi_fpoly_make_monic(const Z_FPOLY* f, const Z_MPA_INT* p, Z_FPOLY* r) { return fpolyMakeMonic(f, p, r); }
ZiStatus zi_fpoly_gcd(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* r) {
    return fpolyGcd(a, b, p, r);
}
// The cancel record may be null, which the poll treats as no request to stop.
ZiStatus zi_fpoly_powmod(const Z_FPOLY* base, const Z_MPA_INT* e, const Z_FPOLY* f, const Z_MPA_INT* p, Z_FPOLY* r,
                         const Z_CANCEL_CB* cancel) {
    return fpolyPowmod(base, e, f, p, r, cancel);
}
// Here t is the degree of the wanted factor, not a polynomial.
ZiStatus zi_fpoly_split(Z_SEEDGEN* random, const Z_FPOLY* f, std::int32_t t, const Z_MPA_INT* p, Z_FPOLY* factor,
                        const Z_CANCEL_CB* cancel) {
    return fpolySplit(random, f, t, p, factor, cancel);
}
