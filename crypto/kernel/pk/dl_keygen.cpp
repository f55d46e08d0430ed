// Discrete-logarithm key generation: x random in [1, q - 2] unless given, y = g^x mod p
// unless given.

#include "kernel/pk/dl_common.h"
#include "kernel/pk/dl_nodes.h"

namespace {

// Generates a discrete-logarithm key pair, computing whichever of x and y the caller did not
// supply. Information calls store the domain numbers and any given key value, and flag bits record
// which halves are already present. The generate operation then picks the word method, draws x
// from q, and raises g to x modulo p. Both results stay in the node state, where the caller reads
// them back as DSA items. Numbers must therefore be set before the operation and read before
// cleanup, which wipes them.
constexpr std::uint32_t kYGiven = 0x1;
constexpr std::uint32_t kXGiven = 0x2;

struct KeygenState {
    ZI_DL_NUMBERS n;
    std::int32_t bits;
    Z_MOD_CTX* mod;
    Z_MPB_CTX ctx;
    ZI_DL_ATTACHED a;
    std::uint32_t flags;
};

KeygenState* stateOf(Z_PK_CHAIN* node) { return static_cast<KeygenState*>(node->state); }


ZiStatus generate(KeygenState* s) {
    Z_MPB_CTX* ctx = &s->ctx;
    // The status is kept in the context between calls, so an earlier failure has to be cleared
    // before new work starts.
    ctx->status = ZI_ST_OK;
    if (!s->a.prepared) {
        if (ZiStatus rc = zi_mpb_ctx_set_word_method(ctx, s->a.selector)) return rc;
        s->a.prepared = 1;
    }
    if ((s->flags & kXGiven) == 0) {
        // x is drawn below q - 1, so q must be present unless x was given.
        if (s->n.q.used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
        // The bit length is rounded up to whole bytes: 160 bits ask for 20 bytes, 161 bits for 21.
        if (ZiStatus rc = zi_dl_random_exponent(&s->n.x, &s->n.q, (s->bits + 7) / 8, s->a.random, ctx)) return rc;
    }
    if ((s->flags & kYGiven) == 0) {
        if (s->n.p.used == 0 || s->n.g.used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
        ZiStatus rc = zi_dl_mod_prepare(&s->mod, &s->n.p, ctx);
        // The bit count passed is that of q, not of x, so a short x does not show in the length of
        // the exponentiation.
        if (!rc) rc = zi_mpb_mod_exp_secret(s->mod, &s->n.y, &s->n.g, &s->n.x, zi_mpb_num_bits(&s->n.q), ctx);
        if (rc) return rc;
    }
    // Both halves now count as present, so another run on this node draws no new x and leaves y as
    // it is.
    s->flags |= kXGiven | kYGiven;
    return ctx->status;
}

ZiStatus operate(Z_PK_CHAIN* node, void*, std::uint32_t operation) {
    if (operation != ZI_PK_OP_GENERATE_KEY) return ZI_PK_ST_WRONG_OPERATION;
    return generate(stateOf(node));
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    KeygenState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    if (cls == ZI_PK_CLASS_ATTACH) return zi_dl_attach(&s->a, id, value) ? ZI_ST_OK : ZI_MPB_ST_UNKNOWN_INFO;
    if (cls != ZI_PK_CLASS_DL_KEYGEN) return ZI_MPB_ST_UNKNOWN_INFO;
    // The bit length has to be handled before the number lookup, which knows ids 1 to 5 and would
    // answer null for this one.
    if (id == ZI_DL_KEYGEN_BITS) {
        if (value == nullptr) return ZI_MPB_ST_NULL;
        s->bits = *static_cast<const std::int32_t*>(value);
        return ZI_ST_OK;
    }
    Z_MPB_INT* number = zi_dl_number_of(&s->n, id);
    if (number == nullptr) return ZI_MPB_ST_UNKNOWN_INFO;
    if (ZiStatus rc = zi_dl_number_set(number, value, &s->ctx)) return rc;
    // Setting q overwrites the bit length, so an explicit length takes effect only when it is set
    // after q.
    if (id == ZI_DSA_ITEM_Q) s->bits = zi_mpb_num_bits(&s->n.q);
    if (id == ZI_DSA_ITEM_Y) s->flags |= kYGiven;
    if (id == ZI_DSA_ITEM_X) s->flags |= kXGiven;
    return ZI_ST_OK;
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    KeygenState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    if (value == nullptr) return ZI_MPB_ST_NULL;
    // Values go in under the key-generation class but come out under the DSA class, and just y and
    // x can be read.
    if (cls == ZI_PK_CLASS_DSA && (id == ZI_DSA_ITEM_Y || id == ZI_DSA_ITEM_X))
        return zi_pk_answer_number(value, zi_dl_number_of(&s->n, id), &s->ctx);
    if (cls == ZI_PK_CLASS_QUERY && id == ZI_PK_QUERY_METHOD_NAME) {
        auto* query = static_cast<ZI_PK_METHOD_NAME_QUERY*>(value);
        if (query->index != 1) query->name = "NA";
        else query->name = s->mod != nullptr && s->mod->method != nullptr ? s->mod->method->name : "undef";
        return ZI_ST_OK;
    }
    return ZI_MPB_ST_UNKNOWN_INFO;
}

ZiStatus init(Z_PK_CHAIN* node) {
    KeygenState* s = stateOf(node);
    zi_dl_numbers_init(&s->n, node->mem);
    zi_mpb_ctx_init(&s->ctx, node->mem);
    return ZI_ST_OK;
}

// Wiping covers the context as well as the numbers, because x passed through both during
// generation.
void cleanup(Z_PK_CHAIN* node) {
    KeygenState* s = stateOf(node);
    zi_dl_mod_release(&s->mod);
    zi_dl_numbers_free(&s->n);
    zi_mpb_ctx_free(&s->ctx, ZI_MPB_WIPE);
}

const Z_PK_METHOD kKeygen = {operate, nullptr, setInfo, getInfo, init, cleanup, sizeof(KeygenState)};

}  // namespace

const Z_PK_METHOD* zi_pk_dl_keygen_method() { return &kKeygen; }
