// X9.31 and FIPS 186-3 RSA key generation: each prime is built on two auxiliary primes x1
// and x2 so that x1 divides p - 1 and x2 divides p + 1, from a random start X; the two primes
// and their starts differ in their top 100 bits; d = e^-1 mod lcm(P - 1, Q - 1) is large.
// The two nodes differ only in the length of the auxiliary primes.

#include "kernel/pk/rsa_keygen_common.h"
#include "kernel/pk/rsa_nodes.h"

#include "base/mem.h"
#include "kernel/mpb/mpb_mod.h"
#include "kernel/mpb/mpb_scoped.h"
#include "kernel/rand/rand_ctx.h"

#include <iterator>

namespace {

// The top 32 bits of sqrt(2) x 2^31: a start at or below it gets its second bit set too.
constexpr ZiWord kSqrtTwoTop = 0xb504f333;
// The two primes' starting points and values differ in more than half - 100 bits.
constexpr int kDistanceMargin = 100;

struct X931State {
    ZI_RSA_KEYGEN_COMMON common;
    std::int32_t auxBits;  // 0: by the modulus size (FIPS 186-3)
    Z_MPB_INT n;
    Z_MPB_INT d;
    // Q first (ids 19, 20), then P (ids 22, 23) and the coefficient Q^-1 mod P (id 24).
    Z_MPB_INT q, dq, p, dp, coefficient;
};

X931State* stateOf(Z_PK_CHAIN* node) { return static_cast<X931State*>(node->state); }

bool isOne(const Z_MPB_INT* a) { return a->used == 1 && a->words[0] == 1 && a->sign == 0; }

// The random start: `bits` random bits with the top bit set, and the second when the top 32
// bits are at most those of sqrt(2).
ZiStatus randomStart(ZI_RSA_KEYGEN_COMMON* c, Z_MPB_INT* x, int bits) {
    Z_MPB_CTX* ctx = &c->ctx;
    const auto length = static_cast<std::uint32_t>((bits + 7) / 8);
    ZiMemBlock bytes(ctx->mem, ZiMemBlock::Contents::Secret);
    if (ZiStatus rc = bytes.allocate(length)) return zi_mpb_fail(ctx, rc);
    if (ZiStatus rc = zi_mpb_random_bytes(c->gen.random, bytes.get<std::uint8_t>(), length, ctx)) return rc;
    ZiStatus rc = zi_mpb_from_bytes(x, bytes.get<std::uint8_t>(), length, ctx);
    if (rc) return rc;
    zi_mpb_mask_bits(x, bits);
    if (ZiStatus r = zi_mpb_set_bit(x, bits - 1, ctx)) return r;
    ZiMpbScoped top(ctx->mem);
    if (ZiStatus r = zi_mpb_rshift(top, x, bits - 32, ctx)) return r;
    if (zi_mpb_cmp_word(top, kSqrtTwoTop, ctx) < 0) return zi_mpb_set_bit(x, bits - 2, ctx);
    return ZI_ST_OK;
}

// One prime of `bits` bits from its auxiliary primes and its start X (kept for the distance
// check). The candidates Y, Y + 2 x1 x2, ... are sieved with residues that move with them.
ZiStatus x931Prime(X931State* s, Z_MPB_INT* prime, Z_MPB_INT* x, int bits) {
    ZI_RSA_KEYGEN_COMMON* c = &s->common;
    Z_MPB_CTX* ctx = &c->ctx;
    Z_MPB_PRIME_GEN* gen = &c->gen;
    const int aux = s->auxBits;
    ZiMpbScoped x1(ctx->mem), x2(ctx->mem), x1x2(ctx->mem), r(ctx->mem), t(ctx->mem), y(ctx->mem), step(ctx->mem);
    ZiStatus rc = zi_mpb_generate_aux_prime(gen, x1, aux, ctx);
    if (!rc) rc = zi_mpb_generate_aux_prime(gen, x2, aux, ctx);
    if (!rc) rc = randomStart(c, x, bits);
    // R = (x2^-1 mod x1) x2 - (x1^-1 mod x2) x1, made non-negative modulo x1 x2.
    if (!rc) rc = zi_mpb_mul(x1x2, x1, x2, ctx);
    if (!rc) rc = zi_mpb_mod_inverse(r, x2, x1, ctx);
    if (!rc) rc = zi_mpb_mul(r, r, x2, ctx);
    if (!rc) rc = zi_mpb_mod_inverse(t, x1, x2, ctx);
    if (!rc) rc = zi_mpb_mul(t, t, x1, ctx);
    if (!rc) rc = zi_mpb_sub(r, r, t, ctx);
    if (!rc && r.get()->sign != 0) rc = zi_mpb_add(r, r, x1x2, ctx);
    // Y = X + (R - X mod x1 x2), moved up by x1 x2 when below X.
    if (!rc) rc = zi_mpb_mod(t, x, x1x2, ctx);
    if (!rc) rc = zi_mpb_sub(t, r, t, ctx);
    if (!rc) rc = zi_mpb_add(y, x, t, ctx);
    if (!rc && zi_mpb_cmp(y, x, ctx) < 0) rc = zi_mpb_add(y, y, x1x2, ctx);
    if (rc) return rc;
    std::int32_t phase = ZI_RAND_PRIME_SEARCH_START;
    static_cast<void>(zi_rand_ctx_set_info(gen->random, ZI_RAND_INFO_PRIME_PHASE, phase, nullptr));
    if ((y.get()->words[0] & 1) == 0) rc = zi_mpb_add(y, y, x1x2, ctx);
    if (!rc) rc = zi_mpb_double(step, x1x2, ctx);
    if (!rc) rc = zi_mpb_prime_residues(gen, y, ctx);
    if (rc) return rc;
    // The step's residues, kept beside the candidate's in a block of their own.
    ZiMemBlock stepResidues(ctx->mem, ZiMemBlock::Contents::Secret);
    if (ZiStatus r2 = stepResidues.allocate(static_cast<std::uint32_t>(sizeof(std::uint16_t) * gen->count)))
        return zi_mpb_fail(ctx, r2);
    auto* stepMod = stepResidues.get<std::uint16_t>();
    for (int i = 0; i < gen->count; ++i) {
        ZiWord w = 0;
        if (ZiStatus r2 = zi_mpb_mod_word(&w, step, gen->primes[i], ctx)) return r2;
        stepMod[i] = static_cast<std::uint16_t>(w);
    }
    for (;;) {
        bool survivor = true;
        for (int i = 1; i < gen->count && survivor; ++i) survivor = gen->residues[i] != 0;
        if (survivor) {
            bool accepted = false;
            if (ZiStatus r2 = zi_mpb_copy(t, y, ctx)) return r2;
            if (ZiStatus r2 = zi_mpb_add_word(t, 1, 1, ctx)) return r2;
            if (ZiStatus r2 = zi_mpb_gcd(r, t, &c->e, ctx)) return r2;
            if (isOne(r)) {
                int flag = 0;
                if (ZiStatus r2 = zi_mpb_mr_test(gen, y, zi_mpb_mr_rounds_rsa(bits), ctx, &flag)) return r2;
                if (flag != 0) {
                    if (ZiStatus r2 = zi_mpb_lucas_test(gen, y, 0, ctx, &flag)) return r2;
                }
                accepted = flag != 0;
            }
            if (accepted) break;
        }
        if (ZiStatus r2 = zi_mpb_add(y, y, step, ctx)) return r2;
        for (int i = 0; i < gen->count; ++i) {
            gen->residues[i] = static_cast<std::uint16_t>((gen->residues[i] + stepMod[i]) % gen->primes[i]);
        }
    }
    phase = ZI_RAND_PRIME_SEARCH_END;
    static_cast<void>(zi_rand_ctx_set_info(gen->random, ZI_RAND_INFO_PRIME_PHASE, phase, nullptr));
    if (ZiStatus r2 = zi_mpb_copy(prime, y, ctx)) return r2;
    prime->sign = 0;
    return ZI_ST_OK;
}

bool farApart(const Z_MPB_INT* a, const Z_MPB_INT* b, int half, Z_MPB_CTX* ctx, ZiStatus* rc) {
    ZiMpbScoped difference(ctx->mem);
    *rc = zi_mpb_sub(difference, a, b, ctx);
    return zi_mpb_num_bits(difference) >= half - kDistanceMargin;
}

ZiStatus generate(X931State* s) {
    ZI_RSA_KEYGEN_COMMON* c = &s->common;
    Z_MPB_CTX* ctx = &c->ctx;
    const int aux = s->auxBits != 0 ? s->auxBits : zi_rsa_fips186_3_aux_bits(c->bits);
    // Below four auxiliary primes' worth of bits the primes could not hold theirs.
    if (ZiStatus rc = zi_rsa_keygen_common_begin(c, 4 * aux + 2 * kDistanceMargin)) return rc;
    const int saved = s->auxBits;
    s->auxBits = aux;
    const int half = c->bits / 2;
    const int rest = c->bits - half;
    ZiMpbScoped xp(ctx->mem), xq(ctx->mem), lambda(ctx->mem), g(ctx->mem), pm1(ctx->mem), qm1(ctx->mem);
    ZiStatus rc = x931Prime(s, &s->p, xp, half);
    for (bool done = false; !rc && !done;) {
        rc = x931Prime(s, &s->q, xq, rest);
        if (rc) break;
        if (!farApart(xp, xq, half, ctx, &rc) || !farApart(&s->p, &s->q, half, ctx, &rc)) continue;
        // d = e^-1 mod lcm(P - 1, Q - 1)
        rc = zi_mpb_mul(&s->n, &s->p, &s->q, ctx);
        if (!rc) rc = zi_mpb_copy(pm1, &s->p, ctx);
        if (!rc) rc = zi_mpb_add_word(pm1, 1, 1, ctx);
        if (!rc) rc = zi_mpb_copy(qm1, &s->q, ctx);
        if (!rc) rc = zi_mpb_add_word(qm1, 1, 1, ctx);
        if (!rc) rc = zi_mpb_gcd(g, pm1, qm1, ctx);
        if (!rc) rc = zi_mpb_mul(lambda, pm1, qm1, ctx);
        if (!rc) rc = zi_mpb_div(lambda, nullptr, lambda, g, ctx);
        if (!rc) rc = zi_mpb_mod_inverse(&s->d, &c->e, lambda, ctx);
        if (rc) break;
        // Q again while d is small: at most L - half bits, or exactly 2^(L - half).
        const int dBits = zi_mpb_num_bits(&s->d);
        bool power = dBits == rest + 1;
        for (int i = 0; power && i < rest; ++i) power = zi_mpb_test_bit(&s->d, i) == 0;
        done = dBits > rest && !power;
    }
    if (!rc) rc = zi_mpb_mod(&s->dp, &s->d, pm1, ctx);
    if (!rc) rc = zi_mpb_mod(&s->dq, &s->d, qm1, ctx);
    if (!rc) rc = zi_mpb_mod_inverse(&s->coefficient, &s->q, &s->p, ctx);
    if (!rc && ctx->status) rc = ctx->status;
    s->auxBits = saved;
    return rc;
}

ZiStatus operate(Z_PK_CHAIN* node, void*, std::uint32_t operation) {
    if (operation != ZI_PK_OP_GENERATE_KEY) return ZI_PK_ST_WRONG_OPERATION;
    return generate(stateOf(node));
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    X931State* s = stateOf(node);
    ZiStatus rc = zi_rsa_keygen_common_set(&s->common, cls, id, value);
    return rc == ZI_PK_ST_NO_DISPATCH ? zi_pk_node_set_info_next(node, cls, id, value) : rc;
}

// Ids 16 to 20 and 22 to 24.
Z_MPB_INT* numberOf(void* state, std::int32_t id) {
    auto* s = static_cast<X931State*>(state);
    switch (id) {
    case ZI_RSA_ITEM_MODULUS: return &s->n;
    case ZI_RSA_ITEM_PRIVATE_EXPONENT: return &s->d;
    case zi_rsa_item_prime(0): return &s->q;
    case zi_rsa_item_exponent(0): return &s->dq;
    case zi_rsa_item_prime(1): return &s->p;
    case zi_rsa_item_exponent(1): return &s->dp;
    case zi_rsa_item_coefficient(1): return &s->coefficient;
    default: return nullptr;
    }
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    X931State* s = stateOf(node);
    return zi_rsa_keygen_get(s, &s->common, numberOf, node, cls, id, value);
}

Z_MPB_INT* numbers(X931State* s, int i) {
    Z_MPB_INT* all[] = {&s->n, &s->d, &s->q, &s->dq, &s->p, &s->dp, &s->coefficient};
    return i < static_cast<int>(std::size(all)) ? all[i] : nullptr;
}

ZiStatus initWith(Z_PK_CHAIN* node, std::int32_t auxBits) {
    X931State* s = stateOf(node);
    zi_rsa_keygen_common_init(&s->common, node->mem);
    s->auxBits = auxBits;
    for (int i = 0; Z_MPB_INT* a = numbers(s, i); ++i) zi_mpb_init(a, node->mem);
    return ZI_ST_OK;
}

ZiStatus initX931(Z_PK_CHAIN* node) { return initWith(node, ZI_RSA_X931_AUX_BITS); }
ZiStatus initFips(Z_PK_CHAIN* node) { return initWith(node, 0); }

void cleanup(Z_PK_CHAIN* node) {
    X931State* s = stateOf(node);
    for (int i = 0; Z_MPB_INT* a = numbers(s, i); ++i) zi_mpb_free(a, ZI_MPB_WIPE);
    zi_rsa_keygen_common_free(&s->common);
}

const Z_PK_METHOD kX931 = {operate, nullptr, setInfo, getInfo, initX931, cleanup, sizeof(X931State)};
const Z_PK_METHOD kFips186_3 = {operate, nullptr, setInfo, getInfo, initFips, cleanup, sizeof(X931State)};

}  // namespace

int zi_rsa_fips186_3_aux_bits(int modulusBits) {
    if (modulusBits <= 1024) return 101;
    if (modulusBits <= 2048) return 141;
    return 173;
}

const Z_PK_METHOD* zi_pk_rsa_keygen_x931_method() { return &kX931; }
const Z_PK_METHOD* zi_pk_rsa_keygen_fips186_3_method() { return &kFips186_3; }
