// The random exponent and the modular context of the discrete-logarithm nodes.

#include "kernel/pk/dl_common.h"

#include "ZEL/SecretMemory.h"
#include "kernel/mpb/mpb_prime.h"
#include "kernel/mpb/mpb_scoped.h"
#include "kernel/pk/dl_nodes.h"
#include "kernel/pk/rsa_numbers.h"

#include <vector>

// Draws secret exponents, builds the Montgomery-style context held for p, and keeps the five DSA
// numbers reachable by item id. An exponent is made from random bytes plus one and drawn again
// until it falls below q - 1. For q = 11 and one byte, a byte of 8 gives k = 9, which is kept,
// while 9 gives 10, which is drawn again. The number helpers all go through one id-to-field
// mapping, so initialising, setting and wiping reach the same fields. Callers own the modular
// context and the numbers, and must pair each preparation or initialisation with its release.
ZiStatus zi_dl_random_exponent(Z_MPB_INT* k, const Z_MPB_INT* q, int bytes, Z_RAND_CTX* random, Z_MPB_CTX* ctx) {
    if (random == nullptr) return ZI_MPB_ST_NO_RANDOM;
    if (bytes <= 0) return ZI_MPB_ST_BAD_VALUE;
    ZiMpbScoped limit(ctx->mem);
    ZiStatus rc = zi_mpb_copy(limit, q, ctx);
    if (!rc) rc = zi_mpb_add_word(limit, 1, 1, ctx);
    if (rc) return rc;
    // q - 1 must leave room for one value at least: q of 3 or more.
    if (zi_mpb_cmp_word(limit, 1, ctx) <= 0) return ZI_MPB_ST_BAD_VALUE;
    ZEL::SecretBytes buffer(static_cast<std::size_t>(bytes));
    do {
        rc = zi_mpb_random_bytes(random, buffer.data(), static_cast<std::uint32_t>(bytes), ctx);
        if (!rc) rc = zi_mpb_from_bytes(k, buffer.data(), static_cast<std::uint32_t>(bytes), ctx);
        if (!rc) rc = zi_mpb_add_word(k, 0, 1, ctx);
        if (rc) return rc;
    } while (zi_mpb_cmp(k, limit, ctx) >= 0);
    return ctx->status;
}

// Releasing first means *mod must be null or a live context on entry. If setting the modulus
// fails, the new context stays in *mod, so the owner still has to release it.
ZiStatus zi_dl_mod_prepare(Z_MOD_CTX** mod, const Z_MPB_INT* p, Z_MPB_CTX* ctx) {
    zi_dl_mod_release(mod);
    if (ZiStatus rc = zi_modulus_new(mod, ctx->mem)) return zi_mpb_fail(ctx, rc);
    return zi_mod_ctx_op(*mod, ZI_MOD_CTRL_SET_MODULUS, p, nullptr, 0, ctx);
}

void zi_dl_mod_release(Z_MOD_CTX** mod) {
    zi_pk_obj_free(*mod);
    *mod = nullptr;
}

ZiStatus zi_dl_number_set(Z_MPB_INT* number, const void* value, Z_MPB_CTX* ctx) {
    return zi_rsa_number_set(number, static_cast<const Z_DATA*>(value), ctx);
}

void zi_dl_numbers_init(ZI_DL_NUMBERS* n, Z_MEM* mem) {
    // The loop needs the ids from P to X to stay consecutive and each to have a case in
    // zi_dl_number_of, since its result is used without a null check.
    for (std::int32_t id = ZI_DSA_ITEM_P; id <= ZI_DSA_ITEM_X; ++id) zi_mpb_init(zi_dl_number_of(n, id), mem);
}

void zi_dl_numbers_free(ZI_DL_NUMBERS* n) {
    for (std::int32_t id = ZI_DSA_ITEM_P; id <= ZI_DSA_ITEM_X; ++id) zi_mpb_free(zi_dl_number_of(n, id), ZI_MPB_WIPE);
}

Z_MPB_INT* zi_dl_number_of(ZI_DL_NUMBERS* n, std::int32_t id) {
    switch (id) {
    case ZI_DSA_ITEM_P: return &n->p;
    case ZI_DSA_ITEM_Q: return &n->q;
    case ZI_DSA_ITEM_G: return &n->g;
    case ZI_DSA_ITEM_Y: return &n->y;
    case ZI_DSA_ITEM_X: return &n->x;
    default: return nullptr;
    }
}

bool zi_dl_attach(ZI_DL_ATTACHED* a, std::int32_t id, void* value) {
    switch (id) {
    case ZI_PK_ATTACH_RANDOM: a->random = static_cast<Z_RAND_CTX*>(value); return true;
    case ZI_PK_ATTACH_PROGRESS: a->progress = static_cast<Z_PROGRESS_CB*>(value); return true;
    case ZI_PK_ATTACH_SELECTOR:
        a->selector = static_cast<Z_WORD_SELECTOR*>(value);
        // A new selector may lead to another word method, so the next run must choose again;
        // random and progress are plain pointers and leave the prepared state alone.
        a->prepared = 0;
        return true;
    default: return false;
    }
}
