// Discrete-logarithm key generation: x random in [1, q - 2] unless given, y = g^x mod p
// unless given.

#include "kernel/pk/dl_common.h"
#include "kernel/pk/dl_nodes.h"

namespace {

constexpr std::uint32_t kYGiven = 0x1;
constexpr std::uint32_t kXGiven = 0x2;

struct KeygenState {
    Z_MPB_INT p, q, g, y, x;
    std::int32_t bits;
    Z_MOD_CTX* mod;
    Z_MPB_CTX ctx;
    Z_RAND_CTX* random;
    Z_PROGRESS_CB* progress;
    Z_WORD_SELECTOR* selector;
    std::uint32_t flags;
    std::int32_t prepared;
};

KeygenState* stateOf(Z_PK_CHAIN* node) { return static_cast<KeygenState*>(node->state); }

Z_MPB_INT* numberOf(KeygenState* s, std::int32_t id) {
    switch (id) {
    case ZI_DSA_ITEM_P: return &s->p;
    case ZI_DSA_ITEM_Q: return &s->q;
    case ZI_DSA_ITEM_G: return &s->g;
    case ZI_DSA_ITEM_Y: return &s->y;
    case ZI_DSA_ITEM_X: return &s->x;
    default: return nullptr;
    }
}

ZiStatus generate(KeygenState* s) {
    Z_MPB_CTX* ctx = &s->ctx;
    ctx->status = ZI_ST_OK;
    if (!s->prepared) {
        if (ZiStatus rc = zi_mpb_ctx_set_word_method(ctx, s->selector)) return rc;
        s->prepared = 1;
    }
    if ((s->flags & kXGiven) == 0) {
        if (s->q.used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
        if (ZiStatus rc = zi_dl_random_exponent(&s->x, &s->q, (s->bits + 7) / 8, s->random, ctx)) return rc;
    }
    if ((s->flags & kYGiven) == 0) {
        if (s->p.used == 0 || s->g.used == 0) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
        ZiStatus rc = zi_dl_mod_prepare(&s->mod, &s->p, ctx);
        if (!rc) rc = zi_mpb_mod_exp(s->mod, &s->y, &s->g, &s->x, 0, ctx);
        if (rc) return rc;
    }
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
    if (cls == ZI_PK_CLASS_ATTACH) {
        switch (id) {
        case ZI_PK_ATTACH_RANDOM: s->random = static_cast<Z_RAND_CTX*>(value); return ZI_ST_OK;
        case ZI_PK_ATTACH_PROGRESS: s->progress = static_cast<Z_PROGRESS_CB*>(value); return ZI_ST_OK;
        case ZI_PK_ATTACH_SELECTOR: s->selector = static_cast<Z_WORD_SELECTOR*>(value); s->prepared = 0; return ZI_ST_OK;
        default: return ZI_MPB_ST_UNKNOWN_INFO;
        }
    }
    if (cls != ZI_PK_CLASS_DL_KEYGEN) return ZI_MPB_ST_UNKNOWN_INFO;
    if (id == ZI_DL_KEYGEN_BITS) {
        if (value == nullptr) return ZI_MPB_ST_NULL;
        s->bits = *static_cast<const std::int32_t*>(value);
        return ZI_ST_OK;
    }
    Z_MPB_INT* number = numberOf(s, id);
    if (number == nullptr) return ZI_MPB_ST_UNKNOWN_INFO;
    if (ZiStatus rc = zi_dl_number_set(number, value, &s->ctx)) return rc;
    if (id == ZI_DSA_ITEM_Q) s->bits = zi_mpb_num_bits(&s->q);
    if (id == ZI_DSA_ITEM_Y) s->flags |= kYGiven;
    if (id == ZI_DSA_ITEM_X) s->flags |= kXGiven;
    return ZI_ST_OK;
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    KeygenState* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    if (value == nullptr) return ZI_MPB_ST_NULL;
    if (cls == ZI_PK_CLASS_DSA && (id == ZI_DSA_ITEM_Y || id == ZI_DSA_ITEM_X))
        return zi_pk_answer_number(value, numberOf(s, id), &s->ctx);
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
    for (std::int32_t id = ZI_DSA_ITEM_P; id <= ZI_DSA_ITEM_X; ++id) zi_mpb_init(numberOf(s, id), node->mem);
    zi_mpb_ctx_init(&s->ctx, node->mem);
    return ZI_ST_OK;
}

void cleanup(Z_PK_CHAIN* node) {
    KeygenState* s = stateOf(node);
    zi_dl_mod_release(&s->mod);
    for (std::int32_t id = ZI_DSA_ITEM_P; id <= ZI_DSA_ITEM_X; ++id) zi_mpb_free(numberOf(s, id), ZI_MPB_WIPE);
    zi_mpb_ctx_free(&s->ctx, ZI_MPB_WIPE);
}

const Z_PK_METHOD kKeygen = {operate, nullptr, setInfo, getInfo, init, cleanup, sizeof(KeygenState)};

}  // namespace

const Z_PK_METHOD* zi_pk_dl_keygen_method() { return &kKeygen; }
