// The blinding node in front of the private core: the input goes down multiplied by
// A = r^e mod n and the result comes back multiplied by B = r^-1 mod n, so the exponentiation
// never sees the caller's number; A and B are squared after each operation. A and B are held
// in Montgomery form, so that each of the four products is one Montgomery multiplication.
//
// The node stands only in front of a private core, and every operation through it is blinded:
// decryptions and signatures, a private-key encryption (raw code 0x10001) as well, and also
// when a key's settings turn blinding off. The exponentiation's timing would otherwise tell
// about the private key; the setting is kept and reported, nothing more.

#include "kernel/pk/rsa_nodes.h"

#include "kernel/mpb/mpb_mod.h"
#include "kernel/mpb/mpb_scoped.h"
#include "kernel/pk/rsa_numbers.h"

#include <initializer_list>

namespace {

struct BlindingState {
    Z_MPB_CTX ctx;
    Z_MPB_MODULUS montgomery;  // n
    Z_MPB_INT a;               // r^e R mod n
    Z_MPB_INT b;               // r^-1 R mod n
    Z_MPB_INT n;
    Z_MPB_INT e;
    Z_MPB_INT configured;  // a blinding value given by the caller, else zero
    std::int32_t settings;
    Z_RAND_CTX* random;
    std::int32_t prepared;
    std::int32_t lastBlinded;
};

BlindingState* stateOf(Z_PK_CHAIN* node) { return static_cast<BlindingState*>(node->state); }

void unprepare(BlindingState* s) {
    s->prepared = 0;
    s->ctx.status = ZI_ST_OK;
}

ZiStatus prepare(BlindingState* s) {
    Z_MPB_CTX* ctx = &s->ctx;
    if (s->e.used == 0) return ZI_MPB_ST_NO_PUBLIC_EXPONENT;
    if (s->n.used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
    const int bits = zi_mpb_num_bits(&s->n) - 1;
    ZiMpbScoped r(ctx->mem);
    ZiStatus rc = ZI_ST_OK;
    if (s->configured.used != 0) {
        rc = zi_mpb_copy(r, &s->configured, ctx);
        zi_mpb_mask_bits(r, bits);
    } else {
        if (s->random == nullptr) return ZI_MPB_ST_NO_RANDOM;
        rc = zi_mpb_random_bits(r, s->random, bits, 1, 0, ctx);
    }
    if (rc) return rc;
    for (;;) {
        rc = zi_mpb_mod_inverse(&s->b, r, &s->n, ctx);
        if (rc != ZI_MPB_ST_NO_INVERSE) break;
        // r shares a factor with n: another r (or r + 17 without a random).
        ctx->status = ZI_ST_OK;
        rc = s->random != nullptr ? zi_mpb_random_bits(r, s->random, bits, 1, 0, ctx) : zi_mpb_add_word(r, 0, 17, ctx);
        if (rc) return rc;
    }
    // A = r^e on the Montgomery record the node keeps for n: one R^2 mod n serves both.
    if (!rc) rc = zi_mpb_modulus_set(&s->montgomery, &s->n, ctx);
    if (!rc) rc = zi_mpb_mont_exp(&s->a, r, &s->e, &s->montgomery, ctx);
    // Into Montgomery form: x R = x R^2 R^-1.
    if (!rc) rc = zi_mpb_mont_mul(&s->a, &s->a, &s->montgomery.rSquared, &s->montgomery, ctx);
    if (!rc) rc = zi_mpb_mont_mul(&s->b, &s->b, &s->montgomery.rSquared, &s->montgomery, ctx);
    if (!rc) s->prepared = 1;
    return rc;
}

ZiStatus operate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (zi_pk_op_kind(operation) != ZI_PK_KIND_RAW_RSA) return ZI_PK_ST_WRONG_OPERATION;
    BlindingState* s = stateOf(node);
    auto* args = static_cast<ZI_PK_RAW_ARGS*>(argument);
    if (args == nullptr || args->in == nullptr || args->out == nullptr) return ZI_MPB_ST_NULL;
    Z_MPB_CTX* ctx = &s->ctx;
    ctx->status = ZI_ST_OK;
    s->lastBlinded = 0;
    if (!s->prepared) {
        if (ZiStatus rc = prepare(s)) {
            ctx->status = ZI_ST_OK;
            return rc;
        }
    }
    // An input at or above n is the core's to refuse; blinding would hide it.
    if (args->in->sign != 0 || zi_mpb_cmp(args->in, &s->n, ctx) >= 0) return ZI_PK_ST_BAD_LENGTH;
    ZiMpbScoped blinded(ctx->mem), result(ctx->mem);
    // x (A R) R^-1 = x A, and so on: the operands stay in normal form, A and B in Montgomery form.
    ZiStatus rc = zi_mpb_mont_mul(blinded, args->in, &s->a, &s->montgomery, ctx);
    if (rc) return rc;
    ZI_PK_RAW_ARGS down{args->ctx, blinded, result, args->flags};
    rc = zi_pk_node_dispatch_next(node, &down, operation);
    if (rc) return rc;
    if (result.get()->sign != 0 || zi_mpb_cmp(result, &s->n, ctx) >= 0) return ZI_PK_ST_WRONG_OPERATION;
    rc = zi_mpb_mont_mul(args->out, result, &s->b, &s->montgomery, ctx);
    if (!rc) rc = zi_mpb_mont_mul(&s->a, &s->a, &s->a, &s->montgomery, ctx);
    if (!rc) rc = zi_mpb_mont_mul(&s->b, &s->b, &s->b, &s->montgomery, ctx);
    if (rc) {
        unprepare(s);
        return rc;
    }
    s->lastBlinded = 1;
    return ZI_ST_OK;
}

// A number given again unchanged keeps the prepared values (an operation object hands every
// item to its chain again after any change of its settings): the next operation goes on from
// the squared A and B as it would have without the repeat; a new value prepares afresh.
ZiStatus setNumber(BlindingState* s, Z_MPB_INT* target, const Z_DATA* value) {
    bool same = false;
    if (ZiStatus rc = zi_rsa_number_equals(target, value, &s->ctx, &same)) return rc;
    if (same) return ZI_ST_OK;
    unprepare(s);
    return zi_rsa_number_set(target, value, &s->ctx);
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    BlindingState* s = stateOf(node);
    Z_MPB_CTX* ctx = &s->ctx;
    if (cls == ZI_PK_CLASS_RSA_BLINDING) {
        ctx->status = ZI_ST_OK;
        if (id == ZI_RSA_BLINDING_VALUE) return setNumber(s, &s->configured, static_cast<const Z_DATA*>(value));
        if (id == ZI_RSA_BLINDING_SETTINGS) {
            // Kept and reported only: A and B do not depend on it.
            if (value == nullptr) return ZI_MPB_ST_NULL;
            s->settings = *static_cast<const std::int32_t*>(value);
            return ZI_ST_OK;
        }
        unprepare(s);
        return zi_pk_node_set_info_next(node, cls, id, value);
    }
    if (cls == ZI_PK_CLASS_ATTACH && id == ZI_PK_ATTACH_RANDOM) {
        // Another generator draws the next r; the same one attached again changes nothing.
        if (value != s->random) unprepare(s);
        s->random = static_cast<Z_RAND_CTX*>(value);
    } else if (cls == ZI_PK_CLASS_RSA_KEY && (id == ZI_RSA_ITEM_MODULUS || id == ZI_RSA_ITEM_PUBLIC_EXPONENT)) {
        ctx->status = ZI_ST_OK;
        Z_MPB_INT* target = id == ZI_RSA_ITEM_MODULUS ? &s->n : &s->e;
        if (ZiStatus rc = setNumber(s, target, static_cast<const Z_DATA*>(value))) return rc;
    }
    // The core below needs the key numbers as well.
    return zi_pk_node_set_info_next(node, cls, id, value);
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    BlindingState* s = stateOf(node);
    if (cls == ZI_PK_CLASS_RSA_BLINDING && id == ZI_RSA_BLINDING_VALUE) {
        // A itself: (A R) x 1 x R^-1.
        s->ctx.status = ZI_ST_OK;
        ZiMpbScoped a(s->ctx.mem);
        if (s->prepared) {
            if (ZiStatus rc = zi_mpb_mont_mul(a, &s->a, &zi_mpb_one, &s->montgomery, &s->ctx)) return rc;
        }
        return zi_pk_answer_number(value, a, &s->ctx);
    }
    if (cls == ZI_PK_CLASS_RSA_BLINDING && id == ZI_RSA_BLINDING_SETTINGS) {
        if (value == nullptr) return ZI_MPB_ST_NULL;
        *static_cast<std::int32_t*>(value) =
            (s->settings & ZI_RSA_BLINDING_ON) | (s->lastBlinded != 0 ? ZI_RSA_BLINDING_LAST_BLINDED : 0);
        return ZI_ST_OK;
    }
    return zi_pk_node_get_info_next(node, cls, id, value);
}

ZiStatus init(Z_PK_CHAIN* node) {
    BlindingState* s = stateOf(node);
    zi_mpb_ctx_init(&s->ctx, node->mem);
    zi_mpb_modulus_init(&s->montgomery, node->mem);
    for (Z_MPB_INT* a : {&s->a, &s->b, &s->n, &s->e, &s->configured}) zi_mpb_init(a, node->mem);
    s->settings = ZI_RSA_BLINDING_ON;
    return ZI_ST_OK;
}

void cleanup(Z_PK_CHAIN* node) {
    BlindingState* s = stateOf(node);
    for (Z_MPB_INT* a : {&s->a, &s->b, &s->n, &s->e, &s->configured}) zi_mpb_free(a, ZI_MPB_WIPE);
    zi_mpb_modulus_free(&s->montgomery);
    zi_mpb_ctx_free(&s->ctx, ZI_MPB_WIPE);
}

const Z_PK_METHOD kBlinding = {operate, nullptr, setInfo, getInfo, init, cleanup, sizeof(BlindingState)};

}  // namespace

const Z_PK_METHOD* zi_pk_rsa_blinding_method() { return &kBlinding; }
