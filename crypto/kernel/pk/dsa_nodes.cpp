// The raw DSA nodes: r = (g^k mod p) mod q and s = k^-1 (z + x r) mod q as two fixed-length
// halves, and their verification with the double exponentiation g^u1 y^u2 mod p.

#include "kernel/pk/dl_common.h"
#include "kernel/pk/dl_nodes.h"

#include "kernel/digest.h"
#include "kernel/mpb/mpb_scoped.h"
#include "kernel/pk/rsa_numbers.h"

namespace {

// Signs and verifies digests with raw DSA, the signature being r and s side by side in equal
// halves. Information calls fill the node state with the key numbers, random source, selector and
// digest length. The first operation after a change of number or selector prepares the modular
// context for p and works out which operations the numbers allow. Signing and verification then
// work on scoped temporaries and share that prepared state. The DER nodes can sit in front,
// passing raw signatures through the chain.
constexpr std::uint32_t kUsageVerify = 0x1;
constexpr std::uint32_t kUsageSign = 0x2;
// Holds until a digest object is set on the node; signing alone uses it, since verification goes
// by the length of the data it is given.
constexpr std::uint32_t kDefaultDigestLength = 20;

struct DsaState {
    ZI_DL_NUMBERS n;
    Z_MPB_CTX ctx;
    Z_MOD_CTX* mod;
    std::uint32_t digestLength;
    Z_RAND_CTX* random;
    Z_WORD_SELECTOR* selector;
    // Covers both the modular context and the usage bits; cleared by a new selector or any number,
    // so neither outlives the values it was built from.
    std::int32_t prepared;
    std::uint32_t usage;
};

DsaState* stateOf(Z_PK_CHAIN* node) { return static_cast<DsaState*>(node->state); }

// Length of one signature half, rounded up: a q of 160 bits gives 20 bytes, one of 161 bits gives
// 21.
std::uint32_t qBytes(const DsaState* s) { return static_cast<std::uint32_t>((zi_mpb_num_bits(&s->n.q) + 7) / 8); }

// Needs p, q and g for either operation. The usage bits come from which key numbers are non-zero,
// so a node holding y without x can verify but is refused for signing.
ZiStatus prepare(DsaState* s, std::uint32_t needed) {
    if (s->n.p.used == 0 || s->n.q.used == 0 || s->n.g.used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
    if (!s->prepared) {
        s->usage = 0;
        if (ZiStatus rc = zi_mpb_ctx_set_word_method(&s->ctx, s->selector)) return rc;
        if (ZiStatus rc = zi_dl_mod_prepare(&s->mod, &s->n.p, &s->ctx)) return rc;
        if (s->n.y.used != 0) s->usage |= kUsageVerify;
        if (s->n.x.used != 0) s->usage |= kUsageSign;
        s->prepared = 1;
    }
    return (s->usage & needed) == needed ? ZI_ST_OK : ZI_MPB_ST_NO_METHOD_FOR_SIZE;
}

ZiStatus sign(DsaState* s, ZI_PK_CRYPT_ARGS* args) {
    Z_MPB_CTX* ctx = &s->ctx;
    if (ZiStatus rc = prepare(s, kUsageSign)) return rc;
    const std::uint32_t n = qBytes(s);
    // A digest longer than q is cut to its leading bytes: with a 32-byte digest and a 20-byte q,
    // the first 20 bytes become z. A shorter digest is used whole.
    const std::uint32_t c = s->digestLength < n ? s->digestLength : n;
    if (args->inLength < c || args->capacity < 2 * n || args->out == nullptr) return ZI_MPB_ST_BAD_SIZE;
    ZiMpbScoped z(ctx->mem), k(ctx->mem), r(ctx->mem), t(ctx->mem), sig(ctx->mem);
    if (ZiStatus rc = zi_mpb_from_bytes(z, args->in, c, ctx)) return rc;
    // Refused before any random bytes are drawn: a z of 0 or 1.
    if (zi_mpb_cmp_word(z, 1, ctx) <= 0) return ZI_MPB_ST_BAD_VALUE;
    // A zero r or s cannot be used, as verification rejects both, so the whole computation starts
    // over with a fresh k.
    do {
        ZiStatus rc = zi_dl_random_exponent(k, &s->n.q, static_cast<int>(n), s->random, ctx);
        // k is secret: the exponentiation runs the same steps for every k below q.
        if (!rc) rc = zi_mpb_mod_exp_secret(s->mod, t, &s->n.g, k, zi_mpb_num_bits(&s->n.q), ctx);
        if (!rc) rc = zi_mpb_mod(r, t, &s->n.q, ctx);
        // t is reused here: it held g^k mod p and now becomes x r, then x r + z. With p = 23, q =
        // 11, g = 4, x = 3, z = 5 and k = 2, g^k is 16 and r is 5; t goes 4, then 9; the inverse
        // of k is 6, and s = 54 mod 11 = 10.
        if (!rc) rc = zi_mpb_mod_mul(t, &s->n.x, r, &s->n.q, ctx);
        if (!rc) rc = zi_mpb_add(t, t, z, ctx);
        // The sum can exceed q, both because two terms are added and because z was never reduced.
        if (!rc) rc = zi_mpb_mod(t, t, &s->n.q, ctx);
        if (!rc) rc = zi_mpb_mod_inverse(k, k, &s->n.q, ctx);
        if (!rc) rc = zi_mpb_mod_mul(sig, k, t, &s->n.q, ctx);
        if (rc) return rc;
    } while (r.get()->used == 0 || sig.get()->used == 0);
    // Each half takes exactly n bytes however small its value, so a reader can split the signature
    // in the middle.
    ZiStatus rc = zi_rsa_number_to_block(args->out, n, r, ctx);
    if (!rc) rc = zi_rsa_number_to_block(args->out + n, n, sig, ctx);
    if (rc) return rc;
    if (args->outLength != nullptr) *args->outLength = 2 * n;
    return ctx->status;
}

// The answer comes in two parts: a well-formed signature that does not match returns a success
// status with the result at 0, so callers must look at both.
ZiStatus verify(DsaState* s, ZI_PK_VERIFY_ARGS* args) {
    Z_MPB_CTX* ctx = &s->ctx;
    if (args->result == nullptr) return ZI_MPB_ST_NULL;
    *args->result = 0;
    if (ZiStatus rc = prepare(s, kUsageVerify)) return rc;
    if (args->signatureLength % 2 != 0 || args->signature == nullptr) return ZI_MPB_ST_BAD_SIZE;
    // The half comes from the signature rather than from q. The DER decoder sizes both halves by
    // the longer integer, so a 20-byte r with its top bit set arrives with its 0x00 as 21 bytes.
    const std::uint32_t half = args->signatureLength / 2;
    const std::uint32_t n = qBytes(s);
    const std::uint32_t c = args->dataLength < n ? args->dataLength : n;
    ZiMpbScoped r(ctx->mem), sig(ctx->mem), z(ctx->mem), w(ctx->mem), u1(ctx->mem), u2(ctx->mem), v(ctx->mem);
    ZiStatus rc = zi_mpb_from_bytes(r, args->signature, half, ctx);
    if (!rc) rc = zi_mpb_from_bytes(sig, args->signature + half, half, ctx);
    if (!rc) rc = zi_mpb_from_bytes(z, args->data, c, ctx);
    if (rc) return rc;
    // Both values must lie in 1 to q - 1 before the arithmetic; a zero s would have no inverse.
    if (r.get()->used == 0 || sig.get()->used == 0 || zi_mpb_cmp(r, &s->n.q, ctx) >= 0 ||
        zi_mpb_cmp(sig, &s->n.q, ctx) >= 0)
        return ZI_MPB_ST_BAD_VALUE;
    rc = zi_mpb_mod_inverse(w, sig, &s->n.q, ctx);
    // Continuing the signing numbers, r = 5 and s = 10 with y = 18: w is 10, u1 and u2 are both 6,
    // and 4^6 * 18^6 mod 23 = 16, which mod 11 gives 5, equal to r.
    if (!rc) rc = zi_mpb_mod_mul(u1, z, w, &s->n.q, ctx);
    if (!rc) rc = zi_mpb_mod_mul(u2, r, w, &s->n.q, ctx);
    if (!rc) rc = zi_mod_ctx_double_exp(s->mod, v, &s->n.g, u1, &s->n.y, u2, &s->n.p, 0, ctx);
    if (!rc) rc = zi_mpb_mod(v, v, &s->n.q, ctx);
    if (rc) return rc;
    *args->result = zi_mpb_cmp(v, r, ctx) == 0 ? 1 : 0;
    return ctx->status;
}

ZiStatus operateSign(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if ((operation & ZI_PK_ACTION_SIGN) == 0 || zi_pk_op_kind(operation) != ZI_PK_KIND_CRYPT || argument == nullptr)
        return ZI_PK_ST_WRONG_OPERATION;
    DsaState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    return sign(s, static_cast<ZI_PK_CRYPT_ARGS*>(argument));
}

ZiStatus operateVerify(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (operation != ZI_PK_OP_VERIFY || argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    DsaState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    return verify(s, static_cast<ZI_PK_VERIFY_ARGS*>(argument));
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    DsaState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    if (cls == ZI_PK_CLASS_ATTACH) {
        if (id == ZI_PK_ATTACH_RANDOM) {
            s->random = static_cast<Z_RAND_CTX*>(value);
            return ZI_ST_OK;
        }
        if (id == ZI_PK_ATTACH_SELECTOR) {
            s->selector = static_cast<Z_WORD_SELECTOR*>(value);
            s->prepared = 0;
            return ZI_ST_OK;
        }
    } else if ((cls == ZI_PK_CLASS_DIGEST || cls == ZI_PK_CLASS_DIGEST_ALT) && id == ZI_PK_DIGEST_OBJECT) {
        const auto* method = static_cast<const Z_DIGEST_METHOD*>(value);
        // A null method leaves the earlier length in place, yet the call is still passed on to the
        // next node.
        if (method != nullptr) s->digestLength = method->digestLength;
        return zi_pk_node_set_info_next(node, cls, id, value);
    } else if (cls == ZI_PK_CLASS_DSA) {
        Z_MPB_INT* number = zi_dl_number_of(&s->n, id);
        if (number == nullptr) return ZI_MPB_ST_BAD_VALUE;
        // Cleared before the number is stored, so even a failed set forces a new preparation.
        s->prepared = 0;
        return zi_dl_number_set(number, value, &s->ctx);
    }
    return ZI_MPB_ST_UNKNOWN_INFO;
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    DsaState* s = stateOf(node);
    if (value == nullptr) return ZI_MPB_ST_NULL;
    // The raw signature length, 40 for a 160-bit q; the DER nodes add their own overhead to this
    // answer.
    if (cls == ZI_PK_CLASS_ATTACH && id == ZI_PK_ATTACH_LENGTH) {
        *static_cast<std::int32_t*>(value) = static_cast<std::int32_t>(2 * qBytes(s));
        return ZI_ST_OK;
    }
    if (cls == ZI_PK_CLASS_QUERY && id == ZI_PK_QUERY_LENGTH) {
        *static_cast<std::int32_t*>(value) = (zi_mpb_num_bits(&s->n.p) + 7) / 8;
        return ZI_ST_OK;
    }
    if (cls == ZI_PK_CLASS_QUERY && id == ZI_PK_QUERY_METHOD_NAME) {
        auto* query = static_cast<ZI_PK_METHOD_NAME_QUERY*>(value);
        query->name = s->mod != nullptr && s->mod->method != nullptr ? s->mod->method->name : "undef";
        return ZI_ST_OK;
    }
    return ZI_MPB_ST_UNKNOWN_INFO;
}

ZiStatus init(Z_PK_CHAIN* node) {
    DsaState* s = stateOf(node);
    zi_dl_numbers_init(&s->n, node->mem);
    zi_mpb_ctx_init(&s->ctx, node->mem);
    s->digestLength = kDefaultDigestLength;
    return ZI_ST_OK;
}

// The modular context, the key numbers and the arithmetic context belong to the node and end here;
// the random source and selector are borrowed pointers and are left alone.
void cleanup(Z_PK_CHAIN* node) {
    DsaState* s = stateOf(node);
    zi_dl_mod_release(&s->mod);
    zi_dl_numbers_free(&s->n);
    zi_mpb_ctx_free(&s->ctx, ZI_MPB_WIPE);
}

const Z_PK_METHOD kSign = {operateSign, nullptr, setInfo, getInfo, init, cleanup, sizeof(DsaState)};
const Z_PK_METHOD kVerify = {operateVerify, nullptr, setInfo, getInfo, init, cleanup, sizeof(DsaState)};

}  // namespace

const Z_PK_METHOD* zi_pk_dsa_sign_method() { return &kSign; }
const Z_PK_METHOD* zi_pk_dsa_verify_method() { return &kVerify; }
