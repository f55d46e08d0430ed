// Affine points of y^2 = x^3 + a x + b over GF(p) for a prime p of one word, for the order
// check of generated curves: the numbers are public, so plain branches and Fermat inverses
// serve.

#include "kernel/ecgen/cm_word_curve.h"

#include "kernel/ecgen/cm_curve.h"
#include "kernel/ecgen/mpf_held.h"
#include "kernel/mpa/mpa_prime.h"

namespace {

using zi::mpf::Int;
using Wide = unsigned __int128;

// Checks a claimed curve order by drawing a random point P, computing hP and requiring n(hP) to be
// infinity; the hP that passes becomes the base point G. WordCurve holds the prime and the
// coefficients and works on residues below p, taking products through 128 bits. Its times method
// doubles and adds through twice and sum, which both divide by way of inverse. A
// default-constructed Affine is the point at infinity, so an empty initializer serves as the
// neutral element and as the start value.
struct Affine {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    bool infinity = true;
};

struct WordCurve {
    std::uint64_t p, a, b;

    std::uint64_t add(std::uint64_t u, std::uint64_t v) const { return static_cast<std::uint64_t>((Wide{u} + v) % p); }
    // v must be at most p, or p - v would wrap. For v = 0 the p that gets added vanishes in the
    // reduction.
    std::uint64_t sub(std::uint64_t u, std::uint64_t v) const { return add(u, p - v); }
    std::uint64_t mul(std::uint64_t u, std::uint64_t v) const { return static_cast<std::uint64_t>(Wide{u} * v % p); }
    // Computes u^(p - 2) by squaring, which inverts only a nonzero u modulo a prime; both callers
    // rule out zero first.
    std::uint64_t inverse(std::uint64_t u) const {
        std::uint64_t result = 1, base = u;
        for (std::uint64_t e = p - 2; e != 0; e >>= 1) {
            if ((e & 1) != 0) result = mul(result, base);
            base = mul(base, base);
        }
        return result;
    }
    std::uint64_t rhs(std::uint64_t x) const { return add(add(mul(mul(x, x), x), mul(a, x)), b); }

    Affine twice(const Affine& P) const {
        // A point with y = 0 is its own negative, so its double is infinity, and 2y would have no
        // inverse.
        if (P.infinity || P.y == 0) return {};
        const std::uint64_t l = mul(add(mul(3, mul(P.x, P.x)), a), inverse(add(P.y, P.y)));
        const std::uint64_t x = sub(mul(l, l), add(P.x, P.x));
        return {x, sub(mul(l, sub(P.x, x)), P.y), false};
    }
    Affine sum(const Affine& P, const Affine& Q) const {
        if (P.infinity) return Q;
        if (Q.infinity) return P;
        // Equal x means the same point or its negative: the first needs the tangent formula, the
        // second sums to infinity.
        if (P.x == Q.x) return P.y == Q.y ? twice(P) : Affine{};
        const std::uint64_t l = mul(sub(Q.y, P.y), inverse(sub(Q.x, P.x)));
        const std::uint64_t x = sub(sub(mul(l, l), P.x), Q.x);
        return {x, sub(mul(l, sub(P.x, x)), P.y), false};
    }
    // k P over all of k's bits (k is the order being checked, not reduced by anything).
    Affine times(const Z_MPA_INT* k, const Affine& P) const {
        Affine acc;
        // From the top bit down: k = 5 (binary 101) yields P, 2P, then 4P + P.
        for (int bit = zi_mpa_num_bits(k) - 1; bit >= 0; --bit) {
            acc = twice(acc);
            int set = 0;
            if (zi_mpa_test_bit(bit, k, &set) == ZI_ST_OK && set != 0) acc = sum(acc, P);
        }
        return acc;
    }
};

}  // namespace

ZiStatus zi_cm_check_order_word(Z_SEEDGEN* random, const Z_MPA_INT* h, const Z_MPA_INT* n, const Z_MPA_INT* a,
                                const Z_MPA_INT* b, const Z_MPA_INT* p, Z_ECP_POINT* G) {
    if (p->length != 1 || a->length != 1 || b->length != 1 || (p->words[0] & 1) == 0) return ZI_MPA_ST_BAD_MODULUS;
    const WordCurve c{p->words[0], a->words[0], b->words[0]};
    Z_MEM* mem = G->memory;
    Int parity(mem), x(mem), square(mem), root(mem);
    Affine P;
    // About half of the x values have no point, hence the repeated draws; running out of them
    // gives ZI_ECP_ST_INVALID_POINT.
    for (int draw = 0; draw < ZI_MPA_MAX_DRAWS && P.infinity; ++draw) {
        if (ZiStatus rc = zi_mpa_random_below(random, parity.get(), p)) return rc;
        if (ZiStatus rc = zi_mpa_random_below(random, x.get(), p)) return rc;
        const std::uint64_t xw = x->words[0], r = c.rhs(xw);
        if (ZiStatus rc = zi_mpa_set_word(r, square.get())) return rc;
        const ZiStatus rc = r == 0 ? zi_mpa_set_word(0, root.get()) : zi_mpa_sqrt_mod(square.get(), p, root.get());
        if (rc == ZI_MPA_ST_NOT_A_SQUARE) continue;
        if (rc) return rc;
        std::uint64_t y = root->words[0];
        if (c.mul(y, y) != r) continue;  // the root routine answers even for a non-square
        // p is odd, so y and p - y differ in parity and the random bit picks one. Zero is left
        // alone, since p - 0 is not a residue.
        if ((y & 1) != (parity->words[0] & 1) && y != 0) y = c.p - y;
        P = {xw, y, false};
    }
    if (P.infinity) return ZI_ECP_ST_INVALID_POINT;
    const Affine hP = c.times(h, P);
    // The order of P divides h, which says nothing about n. The status is still OK, so the caller
    // has to look at G->infinity.
    if (hP.infinity) {
        G->infinity = 1;
        return ZI_ST_OK;
    }
    // With n prime, passing this test means that hP has order exactly n.
    if (!c.times(n, hP).infinity) return ZI_CM_ST_WRONG_ORDER;
    if (ZiStatus rc = zi_mpa_set_word(hP.x, &G->x)) return rc;
    if (ZiStatus rc = zi_mpa_set_word(hP.y, &G->y)) return rc;
    G->infinity = 0;
    return ZI_ST_OK;
}
