// The RSA core node: public exponentiation with e, private exponentiation with d or, when
// every prime has its exponent and coefficient, in the Chinese-remainder form (Garner) over
// any number of primes. Each modulus or prime gets one prepared modular context (the public
// one with e's code cached), until a setting changes or the release hook frees them. The
// private exponents run the fixed-window schedule, whose table reads touch every entry: the
// squarings, multiplications and memory reads do not depend on the exponent's bits.

#include "kernel/pk/rsa_nodes.h"

#include "base/mem.h"
#include "kernel/mpb/mpb_scoped.h"
#include "kernel/mpb/word_method.h"
#include "kernel/pk/rsa_numbers.h"

#include <cstring>

namespace {

// Numbers of ids 16 .. 16 + ZI_RSA_NUMBER_SLOTS - 1.
constexpr int kSlots = ZI_RSA_NUMBER_SLOTS;
// Context 0: n with e; then n with d, or one per prime.
constexpr int kMaxContexts = 1 + ZI_RSA_MAX_PRIMES;

struct CoreState {
    Z_MPB_CTX ctx;
    Z_MPB_INT numbers[kSlots];
    Z_MOD_CTX* contexts[kMaxContexts];
    std::int32_t contextCount;
    std::int32_t prepared;
    std::uint32_t usage;
    std::int32_t primesMinusOne;
    Z_WORD_SELECTOR* selector;
    Z_RAND_CTX* random;
    std::int32_t releaseAfter;
};

using Exponentiation = ZiStatus (*)(CoreState* s, Z_MPB_INT* out, const Z_MPB_INT* in);

CoreState* stateOf(Z_PK_CHAIN* node) { return static_cast<CoreState*>(node->state); }
Z_MPB_INT* number(CoreState* s, std::int32_t id) { return &s->numbers[id - ZI_RSA_ITEM_MODULUS]; }
bool present(CoreState* s, std::int32_t id) { return number(s, id)->used != 0; }
bool isOne(const Z_MPB_INT* a) { return a->used == 1 && a->words[0] == 1; }

void releaseContexts(CoreState* s) {
    for (Z_MOD_CTX*& mod : s->contexts) {
        zi_pk_obj_free(mod);
        mod = nullptr;
    }
    s->contextCount = 0;
    s->prepared = 0;
    s->usage = 0;
}

// A private exponent (null) gets no cached code: the fixed windows are read from it each time.
ZiStatus newContext(CoreState* s, int index, const Z_MPB_INT* modulus, const Z_MPB_INT* publicExponent) {
    Z_MOD_CTX* mod = nullptr;
    if (ZiStatus rc = zi_modulus_new(&mod, s->ctx.mem)) return zi_mpb_fail(&s->ctx, rc);
    s->contexts[index] = mod;
    if (index >= s->contextCount) s->contextCount = index + 1;
    if (ZiStatus rc = zi_mod_ctx_op(mod, ZI_MOD_CTRL_SET_MODULUS, modulus, nullptr, 0, &s->ctx)) return rc;
    if (publicExponent == nullptr) return ZI_ST_OK;
    return zi_mod_ctx_op(mod, ZI_MOD_CTRL_SET_EXPONENT, publicExponent, nullptr, 0, &s->ctx);
}

// x^exponent modulo the context's modulus m for a secret exponent below m: fixed windows over
// m's bits, a public bound.
ZiStatus secretExp(CoreState* s, Z_MOD_CTX* mod, Z_MPB_INT* out, const Z_MPB_INT* in, const Z_MPB_INT* exponent,
                   const Z_MPB_INT* m) {
    return zi_mpb_mod_exp_secret(mod, out, in, exponent, zi_mpb_num_bits(m), &s->ctx);
}

// The primes from id 19 with their exponents, and the coefficients from the second prime on.
int completePrimes(CoreState* s) {
    int count = 0;
    while (count < ZI_RSA_MAX_PRIMES && present(s, zi_rsa_item_prime(count)) &&
           present(s, zi_rsa_item_exponent(count)) && (count == 0 || present(s, zi_rsa_item_coefficient(count)))) {
        ++count;
    }
    return count;
}

ZiStatus preparePublic(CoreState* s) {
    const Z_MPB_INT* n = number(s, ZI_RSA_ITEM_MODULUS);
    const Z_MPB_INT* e = number(s, ZI_RSA_ITEM_PUBLIC_EXPONENT);
    if (n->used == 0 || e->used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
    if (isOne(e)) return ZI_MPB_ST_BAD_VALUE;
    if (ZiStatus rc = newContext(s, 0, n, e)) return rc;
    s->usage = ZI_RSA_USAGE_PUBLIC;
    return ZI_ST_OK;
}

ZiStatus preparePrivate(CoreState* s) {
    const Z_MPB_INT* n = number(s, ZI_RSA_ITEM_MODULUS);
    if (n->used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
    std::uint32_t usage = 0;
    if (present(s, ZI_RSA_ITEM_PUBLIC_EXPONENT)) {
        if (ZiStatus rc = preparePublic(s)) return rc;
        usage |= ZI_RSA_USAGE_PUBLIC;
    }
    const int primes = completePrimes(s);
    if (primes >= 2) {
        for (int i = 0; i < primes; ++i) {
            if (ZiStatus rc = newContext(s, 1 + i, number(s, zi_rsa_item_prime(i)), nullptr)) return rc;
        }
        s->primesMinusOne = primes - 1;
        usage |= ZI_RSA_USAGE_CRT;
        usage |= present(s, ZI_RSA_ITEM_PRIVATE_EXPONENT) ? ZI_RSA_USAGE_PRIVATE
                                                          : ZI_RSA_USAGE_PRIVATE | ZI_RSA_USAGE_PRIMES_ONLY;
    } else if (present(s, ZI_RSA_ITEM_PRIVATE_EXPONENT)) {
        if (ZiStatus rc = newContext(s, 1, n, nullptr)) return rc;
        usage |= ZI_RSA_USAGE_PRIVATE;
    }
    s->usage = usage;
    return ZI_ST_OK;
}

ZiStatus prepare(CoreState* s, bool privateKey) {
    releaseContexts(s);
    ZiStatus rc = privateKey ? preparePrivate(s) : preparePublic(s);
    if (rc) {
        releaseContexts(s);
        return rc;
    }
    s->prepared = 1;
    return ZI_ST_OK;
}

ZiStatus publicExp(CoreState* s, Z_MPB_INT* out, const Z_MPB_INT* in) {
    if ((s->usage & ZI_RSA_USAGE_PUBLIC) == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
    return zi_mpb_mod_exp(s->contexts[0], out, in, nullptr, 0, &s->ctx);
}

// m = c^d1 mod p1; for each further prime: h = (c^di mod pi - m) x coefficient mod pi and
// m += h x (p1 ... p(i-1)).
ZiStatus garner(CoreState* s, Z_MPB_INT* out, const Z_MPB_INT* c) {
    Z_MPB_CTX* ctx = &s->ctx;
    ZiMpbScoped m(ctx->mem), reduced(ctx->mem), h(ctx->mem), product(ctx->mem);
    const Z_MPB_INT* first = number(s, zi_rsa_item_prime(0));
    ZiStatus rc = zi_mpb_mod(reduced, c, first, ctx);
    if (!rc) rc = secretExp(s, s->contexts[1], m, reduced, number(s, zi_rsa_item_exponent(0)), first);
    if (!rc) rc = zi_mpb_copy(product, first, ctx);
    for (int i = 1; !rc && i <= s->primesMinusOne; ++i) {
        const Z_MPB_INT* p = number(s, zi_rsa_item_prime(i));
        rc = zi_mpb_mod(reduced, c, p, ctx);
        if (!rc) rc = secretExp(s, s->contexts[1 + i], h, reduced, number(s, zi_rsa_item_exponent(i)), p);
        if (!rc) rc = zi_mpb_sub(h, h, m, ctx);
        if (!rc) rc = zi_mpb_residue(reduced, h, p, ctx);
        if (!rc) rc = zi_mpb_mod_mul(h, reduced, number(s, zi_rsa_item_coefficient(i)), p, ctx);
        if (!rc) rc = zi_mpb_mul(h, h, product, ctx);
        if (!rc) rc = zi_mpb_add(m, m, h, ctx);
        if (!rc && i < s->primesMinusOne) rc = zi_mpb_mul(product, product, p, ctx);
        if (ctx->status) rc = ctx->status;  // the loop stops at the first sticky status
    }
    if (!rc) rc = zi_mpb_copy(out, m, ctx);
    return rc;
}

ZiStatus privateExp(CoreState* s, Z_MPB_INT* out, const Z_MPB_INT* in) {
    if ((s->usage & ZI_RSA_USAGE_PRIVATE) == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
    if ((s->usage & ZI_RSA_USAGE_CRT) != 0) return garner(s, out, in);
    const Z_MPB_INT* n = number(s, ZI_RSA_ITEM_MODULUS);
    return secretExp(s, s->contexts[1], out, in, number(s, ZI_RSA_ITEM_PRIVATE_EXPONENT), n);
}

const Exponentiation kPublic = publicExp;
const Exponentiation kPrivate = privateExp;

ZiStatus operate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (operation != ZI_PK_OP_RAW_PUBLIC && operation != ZI_PK_OP_RAW_PRIVATE &&
        (zi_pk_op_kind(operation) != ZI_PK_KIND_RAW_RSA || (operation & 0x3) == 0)) {
        return ZI_PK_ST_WRONG_OPERATION;
    }
    auto* args = static_cast<ZI_PK_RAW_ARGS*>(argument);
    if (args == nullptr || args->in == nullptr || args->out == nullptr) return ZI_MPB_ST_NULL;
    CoreState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;  // the node owns its context: each operation starts afresh
    const auto exponentiate = *static_cast<const Exponentiation*>(node->method->data);
    const bool privateKey = exponentiate == kPrivate;
    if (!s->prepared) {
        if (ZiStatus rc = prepare(s, privateKey)) return rc;
    }
    const Z_MPB_INT* n = number(s, ZI_RSA_ITEM_MODULUS);
    if (args->in->sign != 0 || zi_mpb_cmp(args->in, n, &s->ctx) >= 0) return ZI_PK_ST_BAD_LENGTH;
    ZiStatus rc = exponentiate(s, args->out, args->in);
    if (!rc && s->ctx.status) rc = s->ctx.status;
    if (!rc && s->releaseAfter) releaseContexts(s);
    return rc;
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    CoreState* s = stateOf(node);
    if (cls == ZI_PK_CLASS_ATTACH) {
        switch (id) {
        case ZI_PK_ATTACH_PROGRESS:  // the core keeps a second random here
            s->random = static_cast<Z_RAND_CTX*>(value);
            return ZI_ST_OK;
        case ZI_PK_ATTACH_SELECTOR:
            s->selector = static_cast<Z_WORD_SELECTOR*>(value);
            releaseContexts(s);
            s->ctx.status = ZI_ST_OK;
            return zi_mpb_ctx_set_word_method(&s->ctx, s->selector);
        case ZI_PK_ATTACH_KEEP_PREPARED: s->releaseAfter = 0; return ZI_ST_OK;
        case ZI_PK_ATTACH_RELEASE_PREPARED: s->releaseAfter = 1; return ZI_ST_OK;
        default: break;
        }
    } else if (cls == ZI_PK_CLASS_RSA_KEY && id >= ZI_RSA_ITEM_MODULUS) {
        if (id >= ZI_RSA_ITEM_MODULUS + kSlots) return ZI_MPB_ST_UNKNOWN_INFO;
        s->ctx.status = ZI_ST_OK;
        // A number given again unchanged (an operation object hands every item to its chain
        // again after any change of its settings) keeps the prepared contexts: only a change
        // of value drops them.
        bool same = false;
        if (ZiStatus rc = zi_rsa_number_equals(number(s, id), static_cast<const Z_DATA*>(value), &s->ctx, &same))
            return rc;
        if (same) return ZI_ST_OK;
        releaseContexts(s);
        return zi_rsa_number_set(number(s, id), static_cast<const Z_DATA*>(value), &s->ctx);
    }
    return zi_pk_node_set_info_next(node, cls, id, value);
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    CoreState* s = stateOf(node);
    const bool length = (cls == ZI_PK_CLASS_QUERY && id == ZI_PK_QUERY_LENGTH) ||
                        (cls == ZI_PK_CLASS_ATTACH && id == ZI_PK_ATTACH_LENGTH);
    if (length) {
        if (value == nullptr) return ZI_MPB_ST_NULL;
        *static_cast<std::int32_t*>(value) = (zi_mpb_num_bits(number(s, ZI_RSA_ITEM_MODULUS)) + 7) / 8;
        return ZI_ST_OK;
    }
    if (cls == ZI_PK_CLASS_ATTACH && id == ZI_PK_ATTACH_SELECTOR) {
        if (value == nullptr) return ZI_MPB_ST_NULL;
        *static_cast<Z_WORD_SELECTOR**>(value) = s->selector;
        return ZI_ST_OK;
    }
    if (cls == ZI_PK_CLASS_QUERY && id == ZI_PK_QUERY_METHOD_NAME) {
        auto* query = static_cast<ZI_PK_METHOD_NAME_QUERY*>(value);
        if (query == nullptr) return ZI_MPB_ST_NULL;
        if (query->index < 0 || query->index >= s->contextCount) {
            query->name = "NA";
        } else {
            const Z_MOD_CTX* mod = s->contexts[query->index];
            query->name = mod != nullptr && mod->method != nullptr ? mod->method->name : "undef";
        }
        return ZI_ST_OK;
    }
    return zi_pk_node_get_info_next(node, cls, id, value);
}

ZiStatus init(Z_PK_CHAIN* node) {
    CoreState* s = stateOf(node);
    zi_mpb_ctx_init(&s->ctx, node->mem);
    for (Z_MPB_INT& a : s->numbers) zi_mpb_init(&a, node->mem);
    return ZI_ST_OK;
}

void cleanup(Z_PK_CHAIN* node) {
    CoreState* s = stateOf(node);
    releaseContexts(s);
    for (Z_MPB_INT& a : s->numbers) zi_mpb_free(&a, ZI_MPB_WIPE);
    zi_mpb_ctx_free(&s->ctx, ZI_MPB_WIPE);
}

const Z_PK_METHOD kPublicCore = {operate, &kPublic, setInfo, getInfo, init, cleanup, sizeof(CoreState)};
const Z_PK_METHOD kPrivateCore = {operate, &kPrivate, setInfo, getInfo, init, cleanup, sizeof(CoreState)};

}  // namespace

const Z_PK_METHOD* zi_pk_rsa_core_public_method() { return &kPublicCore; }
const Z_PK_METHOD* zi_pk_rsa_core_private_method() { return &kPrivateCore; }
