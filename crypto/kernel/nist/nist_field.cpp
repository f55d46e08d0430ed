// Field operations of the NIST primes on a curve context's numbers, the inverse by extended
// Euclid, the method records and the modulus set-ups.

#include "kernel/nist/nist_curve.h"

#include "base/secure_mem.h"
#include "kernel/mpb/mpb_mod.h"
#include "ZEL/SecretMemory.h"

#include <cstring>

namespace {

// Does arithmetic modulo the NIST primes on variable-length numbers by copying them into
// fixed-width word arrays, running the kernels of the context's method record, and storing the
// result normalised. A modulus set-up must come first, since it binds the prime, the widths and
// the method that the operations read. The first failure is kept in the context's saved status,
// and later operations return it without doing any work. Inversion works on temporaries of the
// number context instead of fixed arrays.
constexpr int kMaxWords = 9;

const std::uint8_t kP256Bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::uint8_t kP384Bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
// 2^521 - 1: 0x01 then 65 bytes of 0xFF, written at first use below.
std::uint8_t kP521Bytes[66] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The length recorded here becomes the context's byte count in setup: 32, 48 and 66 for the three
// primes.
const Z_NIST_PRIME kP256 = {kP256Bytes, sizeof kP256Bytes};
const Z_NIST_PRIME kP384 = {kP384Bytes, sizeof kP384Bytes};
const Z_NIST_PRIME kP521 = {kP521Bytes, sizeof kP521Bytes};

// An operand as exactly n words, zero-extended, on the stack; wiped when it goes, since it may
// be a secret's copy.
struct Operand {
    ZEL::FixedSecret<ZiWord[kMaxWords]> words;
    // Points into this object's own storage, so words must stay declared before it, and a copied
    // Operand would point at the wrong buffer.
    ZiWord* const w = words.data();
    Operand(const Z_MPB_INT* a, int n) {
        // Words past n are dropped, so inputs are expected to fit the field width, and n must not
        // exceed kMaxWords. A stored 1 has a single used word and relies on the rest being zero.
        const int used = a->used < n ? a->used : n;
        if (used > 0) std::memcpy(w, a->words, static_cast<std::size_t>(used) * sizeof(ZiWord));
    }
};

ZiStatus begin(Z_NIST_CURVE_CTX* c) { return c->saved; }

// Writes n words into r (grown to n + 1 words), normalised; a growth failure becomes the
// saved status.
ZiStatus store(Z_MPB_INT* r, const ZiWord* words, Z_NIST_CURVE_CTX* c) {
    const int n = c->words;
    if (ZiStatus rc = zi_mpb_grow(r, n + 1, 0, &c->ctx)) {
        c->saved = c->ctx.status ? c->ctx.status : rc;
        return c->saved;
    }
    if (r->words != words) std::memmove(r->words, words, static_cast<std::size_t>(n) * sizeof(ZiWord));
    // All n words are claimed first, then normalising drops the leading zero words. Zero thus ends
    // with used at 0, which the inverse tests for.
    r->used = n;
    r->sign = 0;
    zi_mpb_normalise(r);
    return ZI_ST_OK;
}

// Below p after a step that left at most one p too many (the value compared from the top word).
void belowP(ZiWord* r, const Z_NIST_CURVE_CTX* c) {
    // Equality counts as too large, so p itself becomes 0.
    if (zi_word_cmp(r, c->prime.words, c->words) >= 0) static_cast<void>(c->method->subP(r));
}

}  // namespace

const Z_NIST_PRIME* zi_nist_p256_prime() { return &kP256; }
const Z_NIST_PRIME* zi_nist_p384_prime() { return &kP384; }
const Z_NIST_PRIME* zi_nist_p521_prime() { return &kP521; }

// Clears the whole capacity, not just the used words, since a longer earlier value may still lie
// above them. The buffer itself is kept.
void zi_mpb_wipe(Z_MPB_INT* a) {
    if (a == nullptr) return;
    if (a->words != nullptr && a->capacity > 0) zi_mem_wipe(a->words, static_cast<std::size_t>(a->capacity) * sizeof(ZiWord));
    a->used = 0;
    a->sign = 0;
}

ZiStatus zi_nist_field_add(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT*, Z_NIST_CURVE_CTX* c) {
    if (ZiStatus rc = begin(c)) return rc;
    Operand x(a, c->words), y(b, c->words);
    // With inputs below p the sum is below 2p, so one subtraction is enough. A carry has to be
    // tested first, because the remaining words alone can look smaller than p: on P-256, (p - 1) +
    // (p - 1) carries out, and subtracting p wraps round to p - 2.
    if (c->method->addWords(x.w, x.w, y.w, c->words)) static_cast<void>(c->method->subP(x.w));
    else belowP(x.w, c);
    return store(r, x.w, c);
}

ZiStatus zi_nist_field_sub(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT*, Z_NIST_CURVE_CTX* c) {
    if (ZiStatus rc = begin(c)) return rc;
    Operand x(a, c->words), y(b, c->words);
    // A borrow means a < b, and adding p wraps the value back into range: 3 - 5 gives p - 2.
    if (c->method->subWords(x.w, x.w, y.w, c->words)) static_cast<void>(c->method->addP(x.w));
    return store(r, x.w, c);
}

ZiStatus zi_nist_field_dbl(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT*, Z_NIST_CURVE_CTX* c) {
    if (ZiStatus rc = begin(c)) return rc;
    Operand x(a, c->words);
    if (c->method->shl1(x.w, x.w)) static_cast<void>(c->method->subP(x.w));
    else belowP(x.w, c);
    return store(r, x.w, c);
}

ZiStatus zi_nist_field_quad(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT*, Z_NIST_CURVE_CTX* c) {
    if (ZiStatus rc = begin(c)) return rc;
    Operand x(a, c->words);
    // The bits shifted out count as multiples of 2^256 on P-256, and each borrow from subtracting
    // p uses one up. For a = p - 1, out starts at 3 and three subtractions turn 4p - 4 into p - 4.
    ZiWord out = c->method->shl2(x.w, x.w);
    while (out > 0) out -= c->method->subP(x.w);
    belowP(x.w, c);
    return store(r, x.w, c);
}

ZiStatus zi_nist_field_dec(Z_MPB_INT* x, const Z_MPB_INT*, Z_NIST_CURVE_CTX* c) {
    if (ZiStatus rc = begin(c)) return rc;
    Operand v(x, c->words);
    bool borrow = true;
    // The borrow moves up only through zero words and stops at the first non-zero one. If it runs
    // through all of them, the words have wrapped and are replaced below.
    for (int i = 0; i < c->words && borrow; ++i) borrow = v.w[i]-- == 0;
    if (borrow) {  // x was 0: p - 1
        std::memcpy(v.w, c->prime.words, static_cast<std::size_t>(c->words) * sizeof(ZiWord));
        v.w[0] -= 1;
    }
    return store(x, v.w, c);
}

ZiStatus zi_nist_field_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT*, Z_NIST_CURVE_CTX* c) {
    if (ZiStatus rc = begin(c)) return rc;
    Operand x(a, c->words), y(b, c->words);
    ZiWord t[2 * kMaxWords];
    c->method->mulKernel(t, x.w, y.w, c->words);
    // Reduces the 2n-word product in place, after which store takes the low n words. The operands
    // were copied, so r may be a or b; t is wiped even when the store fails.
    c->method->reduce(t, t, c->prime.words, c->words, c->bits);
    const ZiStatus rc = store(r, t, c);
    zi_mem_wipe(t, sizeof t);
    return rc;
}

ZiStatus zi_nist_field_sqr(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT*, Z_NIST_CURVE_CTX* c) {
    if (ZiStatus rc = begin(c)) return rc;
    Operand x(a, c->words);
    ZiWord t[2 * kMaxWords];
    c->method->sqrKernel(t, x.w, c->words);
    c->method->reduce(t, t, c->prime.words, c->words, c->bits);
    const ZiStatus rc = store(r, t, c);
    zi_mem_wipe(t, sizeof t);
    return rc;
}

ZiStatus zi_mpb_divmod(Z_MPB_INT* q, Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* d, Z_MPB_CTX* ctx) {
    if (d->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_DIVISION_BY_ZERO);
    return zi_mpb_div(q, r, a, d, ctx);
}

// Extended Euclid on (a, p) with the coefficients of a; the sign flips at every step.
ZiStatus zi_nist_field_inverse(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* p, Z_MPB_CTX* ctx, int) {
    // Zero has no inverse, and two even numbers share the factor 2. This status is only returned,
    // not put in ctx; zi_nist_field_invert is what makes it stick.
    if (a->used == 0 || ((a->words[0] & 1) == 0 && (p->words[0] & 1) == 0)) return ZI_MPB_ST_NO_INVERSE;
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* t = nullptr;
    if (zi_mpb_ctx_take(ctx, 6, &t)) return ZI_ST_NO_MEMORY;
    // The temporaries hold the element being inverted: wiped on every way out.
    struct Wipe {
        Z_MPB_INT* t;
        // Declared after mark and so destroyed before it, on the error returns as well.
        ~Wipe() {
            for (int i = 0; i < 6; ++i) zi_mpb_wipe(&t[i]);
        }
    } wipe{t};
    Z_MPB_INT *u = &t[0], *v = &t[1], *x1 = &t[2], *x2 = &t[3], *quotient = &t[4], *rem = &t[5];
    ZiStatus rc = zi_mpb_copy(u, a, ctx);
    if (!rc) rc = zi_mpb_copy(v, p, ctx);
    if (!rc) rc = zi_mpb_set_word(x1, 1, ctx);
    if (!rc) rc = zi_mpb_set_word(x2, 0, ctx);
    // The true coefficients alternate in sign, so only magnitudes are stored and the step x1 - q
    // x2 becomes an addition. For a = 3, p = 7 the quotients are 0, 2, 3 and x1 ends as 2 with
    // sign -1, giving 7 - 2 = 5; indeed 3 x 5 = 15 = 1 mod 7.
    int sign = 1;  // the sign of the coefficient in x1
    while (!rc && v->used != 0) {
        rc = zi_mpb_divmod(quotient, rem, u, v, ctx);
        if (!rc) rc = zi_mpb_mul(quotient, quotient, x2, ctx);  // the new coefficient q x2 + x1
        if (!rc) rc = zi_mpb_add(quotient, quotient, x1, ctx);
        if (rc) break;
        sign = -sign;
        // u, v, x1, x2 = v, rem, x2, new
        Z_MPB_INT tmp = *u;
        *u = *v;
        *v = *rem;
        *rem = tmp;
        // Only the records trade places, not the digits. Each buffer stays with exactly one of the
        // six records, so the wipe still reaches them all.
        tmp = *x1;
        *x1 = *x2;
        *x2 = *quotient;
        *quotient = tmp;
    }
    if (rc) return rc;
    // u is the gcd; x1 the coefficient of a with sign (-1)^steps.
    if (!(u->used == 1 && u->words[0] == 1)) return ZI_MPB_ST_NO_INVERSE;
    if (sign < 0) {
        rc = zi_mpb_mod(x1, x1, p, ctx);
        // The zero test keeps the result below p, as p - 0 would give p itself.
        if (!rc && x1->used != 0) rc = zi_mpb_sub(x1, p, x1, ctx);
    } else {
        rc = zi_mpb_mod(x1, x1, p, ctx);
    }
    // r is written only on success, so it may be the same number as a.
    if (!rc) rc = zi_mpb_copy(r, x1, ctx);
    return rc;
}

// Copies a failure of the inverse into the saved status, so later field operations on this curve
// context stop as well.
ZiStatus zi_nist_field_invert(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* p, Z_MPB_CTX* ctx, int n,
                              Z_NIST_CURVE_CTX* c) {
    if (c->saved) return c->saved;
    ZiStatus rc = c->method->inverse(r, a, p, ctx, n);
    if (rc) c->saved = rc;
    return rc;
}

namespace {

const Z_NIST_FIELD_METHOD kP256Method = {
    "NIST_P256 ASM x64", zi_nist_point_add, zi_nist_point_double, zi_nist_point_to_affine, zi_nist_field_mul,
    zi_nist_field_sqr, zi_nist_field_inverse, zi_nist_p256_reduce, zi_word_add, zi_word_sub, zi_word_comba_mul4,
    zi_word_comba_sqr4, zi_nist_p256_add_p, zi_nist_p256_sub_p, zi_nist_p256_shl1, zi_nist_p256_shl2};
const Z_NIST_FIELD_METHOD kP384Method = {
    "NIST_P384 ASM x64", zi_nist_point_add, zi_nist_point_double, zi_nist_point_to_affine, zi_nist_field_mul,
    zi_nist_field_sqr, zi_nist_field_inverse, zi_nist_p384_reduce, zi_word_add, zi_word_sub, zi_word_comba_mul6,
    zi_word_comba_sqr6, zi_nist_p384_add_p, zi_nist_p384_sub_p, zi_nist_p384_shl1, zi_nist_p384_shl2};
// 521 bits fill only 9 bits of the ninth word, so a sum past p need not carry out of the array as
// it can with 4 or 6 full words. This record has its own word addition and subtraction.
const Z_NIST_FIELD_METHOD kP521Method = {
    "NIST_P521 C 64 Bit Fast", zi_nist_point_add, zi_nist_point_double, zi_nist_point_to_affine, zi_nist_field_mul,
    zi_nist_field_sqr, zi_nist_field_inverse, zi_nist_p521_reduce, zi_nist_p521_add_words, zi_nist_p521_sub_words,
    zi_word_comba_mul9, zi_word_comba_sqr9, zi_nist_p521_add_p, zi_nist_p521_sub_p, zi_nist_p521_shl1,
    zi_nist_p521_shl2};

ZiStatus setup(Z_NIST_CURVE_CTX* c, const Z_NIST_FIELD_METHOD* method, const Z_NIST_PRIME* prime, int words, int bits) {
    if (c->saved) return c->saved;
    zi_mpb_init(&c->prime, c->mem);
    ZiStatus rc = zi_mpb_from_bytes(&c->prime, prime->bytes, prime->length, &c->ctx);
    if (!rc) rc = zi_mpb_grow(&c->prime, words + 1, 1, &c->ctx);
    // Widths and method are bound only once the prime is loaded and grown, so a failed set-up does
    // not leave them half changed.
    if (!rc) {
        c->words = words;
        c->bits = bits;
        c->bytes = static_cast<std::int32_t>(prime->length);
        c->method = method;
    }
    c->saved = c->ctx.status ? c->ctx.status : rc;
    return c->saved;
}

}  // namespace

const Z_NIST_FIELD_METHOD* zi_nist_p256_method() { return &kP256Method; }
const Z_NIST_FIELD_METHOD* zi_nist_p384_method() { return &kP384Method; }
const Z_NIST_FIELD_METHOD* zi_nist_p521_method() { return &kP521Method; }

ZiStatus zi_nist_p256_modulus_setup(Z_NIST_CURVE_CTX* c, const Z_NIST_FIELD_METHOD* method) {
    return setup(c, method, &kP256, 4, 256);
}
ZiStatus zi_nist_p384_modulus_setup(Z_NIST_CURVE_CTX* c, const Z_NIST_FIELD_METHOD* method) {
    return setup(c, method, &kP384, 6, 384);
}
ZiStatus zi_nist_p521_modulus_setup(Z_NIST_CURVE_CTX* c, const Z_NIST_FIELD_METHOD* method) {
    // Nine words, as 521 bits do not fit in 8 x 64 = 512; this is the width that sets kMaxWords.
    return setup(c, method, &kP521, 9, 521);
}
