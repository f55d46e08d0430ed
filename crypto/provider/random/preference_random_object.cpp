// RANDOM and FAST RANDOM: at attach the object becomes the first generator of its item's list
// that the crypto context can set up. It takes that generator's item and record as its own
// and is from then on that generator; nothing of its own remains to detach.

#include "base/mem.h"
#include "base/status.h"
#include "dispatch/res_query.h"
#include "provider/random/random_objects.h"
#include "z_alg.h"
#include "z_cr.h"

namespace {

constexpr int kListedRoom = 4;

[[nodiscard]] int candidatesOf(Z_CR* object, std::int32_t id, Z_RES_CANDIDATES** list) {
    Z_CR_CTX* ctx = object->ctx;
    if (ctx == nullptr || ctx->method == nullptr || ctx->method->find == nullptr) return Z_ERR_NULL_ARG;
    Z_RES_CRITERIA criteria{ZI_RES_CR_IMPL, id, static_cast<std::uint32_t>(object->flags), nullptr, 0, nullptr};
    return ctx->method->find(ctx, object->mem, &criteria, list);
}

// Binds the object to the item's record and attaches it; a failed attach is undone.
[[nodiscard]] int tryItem(Z_CR* object, const Z_RES_ITEM* item) {
    const ZI_CR_IMPL* record = nullptr;
    if (Z_RES_ITEM_get_data(item, &record) != 0 || record == nullptr || record->header.version != 1 ||
        record->header.kind != Z_CR_KIND_RANDOM || record->attach == nullptr) {
        return Z_ERR_NOT_SUPPORTED;
    }
    object->implItem = item;
    object->impl = record;
    int rc = record->attach(object, item);
    if (rc != 0 && record->detach != nullptr) record->detach(object);
    if (rc != 0) object->implState = nullptr;
    return rc;
}

[[nodiscard]] int preferenceAttach(Z_CR* object, const Z_RES_ITEM* item) {
    const std::int32_t* ids = nullptr;
    if (item == nullptr || item->getData == nullptr || item->getData(item, ZI_RES_REQ_EXTRA, &ids) != 0 ||
        ids == nullptr || ids[0] == 0) {
        return Z_ERR_NOT_SUPPORTED;
    }
    const ZI_CR_IMPL* own = object->impl;
    const Z_RES_ITEM* ownItem = object->implItem;
    int rc = Z_ERR_NOT_SUPPORTED;
    bool found = false;
    for (const std::int32_t* id = ids; *id != 0 && !found; ++id) {
        ZiCandidates<kListedRoom> listed(object->mem);
        int lookup = candidatesOf(object, *id, listed.slot());
        if (lookup == Z_ERR_NOT_FOUND) continue;
        if (lookup != 0) {
            rc = lookup;
            break;
        }
        for (std::int32_t i = 0; i < listed->count && !found; ++i) {
            if (listed->items[i] == item) continue;
            found = tryItem(object, listed->items[i]) == 0;
        }
    }
    if (found) return 0;
    object->impl = own;
    object->implItem = ownItem;
    object->implState = nullptr;
    return rc == Z_ERR_NOT_SUPPORTED || rc == 0 ? Z_ERR_NOT_SUPPORTED : rc;
}

[[nodiscard]] int nothingToDetach(Z_CR* object) {
    object->implState = nullptr;
    return 0;
}

}  // namespace

// The Dual-EC generator (100010) stands last in both lists.
const std::int32_t zi_random_preferences[] = {
    Z_ALG_RANDOM_HMAC_SHA256, Z_ALG_RANDOM_HMAC_SHA224,  Z_ALG_RANDOM_HMAC_SHA1,      Z_ALG_RANDOM_HMAC_SHA512,
    Z_ALG_RANDOM_HMAC_SHA384, Z_ALG_RANDOM_FIPS186,      Z_ALG_RANDOM_FIPS186_MODQ,   Z_ALG_RANDOM_EC,
    0,
};
const std::int32_t zi_fast_random_preferences[] = {
    Z_ALG_RANDOM_FIPS186,     Z_ALG_RANDOM_FIPS186_MODQ, Z_ALG_RANDOM_HMAC_SHA1,    Z_ALG_RANDOM_HMAC_SHA256,
    Z_ALG_RANDOM_HMAC_SHA224, Z_ALG_RANDOM_HMAC_SHA384,  Z_ALG_RANDOM_HMAC_SHA512,  Z_ALG_RANDOM_EC,
    0,
};

const ZI_CR_RANDOM_IMPL zi_random_preference_object = {
    {{1, Z_CR_KIND_RANDOM}, preferenceAttach, nothingToDetach, nullptr, nullptr, nullptr},
    nullptr,
    nullptr,
};
