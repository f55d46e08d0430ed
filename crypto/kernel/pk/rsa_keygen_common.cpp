// The parts the RSA key-generation nodes share.

#include "kernel/pk/rsa_keygen_common.h"

#include "kernel/mpb/word_method.h"
#include "kernel/pk/rsa_numbers.h"

// Carries a key-generation node from its settings to the start of its prime search, and answers
// for the results afterwards. Init comes first and free last; between them, set stores
// attachments, size and exponent, and begin checks them and prepares the search. The prepared flag
// links the two: attaching a random or a selector clears it, so the next begin sets up again.
// Progress is reported per prime, and get serves the public exponent itself and asks the node's
// callback for other numbers.
void zi_rsa_keygen_common_init(ZI_RSA_KEYGEN_COMMON* c, Z_MEM* mem) {
    zi_mpb_ctx_init(&c->ctx, mem);
    zi_mpb_prime_gen_init(&c->gen, mem);
    zi_mpb_init(&c->e, mem);
    // The default public exponent, 65537, loaded as its three bytes.
    std::uint8_t f4[] = {0x01, 0x00, 0x01};
    static_cast<void>(zi_mpb_from_bytes(&c->e, f4, sizeof f4, &c->ctx));
}

void zi_rsa_keygen_common_free(ZI_RSA_KEYGEN_COMMON* c) {
    zi_mpb_prime_gen_free(&c->gen);
    zi_mpb_free(&c->e, ZI_MPB_WIPE);
    zi_mpb_ctx_free(&c->ctx, ZI_MPB_WIPE);
}

ZiStatus zi_rsa_keygen_common_set(ZI_RSA_KEYGEN_COMMON* c, std::int32_t cls, std::int32_t id, void* value) {
    if (cls == ZI_PK_CLASS_ATTACH) {
        switch (id) {
        case ZI_PK_ATTACH_RANDOM:
            // The prime search copies the random at preparation: a new one needs a new one.
            c->random = static_cast<Z_RAND_CTX*>(value);
            c->prepared = 0;
            return ZI_ST_OK;
        case ZI_PK_ATTACH_PROGRESS:
            c->progress = static_cast<Z_PROGRESS_CB*>(value);
            // The callback is copied into the context and the search record at once, so no new
            // preparation is needed.
            c->ctx.progress = c->progress;
            c->gen.progress = c->progress;
            return ZI_ST_OK;
        case ZI_PK_ATTACH_SELECTOR:
            c->selector = static_cast<Z_WORD_SELECTOR*>(value);
            c->prepared = 0;
            return ZI_ST_OK;
        // Other attachments fall through to ZI_PK_ST_NO_DISPATCH, which lets the node forward
        // them.
        default: break;
        }
    } else if (cls == ZI_PK_CLASS_RSA_KEYGEN) {
        if (id == ZI_RSA_KEYGEN_BITS) {
            if (value == nullptr) return ZI_MPB_ST_NULL;
            // The range is left to begin, because the minimum depends on the node.
            c->bits = *static_cast<const std::int32_t*>(value);
            return ZI_ST_OK;
        }
        if (id == ZI_RSA_KEYGEN_EXPONENT) {
            c->ctx.status = ZI_ST_OK;
            // A null or empty value makes the exponent zero, which begin then refuses.
            return zi_rsa_number_set(&c->e, static_cast<const Z_DATA*>(value), &c->ctx);
        }
    }
    return ZI_PK_ST_NO_DISPATCH;
}

ZiStatus zi_rsa_keygen_common_begin(ZI_RSA_KEYGEN_COMMON* c, int minimumBits) {
    c->ctx.status = ZI_ST_OK;
    // An even exponent or one of 1 shares a factor with every p - 1, or inverts nothing: the
    // search for a prime would never end.
    if (c->bits < minimumBits || c->e.used == 0 || (c->e.words[0] & 1) == 0 ||
        (c->e.used == 1 && c->e.words[0] == 1)) {
        return ZI_MPB_ST_BAD_VALUE;
    }
    // Tested after the checks above, since size and exponent can change without clearing the flag.
    if (c->prepared) return ZI_ST_OK;
    Z_RAND_CTX* random = c->random;
    ZiStatus rc = zi_mpb_ctx_set_word_method(&c->ctx, c->selector);
    if (c->progress != nullptr) c->ctx.progress = c->progress;
    if (!rc) rc = zi_mpb_prime_gen_setup(&c->gen, random, 4096, &c->ctx);
    if (rc) return rc;
    if (c->gen.random == nullptr) return ZI_MPB_ST_NO_RANDOM;
    // Set only once everything has succeeded, so a call that failed for want of a random can be
    // repeated after one is attached.
    c->prepared = 1;
    return ZI_ST_OK;
}

ZiStatus zi_rsa_keygen_progress(ZI_RSA_KEYGEN_COMMON* c, std::int32_t index) {
    // Having no callback counts as permission to go on.
    if (c->progress == nullptr || c->progress->call == nullptr) return ZI_ST_OK;
    return c->progress->call(c->progress, ZI_PROGRESS_PRIME_FOUND, index, 0);
}

ZiStatus zi_rsa_keygen_get(void* state, ZI_RSA_KEYGEN_COMMON* c, ZiRsaKeygenNumberFn numberOf, Z_PK_CHAIN* node,
                           std::int32_t cls, std::int32_t id, void* value) {
    if (cls != ZI_PK_CLASS_RSA_KEY) return zi_pk_node_get_info_next(node, cls, id, value);
    const Z_MPB_INT* number = id == ZI_RSA_ITEM_PUBLIC_EXPONENT ? &c->e : numberOf(state, id);
    if (number == nullptr) return ZI_RSA_KEYGEN_UNKNOWN_ITEM;
    // Keeps the failure of an earlier operation out of this answer.
    c->ctx.status = ZI_ST_OK;
    return zi_pk_answer_number(value, number, &c->ctx);
}
