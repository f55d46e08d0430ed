// Binding a crypto object to an implementation: the lookup with the object's and the key's
// filter pairs, the start-up request of marked items, attaching and unbinding.

#include "objects/cr_internal.h"
#include "base/status.h"
#include "keys/key_internal.h"

namespace {

// Bits 32 to 35 of a resource item's 64-bit flags; zi_cr_startup sends its request when one or
// more of the four is set.
constexpr std::uint64_t kModeMarks = 0xFull << 32;

constexpr std::int32_t kPkeyFilter = 2042;
constexpr std::int32_t kPkeyFilterArgument = 2043;
constexpr std::int32_t kSkeyFilter = 20021;
constexpr std::int32_t kSkeyFilterArgument = 20022;

}  // namespace

// Finds the implementation item for the object's algorithm, filtered by its registered pairs and,
// when keyPair is given, by the key's pair as well. The key's pair sits in the object's array only
// during the call, and pairCount does not include it.
int zi_cr_lookup(Z_CR* object, std::uint32_t mask, const Z_RES_FILTER_PAIR* keyPair, const Z_RES_ITEM** out) {
    std::int32_t count = object->pairCount;
    if (keyPair != nullptr) {
        // The spare entry after the registered pairs holds the key's pair for this lookup.
        if (object->pairCapacity <= count) {
            // Adding an empty pair is used to make the array grow, and taking the count back
            // leaves the new slot spare. With 2 pairs in a capacity of 2, the count goes to 3 and
            // back to 2; the key's pair then lands in pairs[2] and the lookup is given 3 pairs.
            int rc = zi_cr_add_pair(object, nullptr, nullptr);
            if (rc != 0) return rc;
            --object->pairCount;
        }
        object->pairs[count++] = *keyPair;
    }
    int rc = Z_CR_CTX_get_resource(object->ctx, object->mem, ZI_RES_CR_IMPL, object->algorithm, mask, nullptr, count,
                                   object->pairs, out);
    // Cleared on success and failure alike, so the array keeps no pointers to a key that may not
    // outlive the object.
    if (keyPair != nullptr) object->pairs[object->pairCount] = {nullptr, nullptr};
    return rc;
}

// A null key, a key without a filter or an unreadable argument is not an error: has stays false
// and out is left untouched.
void zi_cr_pkey_pair(Z_PKEY* key, Z_RES_FILTER_PAIR* out, bool* has) {
    *has = false;
    const Z_RES_FILTER* filter = nullptr;
    if (key == nullptr || Z_PKEY_get_info(key, kPkeyFilter, &filter) != 0 || filter == nullptr) return;
    const void* argument = nullptr;
    if (Z_PKEY_get_info(key, kPkeyFilterArgument, &argument) != 0) return;
    *out = {filter, argument};
    *has = true;
}

void zi_cr_skey_pair(Z_SKEY* key, Z_RES_FILTER_PAIR* out, bool* has) {
    *has = false;
    const Z_RES_FILTER* filter = nullptr;
    if (key == nullptr || Z_SKEY_get_info(key, kSkeyFilter, &filter) != 0 || filter == nullptr) return;
    const void* argument = nullptr;
    if (Z_SKEY_get_info(key, kSkeyFilterArgument, &argument) != 0) return;
    *out = {filter, argument};
    *has = true;
}

// An item that is not a crypto implementation, or that carries no mark, needs no start-up and
// gives 0. A marked item must have getData, since the request is delivered through it.
int zi_cr_startup(Z_CR* object, const Z_RES_ITEM* item) {
    if (item->type != ZI_RES_CR_IMPL || (item->flags & kModeMarks) == 0) return 0;
    if (item->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
    ZI_CR_STARTUP_REQUEST request{1, object->ctx, 1, nullptr};
    return item->getData(item, ZI_CR_REQ_STARTUP, &request);
}

int zi_cr_bind(Z_CR* object, const Z_RES_ITEM* item, std::int32_t routine, bool applySettings) {
    const ZI_CR_IMPL* record = nullptr;
    int rc = Z_RES_ITEM_get_data(item, &record);
    if (rc != 0) {
        zi_cr_note(object, ZI_CR_REASON_BAD_DATA, routine);
        return rc;
    }
    // The record must be of the same kind as the object's own method table. This is checked before
    // anything is stored, so a mismatch leaves the object's binding fields as they were.
    if (record == nullptr || record->header.version != 1 || record->header.kind != object->method->header.kind) {
        zi_cr_note(object, ZI_CR_REASON_WRONG_KIND, routine);
        return Z_ERR_NOT_FOUND;
    }
    // Set before attach runs, because zi_cr_unbind finds detach through impl. When attach or a
    // setting fails, detach is still called, so it has to cope with a state that attach left half
    // made.
    object->impl = record;
    object->implItem = item;
    if (record->attach != nullptr) rc = record->attach(object, item);
    if (rc == 0 && applySettings) rc = zi_cr_apply_settings(object);
    if (rc != 0) zi_cr_unbind(object);
    return rc;
}

// Detach runs while impl, implItem and implState are still in place. A second call finds impl null
// and skips detach.
void zi_cr_unbind(Z_CR* object) {
    if (object->impl != nullptr && object->impl->detach != nullptr) object->impl->detach(object);
    object->impl = nullptr;
    object->implItem = nullptr;
    object->implState = nullptr;
}

// Replays the settings stored on the object into a newly attached implementation. Settings without
// an entry or an apply function are skipped; the first failure ends the walk, and zi_cr_bind then
// unbinds.
int zi_cr_apply_settings(Z_CR* object) {
    std::int32_t position = 0;
    while (Z_ITEM* item = zi_cr_stored_next(object, ZI_CR_CLASS_SETTING, &position)) {
        const ZI_CR_SETTING_ENTRY* entry = zi_cr_find_setting(object, item->id);
        if (entry == nullptr || entry->apply == nullptr) continue;
        int rc = entry->apply(object, entry, item);
        if (rc != 0) return rc;
    }
    return 0;
}

// Asks the bound item or, when nothing is bound, one looked up with the object's flags minus the
// bits in clear. An item found this way serves this request only and is not bound.
int zi_cr_item_query(Z_CR* object, std::uint32_t clear, std::int32_t request, void* out) {
    const Z_RES_ITEM* item = object->implItem;
    if (item == nullptr) {
        int rc = zi_cr_lookup(object, static_cast<std::uint32_t>(object->flags) & ~clear, nullptr, &item);
        if (rc != 0) {
            zi_cr_note(object, ZI_CR_REASON_NOT_FOUND, ZI_CR_ROUTINE_ITEM_QUERY);
            return rc;
        }
    }
    if (item->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
    return item->getData(item, request, out);
}
