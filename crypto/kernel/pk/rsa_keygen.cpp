// Multi-prime RSA key generation: k sieved probable primes sharing the modulus bits, each
// with gcd(p - 1, e) = 1 and far enough from the earlier ones; then n, d = e^-1 mod the
// product of the p - 1, and per prime its exponent and (from the second on) its coefficient.

#include "kernel/pk/rsa_keygen_common.h"
#include "kernel/pk/rsa_nodes.h"

#include "kernel/mpb/mpb_mod.h"
#include "kernel/mpb/mpb_scoped.h"

namespace {

// Below this many bits a prime could not clear the small-prime sieve.
constexpr int kMinimumPrimeBits = 32;

// State of one generation node, reached through node->state. setInfo writes the settings, generate
// reads them and fills n, d and triples, and numberOf hands those numbers out again.
struct MultiPrimeState {
    ZI_RSA_KEYGEN_COMMON common;
    std::int32_t primes;  // no default: the caller sets it
    Z_MPB_INT n;
    Z_MPB_INT d;
    // Prime i starts at triples[3 * i], in the same order as the item ids, so numberOf can index
    // by id alone. The coefficient of prime 1 is triples[5].
    Z_MPB_INT triples[3 * ZI_RSA_MAX_PRIMES];  // per prime: the prime, its exponent, its coefficient
};

MultiPrimeState* stateOf(Z_PK_CHAIN* node) { return static_cast<MultiPrimeState*>(node->state); }
Z_MPB_INT* prime(MultiPrimeState* s, int i) { return &s->triples[3 * i]; }
Z_MPB_INT* exponent(MultiPrimeState* s, int i) { return &s->triples[3 * i + 1]; }
Z_MPB_INT* coefficient(MultiPrimeState* s, int i) { return &s->triples[3 * i + 2]; }

// Whether p - 1 and e are coprime and p is at least 2^(b/2) away from each earlier prime.
ZiStatus acceptable(MultiPrimeState* s, int i, int b, bool* ok) {
    Z_MPB_CTX* ctx = &s->common.ctx;
    ZiMpbScoped t(ctx->mem), g(ctx->mem);
    ZiStatus rc = zi_mpb_copy(t, prime(s, i), ctx);
    // The third argument makes the added word negative, so t becomes p - 1.
    if (!rc) rc = zi_mpb_add_word(t, 1, 1, ctx);
    // Without this, e would have no inverse modulo the product of the p - 1. With e = 3, p = 7 is
    // refused (gcd(6, 3) = 3) and p = 11 passes (gcd(10, 3) = 1).
    if (!rc) rc = zi_mpb_gcd(g, t, &s->common.e, ctx);
    if (rc) return rc;
    *ok = g.get()->used == 1 && g.get()->words[0] == 1;
    // This also refuses a repeated prime, whose difference is zero.
    for (int j = 0; *ok && j < i; ++j) {
        if (ZiStatus r = zi_mpb_sub(t, prime(s, i), prime(s, j), ctx)) return r;
        *ok = zi_mpb_num_bits(t) >= b / 2;
    }
    return ZI_ST_OK;
}

ZiStatus generate(MultiPrimeState* s) {
    ZI_RSA_KEYGEN_COMMON* c = &s->common;
    Z_MPB_CTX* ctx = &c->ctx;
    const int k = s->primes;
    // k has to be checked first: it sizes the minimum below, divides the bits and indexes triples.
    if (k < 2 || k > ZI_RSA_MAX_PRIMES) return ZI_MPB_ST_BAD_VALUE;
    if (ZiStatus rc = zi_rsa_keygen_common_begin(c, k * kMinimumPrimeBits)) return rc;
    int remaining = c->bits;
    for (int i = 0; i < k; ++i) {
        // Dividing what is left by the primes still to come makes the lengths add up exactly: 2048
        // bits for three primes give 682, then 683, then 683.
        const int b = remaining / (k - i);
        // A refused candidate is drawn again in the same slot; the earlier primes stay as they
        // are.
        for (bool ok = false; !ok;) {
            if (ZiStatus rc = zi_mpb_generate_prime(&c->gen, prime(s, i), b, ctx)) return rc;
            if (ZiStatus rc = acceptable(s, i, b, &ok)) return rc;
        }
        if (ZiStatus rc = zi_rsa_keygen_progress(c, i + 1)) return zi_mpb_fail(ctx, rc);
        remaining -= b;
    }
    ZiMpbScoped phi(ctx->mem), t(ctx->mem), product(ctx->mem);
    ZiStatus rc = zi_mpb_copy(&s->n, prime(s, 0), ctx);
    if (!rc) rc = zi_mpb_copy(phi, prime(s, 0), ctx);
    if (!rc) rc = zi_mpb_add_word(phi, 1, 1, ctx);
    for (int i = 1; !rc && i < k; ++i) {
        rc = zi_mpb_mul(&s->n, &s->n, prime(s, i), ctx);
        if (!rc) rc = zi_mpb_copy(t, prime(s, i), ctx);
        if (!rc) rc = zi_mpb_add_word(t, 1, 1, ctx);
        if (!rc) rc = zi_mpb_mul(phi, phi, t, ctx);
    }
    // With primes 5 and 11 and e = 3, phi is 4 * 10 = 40 and d is 27, since 81 = 2 * 40 + 1. The
    // exponents below are then 27 mod 4 = 3 and 27 mod 10 = 7.
    if (!rc) rc = zi_mpb_mod_inverse(&s->d, &c->e, phi, ctx);
    if (!rc) rc = zi_mpb_set_word(coefficient(s, 0), 0, ctx);
    if (!rc) rc = zi_mpb_copy(product, prime(s, 0), ctx);
    for (int i = 0; !rc && i < k; ++i) {
        rc = zi_mpb_copy(t, prime(s, i), ctx);
        if (!rc) rc = zi_mpb_add_word(t, 1, 1, ctx);
        if (!rc) rc = zi_mpb_mod(exponent(s, i), &s->d, t, ctx);
        if (!rc && i > 0) {
            // product holds only the primes before i here. The inverse must come before the
            // multiplication, after which product would be a multiple of prime i and have no
            // inverse. For 5 and 11 the coefficient is 9, as 45 = 4 * 11 + 1.
            rc = zi_mpb_mod_inverse(coefficient(s, i), product, prime(s, i), ctx);
            if (!rc) rc = zi_mpb_mul(product, product, prime(s, i), ctx);
        }
    }
    // Picks up a failure that was recorded only in the context.
    if (!rc && ctx->status) rc = ctx->status;
    return rc;
}

ZiStatus operate(Z_PK_CHAIN* node, void*, std::uint32_t operation) {
    if (operation != ZI_PK_OP_GENERATE_KEY) return ZI_PK_ST_WRONG_OPERATION;
    return generate(stateOf(node));
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    MultiPrimeState* s = stateOf(node);
    if (cls == ZI_PK_CLASS_RSA_KEYGEN && id == ZI_RSA_KEYGEN_PRIMES) {
        if (value == nullptr) return ZI_MPB_ST_NULL;
        // Stored without a range check: generate refuses a count outside 2 to ZI_RSA_MAX_PRIMES,
        // and numberOf clamps it.
        s->primes = *static_cast<const std::int32_t*>(value);
        return ZI_ST_OK;
    }
    ZiStatus rc = zi_rsa_keygen_common_set(&s->common, cls, id, value);
    // Only the "not mine" status is forwarded to the next node; a real error from the shared
    // settings goes back to the caller.
    return rc == ZI_PK_ST_NO_DISPATCH ? zi_pk_node_set_info_next(node, cls, id, value) : rc;
}

// Ids 16, 18 and 19 to 18 + 3k except 21 (the first prime has no coefficient).
Z_MPB_INT* numberOf(void* state, std::int32_t id) {
    auto* s = static_cast<MultiPrimeState*>(state);
    if (id == ZI_RSA_ITEM_MODULUS) return &s->n;
    if (id == ZI_RSA_ITEM_PRIVATE_EXPONENT) return &s->d;
    // The count may hold whatever setInfo was given, so it is clamped to keep the index inside
    // triples.
    const int k = s->primes < 0 ? 0 : (s->primes > ZI_RSA_MAX_PRIMES ? ZI_RSA_MAX_PRIMES : s->primes);
    const int index = id - ZI_RSA_ITEM_FIRST_PRIME;
    if (index < 0 || index >= 3 * k || id == zi_rsa_item_coefficient(0)) return nullptr;
    return &s->triples[index];
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    MultiPrimeState* s = stateOf(node);
    return zi_rsa_keygen_get(s, &s->common, numberOf, node, cls, id, value);
}

ZiStatus init(Z_PK_CHAIN* node) {
    MultiPrimeState* s = stateOf(node);
    zi_rsa_keygen_common_init(&s->common, node->mem);
    zi_mpb_init(&s->n, node->mem);
    zi_mpb_init(&s->d, node->mem);
    for (Z_MPB_INT& a : s->triples) zi_mpb_init(&a, node->mem);
    return ZI_ST_OK;
}

void cleanup(Z_PK_CHAIN* node) {
    MultiPrimeState* s = stateOf(node);
    zi_mpb_free(&s->n, ZI_MPB_WIPE);
    zi_mpb_free(&s->d, ZI_MPB_WIPE);
    // Primes, exponents and coefficients are private key material, hence the wipe.
    for (Z_MPB_INT& a : s->triples) zi_mpb_free(&a, ZI_MPB_WIPE);
    zi_rsa_keygen_common_free(&s->common);
}

const Z_PK_METHOD kMultiPrime = {operate, nullptr, setInfo, getInfo, init, cleanup, sizeof(MultiPrimeState)};

}  // namespace

const Z_PK_METHOD* zi_pk_rsa_keygen_method() { return &kMultiPrime; }
