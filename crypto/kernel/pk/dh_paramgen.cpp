// DH domain parameters with a prime subgroup: q prime of the subprime size, p = 2kq + 1 prime
// of L bits, g = h^((p - 1)/q) mod p for random h until g is not 1.

#include "kernel/pk/dl_nodes.h"

#include "kernel/mpb/mpb_mod.h"
#include "kernel/mpb/mpb_prime.h"
#include "kernel/mpb/mpb_scoped.h"

#include <initializer_list>
#include "kernel/mpb/word_method.h"

#include <climits>

namespace {

constexpr int kPrimeTable = 4096;
// Used both for the tests of p in searchP and, through gen.rounds, for the generator's own tests.
constexpr int kRounds = 5;

struct DhParamState {
    std::int32_t L;
    std::int32_t subprimeBits;
    // cofactor is (p - 1) / q, which equals 2k.
    Z_MPB_INT p, g, cofactor, q;
    Z_MPB_CTX ctx;
    Z_MPB_PRIME_GEN gen;
    Z_RAND_CTX* random;
    Z_PROGRESS_CB* progress;
    Z_WORD_SELECTOR* selector;
    std::int32_t prepared;
};

DhParamState* stateOf(Z_PK_CHAIN* node) { return static_cast<DhParamState*>(node->state); }

// A missing callback counts as consent; a nonzero return makes the callers stop the generation
// with that status.
ZiStatus progress(DhParamState* s, std::int32_t phase, std::int32_t counter) {
    if (s->progress == nullptr || s->progress->call == nullptr) return ZI_ST_OK;
    return s->progress->call(s->progress, phase, counter, 0);
}

// p = 2kq + 1 between 2^(L-1) and 2^L - 1 for a random k; *found 0 after the tries run out.
ZiStatus searchP(DhParamState* s, bool* found) {
    Z_MPB_CTX* ctx = &s->ctx;
    *found = false;
    ZiMpbScoped twoQ(ctx->mem), lower(ctx->mem), upper(ctx->mem), t(ctx->mem), k(ctx->mem), span(ctx->mem);
    // lower = floor((2^(L-1) - 1) / 2q): k must be above it; upper = floor((2^L - 2) / 2q).
    ZiStatus rc = zi_mpb_double(twoQ, &s->q, ctx);
    // With L = 8 and q = 11, twoQ is 22, lower = 127 / 22 = 5 and upper = 254 / 22 = 11. So k runs
    // from 6 to 11 and p = 22k + 1 from 133 to 243, all of them 8-bit numbers. The span is 6,
    // which allows 12 tries; k = 9 gives the prime 199.
    if (!rc) rc = zi_mpb_set_word(t, 0, ctx);
    if (!rc) rc = zi_mpb_set_bit(t, s->L - 1, ctx);
    if (!rc) rc = zi_mpb_add_word(t, 1, 1, ctx);
    if (!rc) rc = zi_mpb_div(lower, nullptr, t, twoQ, ctx);
    if (!rc) rc = zi_mpb_set_word(t, 0, ctx);
    if (!rc) rc = zi_mpb_set_bit(t, s->L, ctx);
    if (!rc) rc = zi_mpb_add_word(t, 1, 2, ctx);
    if (!rc) rc = zi_mpb_div(upper, nullptr, t, twoQ, ctx);
    if (!rc) rc = zi_mpb_sub(span, upper, lower, ctx);
    if (rc) return rc;
    // Twice the span of k, counted as far as an int goes.
    const long long tries = zi_mpb_num_bits(span) >= 30 ? INT_MAX
                                                        : 2LL * static_cast<long long>(span.get()->used ? span.get()->words[0] : 0);
    // Draws with as many bits as upper has, so a value above upper is less than twice as large,
    // and halving it once brings it into range.
    const int kBits = zi_mpb_num_bits(upper);
    for (long long attempt = 0; attempt < tries; ++attempt) {
        if (ZiStatus r = progress(s, ZI_PROGRESS_GENERATOR_TRIES, static_cast<std::int32_t>(attempt)))
            return zi_mpb_fail(ctx, r);
        do {
            if ((rc = zi_mpb_random_bits(k, s->gen.random, kBits, 0, 0, ctx))) return rc;
            // With upper = 11 the draw has 4 bits: 15 is halved to 7 and kept, while 5 is not
            // above lower and is drawn again. This loop could not end if no k lay between the
            // bounds, but then the span and the number of tries are 0 and it is not entered.
            if (zi_mpb_cmp(k, upper, ctx) > 0 && (rc = zi_mpb_rshift1(k, k, ctx))) return rc;
        } while (zi_mpb_cmp(k, lower, ctx) <= 0);
        rc = zi_mpb_mul(&s->p, k, twoQ, ctx);
        if (!rc) rc = zi_mpb_add_word(&s->p, 0, 1, ctx);
        int flag = 0;
        if (!rc) rc = zi_mpb_is_probable_prime(&flag, &s->gen, &s->p, kRounds, ctx);
        if (rc) return rc;
        if (flag == 1) {
            *found = true;
            return ZI_ST_OK;
        }
    }
    // Running out of tries is not an error: *found stays false and generate moves on to another q.
    return ZI_ST_OK;
}

ZiStatus generate(DhParamState* s) {
    Z_MPB_CTX* ctx = &s->ctx;
    // The upper limit leaves room for the factor 2k: with L = 8, q may have 2 to 6 bits.
    if (s->subprimeBits > s->L - 2 || s->subprimeBits < 2) return ZI_MPB_ST_BAD_VALUE;
    // Each generation starts clean: a run stopped by the progress callback (or failed) leaves
    // its status in the context, which would otherwise refuse the preparation below for good.
    ctx->status = ZI_ST_OK;
    // Setup is repeated after a new random source or selector is attached. The sizes are not part
    // of it, so changing them needs no new setup.
    if (!s->prepared) {
        ZiStatus rc = zi_mpb_ctx_set_word_method(ctx, s->selector);
        if (s->progress != nullptr) ctx->progress = s->progress;
        if (!rc) rc = zi_mpb_prime_gen_setup(&s->gen, s->random, kPrimeTable, ctx);
        if (rc) return rc;
        if (s->gen.random == nullptr) return ZI_MPB_ST_NO_RANDOM;
        s->gen.rounds = kRounds;
        s->prepared = 1;
    }
    // A q without a usable p is dropped and a new one drawn. There is no limit on the rounds; the
    // progress callback or an error can end them.
    for (bool found = false; !found;) {
        if (ZiStatus rc = zi_mpb_generate_prime(&s->gen, &s->q, s->subprimeBits, ctx)) return rc;
        if (ZiStatus rc = searchP(s, &found)) return rc;
    }
    ZiMpbScoped pm1(ctx->mem), h(ctx->mem);
    ZiStatus rc = zi_mpb_copy(pm1, &s->p, ctx);
    if (!rc) rc = zi_mpb_add_word(pm1, 1, 1, ctx);
    // Exact division, since p - 1 = 2kq.
    if (!rc) rc = zi_mpb_div(&s->cofactor, nullptr, pm1, &s->q, ctx);
    if (rc) return rc;
    // One bit less than p keeps h below p without a reduction: for p = 199, h has at most 7 bits
    // and is at most 127.
    const int hBits = zi_mpb_num_bits(&s->p) - 1;
    do {
        rc = zi_mpb_random_bits(h, s->gen.random, hBits, 0, 0, ctx);
        // g^q = h^(p - 1) = 1 mod p by Fermat's little theorem, so a g above 1 has order exactly
        // q, as q is prime. With p = 199, q = 11 and cofactor 18, h = 2 gives g = 2^18 mod 199 =
        // 61.
        if (!rc) rc = zi_mpb_mod_exp_any(&s->g, h, &s->cofactor, &s->p, ctx);
        if (rc) return rc;
        if (ZiStatus r = progress(s, ZI_PROGRESS_PRIME_FOUND, 0)) return zi_mpb_fail(ctx, r);
        // g = 0 comes only from h = 0, which is no generator either.
    } while (zi_mpb_cmp_word(&s->g, 1, ctx) <= 0);
    return ctx->status;
}

// The argument is ignored; the results stay in the state and are fetched through getInfo.
ZiStatus operate(Z_PK_CHAIN* node, void*, std::uint32_t operation) {
    if (operation != ZI_PK_OP_PARAM_GENERATE) return ZI_PK_ST_WRONG_OPERATION;
    return generate(stateOf(node));
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    DhParamState* s = stateOf(node);
    if (cls == ZI_PK_CLASS_ATTACH) {
        switch (id) {
        case ZI_PK_ATTACH_RANDOM: s->random = static_cast<Z_RAND_CTX*>(value); s->prepared = 0; return ZI_ST_OK;
        case ZI_PK_ATTACH_PROGRESS:
            s->progress = static_cast<Z_PROGRESS_CB*>(value);
            // The callback is copied straight into both users, so attaching one takes effect
            // without clearing prepared.
            s->ctx.progress = s->progress;
            s->gen.progress = s->progress;
            return ZI_ST_OK;
        case ZI_PK_ATTACH_SELECTOR: s->selector = static_cast<Z_WORD_SELECTOR*>(value); s->prepared = 0; return ZI_ST_OK;
        default: return ZI_MPB_ST_UNKNOWN_INFO;
        }
    }
    // Values are stored as given; generate checks them against each other, so the two may be set
    // in either order.
    if (cls == ZI_PK_CLASS_DH_PARAMGEN && (id == ZI_DH_PARAM_L || id == ZI_DH_PARAM_SUBPRIME_BITS)) {
        if (value == nullptr) return ZI_MPB_ST_NULL;
        (id == ZI_DH_PARAM_L ? s->L : s->subprimeBits) = *static_cast<const std::int32_t*>(value);
        return ZI_ST_OK;
    }
    return ZI_MPB_ST_UNKNOWN_INFO;
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    DhParamState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    if (cls != ZI_PK_CLASS_DH) return ZI_MPB_ST_UNKNOWN_INFO;
    switch (id) {
    case ZI_DH_ITEM_P: return zi_pk_answer_number(value, &s->p, &s->ctx);
    case ZI_DH_ITEM_G: return zi_pk_answer_number(value, &s->g, &s->ctx);
    case ZI_DH_ITEM_COFACTOR: return zi_pk_answer_number(value, &s->cofactor, &s->ctx);
    case ZI_DH_ITEM_Q: return zi_pk_answer_number(value, &s->q, &s->ctx);
    default: return ZI_MPB_ST_UNKNOWN_INFO;
    }
}

// The sizes, the attached pointers and prepared are not set here although generate reads them, so
// the state has to arrive zeroed.
ZiStatus init(Z_PK_CHAIN* node) {
    DhParamState* s = stateOf(node);
    for (Z_MPB_INT* a : {&s->p, &s->g, &s->cofactor, &s->q}) zi_mpb_init(a, node->mem);
    zi_mpb_ctx_init(&s->ctx, node->mem);
    zi_mpb_prime_gen_init(&s->gen, node->mem);
    return ZI_ST_OK;
}

void cleanup(Z_PK_CHAIN* node) {
    DhParamState* s = stateOf(node);
    // Releases what the generator holds; the attached random source, callback and selector stay
    // with the caller.
    zi_mpb_prime_gen_free(&s->gen);
    for (Z_MPB_INT* a : {&s->p, &s->g, &s->cofactor, &s->q}) zi_mpb_free(a, ZI_MPB_WIPE);
    zi_mpb_ctx_free(&s->ctx, ZI_MPB_WIPE);
}

const Z_PK_METHOD kDhParams = {operate, nullptr, setInfo, getInfo, init, cleanup, sizeof(DhParamState)};

}  // namespace

const Z_PK_METHOD* zi_pk_dh_paramgen_method() { return &kDhParams; }
