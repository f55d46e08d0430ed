// Floating-point and complex numbers on library-A mantissas: rounding to a precision in
// words, addition by aligning exponents, products, quotients of magnitudes, integer rounding,
// complex arithmetic and the coefficient arrays of complex polynomials.

#include "kernel/ecgen/mpf.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/ecgen/mpf_held.h"

namespace {

// A number here is its mantissa divided by 2^(64 * exponent), with the sign kept apart, so the
// exponent counts words after the point. Sums and products are formed exactly and then cut by
// roundTo to at most p such words, while quotients come out with exactly p. The complex operations
// are built from these real ones, and temporaries come from the memory context of an operand. A
// failing step returns its status at once and may leave the result partly written.
constexpr int kWordBits = 64;

// The sign plays no part, so a zero with sign 1 counts as zero too. A mantissa without words is
// also zero.
bool mantissaZero(const Z_MPA_INT* m) { return m->length <= 1 && (m->words == nullptr || m->words[0] == 0); }

using zi::mpf::Float;
using zi::mpf::Int;

// Cuts f to exponent p, rounding half away from zero on the magnitude.
ZiStatus roundTo(std::int32_t p, Z_MPA_FLOAT* f) {
    // A number with fewer words than p is not padded; exponents may therefore differ between
    // operands.
    if (f->exponent <= p) return ZI_ST_OK;
    const std::int32_t drop = f->exponent - p;
    int half = 0;
    // The highest bit to be dropped decides the rounding and must be read before the shift
    // discards it. Going from exponent 3 to p = 1 drops two words and tests bit 127.
    if (ZiStatus rc = zi_mpa_test_bit(kWordBits * drop - 1, &f->mantissa, &half)) return rc;
    if (ZiStatus shifted = zi_mpa_rshift_words(drop, &f->mantissa)) return shifted;
    f->exponent = p;
    if (half != 0) return zi_mpa_add_word(1, &f->mantissa);
    return ZI_ST_OK;
}

// x +- y: the operand with fewer words after the point is brought to the other's exponent on
// a copy (the operands stay as they are, also on failure).
ZiStatus addSigned(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, bool subtract, std::int32_t p, Z_MPA_FLOAT* r) {
    Z_MEM* mem = x->mantissa.memory;
    // Working on copies also lets r be x or y, as the aligned mantissas no longer depend on the
    // operands.
    Int xm(mem), ym(mem);
    if (ZiStatus rc = zi_mpa_copy(&x->mantissa, xm.get())) return rc;
    if (ZiStatus rc = zi_mpa_copy(&y->mantissa, ym.get())) return rc;
    // The larger exponent is taken because shifting left by whole words loses nothing: with
    // exponents 1 and 3, x moves up two words.
    const std::int32_t e = x->exponent > y->exponent ? x->exponent : y->exponent;
    if (x->exponent < e) {
        if (ZiStatus rc = zi_mpa_lshift_words(e - x->exponent, xm.get())) return rc;
    }
    if (y->exponent < e) {
        if (ZiStatus rc = zi_mpa_lshift_words(e - y->exponent, ym.get())) return rc;
    }
    // Subtraction is addition with y's sign flipped; from here on only the two signs and the
    // magnitudes matter.
    const std::int32_t ySign = subtract ? 1 - y->sign : y->sign;
    r->exponent = e;
    if (x->sign == ySign) {
        r->sign = x->sign;
        if (ZiStatus rc = zi_mpa_add(xm.get(), ym.get(), &r->mantissa)) return rc;
    } else if (zi_mpa_cmp(xm.get(), ym.get()) >= 0) {
        // Equal magnitudes also come here and give a zero that keeps x's sign.
        r->sign = x->sign;
        if (ZiStatus rc = zi_mpa_sub(xm.get(), ym.get(), &r->mantissa)) return rc;
    } else {
        // y is larger in magnitude and has the opposite sign, so the result takes the sign that x
        // does not have.
        r->sign = 1 - x->sign;
        if (ZiStatus rc = zi_mpa_sub(ym.get(), xm.get(), &r->mantissa)) return rc;
    }
    return roundTo(p, r);
}

}  // namespace

void zi_mpf_init(Z_MEM* memory, Z_MPA_FLOAT* f) {
    f->sign = 0;
    f->exponent = 0;
    zi_mpa_init(memory, &f->mantissa);
}

void zi_mpf_free(Z_MPA_FLOAT* f) {
    f->sign = 0;
    f->exponent = 0;
    zi_mpa_free(&f->mantissa);
}

ZiStatus zi_mpf_set_word(std::uint64_t word, Z_MPA_FLOAT* f) {
    f->sign = 0;
    f->exponent = 0;
    return zi_mpa_set_word(word, &f->mantissa);
}

ZiStatus zi_mpf_copy(const Z_MPA_FLOAT* source, Z_MPA_FLOAT* target) {
    if (source == target) return ZI_ST_OK;
    target->sign = source->sign;
    target->exponent = source->exponent;
    return zi_mpa_copy(&source->mantissa, &target->mantissa);
}

bool zi_mpf_is_zero(const Z_MPA_FLOAT* f) { return mantissaZero(&f->mantissa); }

// Rounds to the nearest integer, halves away from zero: 2.5 is the mantissa 5 * 2^63 with exponent
// 1, so bit 63 is set and the shifted value 2 becomes 3, and likewise -2.5 becomes -3. A value
// such as -0.25 gives magnitude 0 with sign 1.
ZiStatus zi_mpf_to_int(const Z_MPA_FLOAT* f, Z_MPA_SIGNED* out) {
    out->sign = f->sign;
    if (ZiStatus rc = zi_mpa_copy(&f->mantissa, &out->magnitude)) return rc;
    // A negative exponent stands for whole zero words below the mantissa, so the integer is exact.
    if (f->exponent < 0) return zi_mpa_lshift_words(-f->exponent, &out->magnitude);
    if (f->exponent == 0) return ZI_ST_OK;
    int half = 0;
    if (ZiStatus rc = zi_mpa_test_bit(kWordBits * f->exponent - 1, &f->mantissa, &half)) return rc;
    if (ZiStatus shifted = zi_mpa_rshift_words(f->exponent, &out->magnitude)) return shifted;
    if (half != 0) return zi_mpa_add_word(1, &out->magnitude);
    return ZI_ST_OK;
}

ZiStatus zi_mpf_add(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r) {
    return addSigned(x, y, false, p, r);
}

ZiStatus zi_mpf_sub(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r) {
    return addSigned(x, y, true, p, r);
}

ZiStatus zi_mpf_mul(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r) {
    r->sign = x->sign ^ y->sign;
    // Exponents add as the mantissas multiply: two factors with P words after the point give 2P
    // until roundTo cuts them.
    r->exponent = x->exponent + y->exponent;
    if (ZiStatus rc = zi_mpa_mul(&x->mantissa, &y->mantissa, &r->mantissa)) return rc;
    return roundTo(p, r);
}

// Divides magnitudes only and leaves r's sign as it was; zi_mpf_div sets it.
ZiStatus zi_mpf_div_mag(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r) {
    if (mantissaZero(&y->mantissa)) return ZI_MPA_ST_DIVIDE_BY_ZERO;
    Z_MEM* mem = x->mantissa.memory;
    Int t(mem), q(mem), rest(mem);
    if (ZiStatus rc = zi_mpa_copy(&x->mantissa, t.get())) return rc;
    // Scales x so that the integer quotient has p + 1 words after the point, the extra one for
    // rounding. For 2 / 3 with p = 1 the shift is 2: the quotient of 2^129 by 3 has bit 63 set, so
    // its upper word, all hex digits A, is rounded up to end in B.
    const std::int32_t shift = p + y->exponent - x->exponent + 1;
    if (shift > 0) {
        if (ZiStatus rc = zi_mpa_lshift_words(shift, t.get())) return rc;
    } else if (shift < 0) {
        if (ZiStatus shifted = zi_mpa_rshift_words(-shift, t.get())) return shifted;
    }
    if (ZiStatus rc = zi_mpa_divmod(t.get(), &y->mantissa, q.get(), rest.get())) return rc;
    int half = 0;
    if (ZiStatus rc = zi_mpa_test_bit(kWordBits - 1, q.get(), &half)) return rc;
    if (ZiStatus shifted = zi_mpa_rshift_words(1, q.get())) return shifted;
    if (half != 0) {
        if (ZiStatus rc = zi_mpa_add_word(1, q.get())) return rc;
    }
    r->exponent = p;
    return zi_mpa_copy(q.get(), &r->mantissa);
}

ZiStatus zi_mpf_div(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r) {
    // Taken before the division so that r may be x or y.
    const std::int32_t sign = x->sign ^ y->sign;
    const ZiStatus rc = zi_mpf_div_mag(x, y, p, r);
    r->sign = sign;
    return rc;
}

void zi_mpc_init(Z_MEM* memory, Z_MPA_COMPLEX* c) {
    zi_mpf_init(memory, &c->re);
    zi_mpf_init(memory, &c->im);
}

void zi_mpc_free(Z_MPA_COMPLEX* c) {
    zi_mpf_free(&c->re);
    zi_mpf_free(&c->im);
}

ZiStatus zi_mpc_copy(const Z_MPA_COMPLEX* source, Z_MPA_COMPLEX* target) {
    if (ZiStatus rc = zi_mpf_copy(&source->re, &target->re)) return rc;
    return zi_mpf_copy(&source->im, &target->im);
}

ZiStatus zi_mpc_set_word(std::uint64_t word, Z_MPA_COMPLEX* c) {
    if (ZiStatus rc = zi_mpf_set_word(word, &c->re)) return rc;
    return zi_mpf_set_word(0, &c->im);
}

ZiStatus zi_mpc_add(const Z_MPA_COMPLEX* u, const Z_MPA_COMPLEX* v, std::int32_t p, Z_MPA_COMPLEX* r) {
    if (ZiStatus rc = zi_mpf_add(&u->re, &v->re, p, &r->re)) return rc;
    return zi_mpf_add(&u->im, &v->im, p, &r->im);
}

ZiStatus zi_mpc_sub(const Z_MPA_COMPLEX* u, const Z_MPA_COMPLEX* v, std::int32_t p, Z_MPA_COMPLEX* r) {
    if (ZiStatus rc = zi_mpf_sub(&u->re, &v->re, p, &r->re)) return rc;
    return zi_mpf_sub(&u->im, &v->im, p, &r->im);
}

ZiStatus zi_mpc_scale(const Z_MPA_FLOAT* x, const Z_MPA_COMPLEX* c, std::int32_t p, Z_MPA_COMPLEX* r) {
    if (ZiStatus rc = zi_mpf_mul(x, &c->re, p, &r->re)) return rc;
    return zi_mpf_mul(x, &c->im, p, &r->im);
}

ZiStatus zi_mpc_mul(const Z_MPA_COMPLEX* u, const Z_MPA_COMPLEX* v, std::int32_t p, Z_MPA_COMPLEX* r) {
    Z_MEM* mem = u->re.mantissa.memory;
    Float a(mem), b(mem);
    if (ZiStatus rc = zi_mpf_mul(&u->re, &v->re, p, a.get())) return rc;
    if (ZiStatus rc = zi_mpf_mul(&u->im, &v->im, p, b.get())) return rc;
    // r->re is overwritten here while u->re and v->re are still needed below, so r must be neither
    // u nor v.
    if (ZiStatus rc = zi_mpf_sub(a.get(), b.get(), p, &r->re)) return rc;
    if (ZiStatus rc = zi_mpf_mul(&u->re, &v->im, p, a.get())) return rc;
    if (ZiStatus rc = zi_mpf_mul(&u->im, &v->re, p, b.get())) return rc;
    return zi_mpf_add(a.get(), b.get(), p, &r->im);
}

// This is the squared absolute value; no root is taken.
ZiStatus zi_mpc_norm(const Z_MPA_COMPLEX* c, std::int32_t p, Z_MPA_FLOAT* f) {
    Z_MEM* mem = c->re.mantissa.memory;
    Float a(mem), b(mem);
    if (ZiStatus rc = zi_mpf_mul(&c->re, &c->re, p, a.get())) return rc;
    if (ZiStatus rc = zi_mpf_mul(&c->im, &c->im, p, b.get())) return rc;
    return zi_mpf_add(a.get(), b.get(), p, f);
}

// Computes u times the conjugate of v, divided by the norm of v. The operands are read in full
// before r is written, so r may be u or v. The status is carried along instead of returned early,
// so that conj and w are freed on every path.
ZiStatus zi_mpc_div(const Z_MPA_COMPLEX* u, const Z_MPA_COMPLEX* v, std::int32_t p, Z_MPA_COMPLEX* r) {
    Z_MEM* mem = u->re.mantissa.memory;
    Float n(mem);
    Z_MPA_COMPLEX conj{}, w{};
    zi_mpc_init(mem, &conj);
    zi_mpc_init(mem, &w);
    ZiStatus rc = zi_mpc_norm(v, p, n.get());
    // A small nonzero v can end here as well: with p = 1, v = 2^-40 has the norm 2^-80, which
    // rounds to zero.
    if (!rc && zi_mpf_is_zero(n.get())) rc = ZI_MPA_ST_DIVIDE_BY_ZERO;
    if (!rc) rc = zi_mpc_copy(v, &conj);
    if (!rc) {
        conj.im.sign = 1 - conj.im.sign;
        rc = zi_mpc_mul(u, &conj, p, &w);
    }
    if (!rc) rc = zi_mpf_div(&w.re, n.get(), p, &r->re);
    if (!rc) rc = zi_mpf_div(&w.im, n.get(), p, &r->im);
    zi_mpc_free(&conj);
    zi_mpc_free(&w);
    return rc;
}

void zi_mpc_array_init(Z_MEM* memory, Z_MPA_COMPLEX_ARRAY* a) {
    a->count = 0;
    a->degree = 0;
    a->items = nullptr;
    a->memory = memory;
}

void zi_mpc_array_free(Z_MPA_COMPLEX_ARRAY* a) {
    if (a->items != nullptr) {
        // The elements must release their mantissas before the wipe erases the pointers to them.
        // The bound is count, the allocated number, not the degree.
        for (std::uint32_t i = 0; i < a->count; ++i) zi_mpc_free(&a->items[i]);
        zi_mem_wipe(a->items, a->count * sizeof(Z_MPA_COMPLEX));
        zi_release_done(zi_mem_call_free(a->items, a->memory));
    }
    // With items null a second free does nothing. The memory context stays, so the array can be
    // allocated again.
    a->items = nullptr;
    a->count = 0;
    a->degree = 0;
}

// n is the highest index wanted, so n + 1 elements are allocated.
ZiStatus zi_mpc_array_alloc(std::uint32_t n, Z_MPA_COMPLEX_ARRAY* a) {
    // A block that is large enough is kept with its old values and degree, so callers cannot count
    // on zeros.
    if (a->count > n) return ZI_ST_OK;
    // Guards the byte count of the block against wrapping.
    constexpr std::uint32_t kMaxElements = 0xFFFFFFFFu / sizeof(Z_MPA_COMPLEX) - 1;
    if (n >= kMaxElements) return ZI_MPA_ST_NO_MEMORY;
    // The old contents go first; if the allocation then fails, the array is left empty.
    zi_mpc_array_free(a);
    void* block = nullptr;
    const std::uint32_t count = n + 1;
    if (zi_mem_call_alloc(&block, count * static_cast<std::uint32_t>(sizeof(Z_MPA_COMPLEX)), a->memory, ZI_MEM_ZERO)) {
        return ZI_MPA_ST_NO_MEMORY;
    }
    a->items = static_cast<Z_MPA_COMPLEX*>(block);
    // Zeroed bytes are not enough: each element also needs its memory context set before use.
    for (std::uint32_t i = 0; i < count; ++i) zi_mpc_init(a->memory, &a->items[i]);
    a->count = count;
    a->degree = 0;
    return ZI_ST_OK;
}
