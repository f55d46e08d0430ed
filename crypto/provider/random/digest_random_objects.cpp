// RANDOM_MD5, the counter-and-offset digest generator over MD5, and RANDOM_HASH_DF, Hash_df
// over what was seeded (SHA-1 unless setting 44001 names another digest). Both hand out only
// what their seeds determine: they draw no entropy of their own, so the entropy settings
// (49007, 49008, 49021) are refused.

#include "base/status.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "provider/random/random_objects.h"
#include "z_cr.h"

namespace {

// The generator layer comes first and the lock layer lies over it; nullptr ends the list.
constexpr ZI_RAND_METHOD_FN kDigestStack[] = {zi_rand_digest_method, zi_rand_lock_method, nullptr};
constexpr ZI_RAND_METHOD_FN kHashDfStack[] = {zi_rand_hashdf_method, zi_rand_lock_method, nullptr};

// The stack, then the item's digest installed with argument 32769.
[[nodiscard]] int attachOver(Z_CR* object, const Z_RES_ITEM* item, const ZI_RAND_METHOD_FN* stack) {
    const ZI_RANDOM_DIGEST_CONFIG* config = nullptr;
    // The digest comes from the item's extra data, so an item that cannot supply it is refused
    // before any state exists and nothing has to be undone.
    if (item == nullptr || item->getData == nullptr || item->getData(item, ZI_RES_REQ_EXTRA, &config) != 0 ||
        config == nullptr) {
        return Z_ERR_NOT_SUPPORTED;
    }
    ZI_RANDOM_STATE* s = nullptr;
    int rc = zi_random_state_new(object, &s);
    if (rc != 0) return rc;
    rc = zi_cr_random_stack_init(object, s, stack);
    // The digest is installed into a layer of the stack, so the stack has to be there first.
    if (rc == 0) rc = zi_rand_set_digest_alg(object, s, config->digest, 0, ZI_RAND_SUB_DIGEST);
    // Once the state is allocated, a failure of either step has to release it here, since attach
    // then reports failure.
    if (rc != 0) zi_random_state_free(object, s);
    return rc;
}

[[nodiscard]] int digestAttach(Z_CR* object, const Z_RES_ITEM* item) { return attachOver(object, item, kDigestStack); }
[[nodiscard]] int hashDfAttach(Z_CR* object, const Z_RES_ITEM* item) { return attachOver(object, item, kHashDfStack); }

// Reading and writing both ask here, so a refused id cannot be queried either; without this test
// it would reach the common handlers.
bool refusedSetting(std::int32_t id) {
    return id == ZI_RANDOM_SEED_LENGTH || id == ZI_RANDOM_AUTO_ENTROPY || id == ZI_RANDOM_CALLBACK;
}

[[nodiscard]] int seededGetInfo(Z_CR* object, std::int32_t id, void* out) {
    if (refusedSetting(id)) return Z_ERR_NOT_SUPPORTED;
    return zi_cr_random_common_get(object, id, out);
}

[[nodiscard]] int seededSetInfo(Z_CR* object, std::int32_t id, void* value) {
    if (refusedSetting(id)) return Z_ERR_NOT_SUPPORTED;
    return zi_cr_random_common_set(object, id, value);
}

// Only the Hash_df object replaces its digest this way. For RANDOM_MD5 the same id goes through
// seededSetInfo to the common handler. The null test comes first because the value is read as an
// integer here.
[[nodiscard]] int hashDfSetInfo(Z_CR* object, std::int32_t id, void* value) {
    if (id != ZI_RANDOM_DIGEST) return seededSetInfo(object, id, value);
    if (value == nullptr) return Z_ERR_NULL_ARG;
    return zi_rand_set_digest_alg(object, zi_random_state_of(object), *static_cast<const std::int32_t*>(value), 0,
                                  ZI_RAND_SUB_DIGEST);
}

}  // namespace

const ZI_CR_RANDOM_IMPL zi_md5_random_object = {
    {{1, Z_CR_KIND_RANDOM}, digestAttach, zi_cr_random_detach, nullptr, seededGetInfo, seededSetInfo},
    zi_cr_random_seed,
    zi_cr_random_generate,
};

// Differs from the MD5 record in its attach function, which picks the stack, and in its setter,
// which accepts a digest.
const ZI_CR_RANDOM_IMPL zi_hashdf_random_object = {
    {{1, Z_CR_KIND_RANDOM}, hashDfAttach, zi_cr_random_detach, nullptr, seededGetInfo, hashDfSetInfo},
    zi_cr_random_seed,
    zi_cr_random_generate,
};
