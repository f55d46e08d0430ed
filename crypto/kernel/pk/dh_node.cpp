// The Diffie-Hellman node: a key pair (x random of the private-value length, y = g^x mod p)
// and the shared value peer^x mod p, for a peer value that is checked first.

#include "kernel/pk/dl_common.h"
#include "kernel/pk/dl_nodes.h"

#include "kernel/mpb/mpb_scoped.h"

#include <algorithm>
#include <initializer_list>

namespace {

// These bits record which half of the key pair is in place. generate fills in what is absent, and
// derive requires x.
constexpr std::uint32_t kYPresent = 0x1;
constexpr std::uint32_t kXPresent = 0x2;

struct DhState {
    Z_MPB_INT p, g, y, x, q;
    // Private-value length in bits. Setting p resets it to the size of p, so a shorter length has
    // to be set after p.
    std::int32_t xBits;
    Z_MOD_CTX* mod;
    Z_MPB_CTX ctx;
    ZI_DL_ATTACHED a;
    std::uint32_t flags;
};

DhState* stateOf(Z_PK_CHAIN* node) { return static_cast<DhState*>(node->state); }

// The public bound on the private value's bits that its exponentiations run over: x lies below
// q when the group names q, and has at most the private-value length (p's bits unless set).
// Running over p's bits when q is far shorter made every exponentiation several times slower.
int privateBits(const DhState* s) {
    int bound = s->xBits > 0 ? s->xBits : zi_mpb_num_bits(&s->p);
    // For a p of 2048 bits and a q of 256 bits this lowers the bound from 2048 to 256.
    if (s->q.used != 0) bound = std::min(bound, zi_mpb_num_bits(&s->q));
    return bound;
}

// Builds the modulus context for p on first use and then returns at once until a.prepared is
// cleared, as setting p does.
ZiStatus prepare(DhState* s) {
    if (s->a.prepared) return ZI_ST_OK;
    if (s->p.used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
    if (ZiStatus rc = zi_mpb_ctx_set_word_method(&s->ctx, s->a.selector)) return rc;
    if (ZiStatus rc = zi_dl_mod_prepare(&s->mod, &s->p, &s->ctx)) return rc;
    s->a.prepared = 1;
    return ZI_ST_OK;
}

ZiStatus generate(DhState* s) {
    Z_MPB_CTX* ctx = &s->ctx;
    if (ZiStatus rc = prepare(s)) return rc;
    if ((s->flags & kXPresent) == 0) {
        if (ZiStatus rc = zi_mpb_random_bits(&s->x, s->a.random, s->xBits, 0, 0, ctx)) return rc;
        // A y stored earlier does not belong to the newly drawn x, so clearing its bit forces the
        // exponentiation below.
        s->flags &= ~kYPresent;
    }
    if ((s->flags & kYPresent) == 0) {
        if (s->g.used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
        if (ZiStatus rc = zi_mpb_mod_exp_secret(s->mod, &s->y, &s->g, &s->x, privateBits(s), ctx)) return rc;
    }
    // Set after the steps above have succeeded. If the exponentiation fails after a fresh draw, x
    // stays marked absent and the next call draws again.
    s->flags |= kXPresent | kYPresent;
    return ctx->status;
}

// A peer value of 0, 1 or p - 1 (or one outside [0, p)) leaves the shared value in a set of
// two that anyone can guess; one outside the order-q subgroup leaks x modulo a small factor.
ZiStatus checkPeer(DhState* s, const Z_MPB_INT* peer) {
    Z_MPB_CTX* ctx = &s->ctx;
    ZiMpbScoped limit(ctx->mem), t(ctx->mem);
    ZiStatus rc = zi_mpb_copy(limit, &s->p, ctx);
    if (!rc) rc = zi_mpb_add_word(limit, 1, 1, ctx);
    if (rc) return rc;
    // limit is p - 1, so 2 to p - 2 pass. With p = 23 that is 2 to 21.
    if (zi_mpb_cmp_word(peer, 1, ctx) <= 0 || zi_mpb_cmp(peer, limit, ctx) >= 0) return ZI_MPB_ST_BAD_VALUE;
    if (s->q.used == 0) return ZI_ST_OK;
    // Membership test: peer^q mod p is 1 just for members of the order-q subgroup. With p = 23 and
    // q = 11, 2 passes because 2^11 = 2048 = 89 * 23 + 1, while 5^11 leaves 22 and is refused.
    // Without q the range check above is all that can be done.
    if (ZiStatus r = zi_mpb_mod_exp(s->mod, t, peer, &s->q, 0, ctx)) return r;
    const Z_MPB_INT* v = t;
    if (!(v->used == 1 && v->words[0] == 1)) return ZI_MPB_ST_BAD_VALUE;
    return ZI_ST_OK;
}

ZiStatus derive(DhState* s, ZI_PK_CRYPT_ARGS* args) {
    Z_MPB_CTX* ctx = &s->ctx;
    if ((s->flags & kXPresent) == 0) return ZI_MPB_ST_OVERFLOW;
    if (ZiStatus rc = prepare(s)) return rc;
    ZiMpbScoped peer(ctx->mem), z(ctx->mem);
    if (args->in == nullptr && args->inLength != 0) return ZI_MPB_ST_NULL;
    if (ZiStatus rc = zi_mpb_from_bytes(peer, args->in, args->inLength, ctx)) return rc;
    // Must come before the exponentiation, so that x is never applied to a refused value.
    if (ZiStatus rc = checkPeer(s, peer)) return rc;
    if (ZiStatus rc = zi_mpb_mod_exp_secret(s->mod, z, peer, &s->x, privateBits(s), ctx)) return rc;
    std::uint32_t length = 0;
    ZiStatus rc = zi_mpb_to_bytes(&length, args->out, args->capacity, z, ctx);
    // Written before rc is tested, so the caller gets the length the conversion reported even when
    // it failed.
    if (args->outLength != nullptr) *args->outLength = length;
    if (rc) return rc;
    return ctx->status;
}

ZiStatus operate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    DhState* s = stateOf(node);
    // The context keeps the status of an earlier failure, so each request starts by clearing it.
    s->ctx.status = ZI_ST_OK;
    if (operation == ZI_PK_OP_DH_GENERATE) return generate(s);
    if (operation == ZI_PK_OP_DH_DERIVE && argument != nullptr) return derive(s, static_cast<ZI_PK_CRYPT_ARGS*>(argument));
    return ZI_PK_ST_WRONG_OPERATION;
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    DhState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    if (cls == ZI_PK_CLASS_ATTACH) return zi_dl_attach(&s->a, id, value) ? ZI_ST_OK : ZI_MPB_ST_UNKNOWN_INFO;
    if (cls != ZI_PK_CLASS_DH) return ZI_MPB_ST_UNKNOWN_INFO;
    switch (id) {
    case ZI_DH_ITEM_P: {
        ZiStatus rc = zi_dl_number_set(&s->p, value, &s->ctx);
        // Cleared even if the new value was not accepted, so the modulus context is rebuilt from
        // whatever p now holds.
        s->a.prepared = 0;
        if (!rc) s->xBits = zi_mpb_num_bits(&s->p);
        return rc;
    }
    case ZI_DH_ITEM_G: s->a.prepared = 0; return zi_dl_number_set(&s->g, value, &s->ctx);
    // The modulus context depends on p alone, so it stays valid; privateBits and checkPeer read q
    // afresh on each call.
    case ZI_DH_ITEM_Q: return zi_dl_number_set(&s->q, value, &s->ctx);
    case ZI_DH_ITEM_Y: {
        ZiStatus rc = zi_dl_number_set(&s->y, value, &s->ctx);
        if (!rc) s->flags |= kYPresent;
        return rc;
    }
    case ZI_DH_ITEM_X: {
        ZiStatus rc = zi_dl_number_set(&s->x, value, &s->ctx);
        // generate keeps an x supplied here and computes y if that is absent.
        if (!rc) s->flags |= kXPresent;
        return rc;
    }
    case ZI_DH_ITEM_X_BITS:
        if (value == nullptr) return ZI_MPB_ST_NULL;
        s->xBits = *static_cast<const std::int32_t*>(value);
        return ZI_ST_OK;
    default: return ZI_MPB_ST_UNKNOWN_INFO;
    }
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    DhState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    if (value == nullptr) return ZI_MPB_ST_NULL;
    // Both queries give the length of p in bytes, rounded up: 1025 bits give 1032 / 8 = 129.
    if ((cls == ZI_PK_CLASS_QUERY && id == ZI_PK_QUERY_LENGTH) || (cls == ZI_PK_CLASS_ATTACH && id == ZI_PK_ATTACH_LENGTH)) {
        *static_cast<std::int32_t*>(value) = (zi_mpb_num_bits(&s->p) + 7) / 8;
        return ZI_ST_OK;
    }
    if (cls == ZI_PK_CLASS_QUERY && id == ZI_PK_QUERY_METHOD_NAME) {
        auto* query = static_cast<ZI_PK_METHOD_NAME_QUERY*>(value);
        // Index 0 names the method behind the modulus context, or "undef" until prepare has built
        // one; other indexes have no entry.
        if (query->index != 0) query->name = "NA";
        else query->name = s->mod != nullptr && s->mod->method != nullptr ? s->mod->method->name : "undef";
        return ZI_ST_OK;
    }
    if (cls == ZI_PK_CLASS_DH && id == ZI_DH_ITEM_Y) return zi_pk_answer_number(value, &s->y, &s->ctx);
    if (cls == ZI_PK_CLASS_DH && id == ZI_DH_ITEM_X) return zi_pk_answer_number(value, &s->x, &s->ctx);
    return ZI_MPB_ST_UNKNOWN_INFO;
}

// Sets up the numbers and the context but not xBits, mod, a or flags, which other functions read
// before writing. The state block therefore has to arrive zeroed.
ZiStatus init(Z_PK_CHAIN* node) {
    DhState* s = stateOf(node);
    for (Z_MPB_INT* a : {&s->p, &s->g, &s->y, &s->x, &s->q}) zi_mpb_init(a, node->mem);
    zi_mpb_ctx_init(&s->ctx, node->mem);
    return ZI_ST_OK;
}

void cleanup(Z_PK_CHAIN* node) {
    DhState* s = stateOf(node);
    zi_dl_mod_release(&s->mod);
    // x is among these, so the memory is wiped as it is released.
    for (Z_MPB_INT* a : {&s->p, &s->g, &s->y, &s->x, &s->q}) zi_mpb_free(a, ZI_MPB_WIPE);
    zi_mpb_ctx_free(&s->ctx, ZI_MPB_WIPE);
}

const Z_PK_METHOD kDh = {operate, nullptr, setInfo, getInfo, init, cleanup, sizeof(DhState)};

}  // namespace

// Runs an operation on a node directly; its state must be a DhState already set up by init.
ZiStatus zi_dh_compute(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    return operate(node, argument, operation);
}

const Z_PK_METHOD* zi_pk_dh_method() { return &kDh; }
