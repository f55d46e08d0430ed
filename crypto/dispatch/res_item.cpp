/*
 * Answers data requests on resource items. The two public calls check their arguments and forward
 * a fixed request number to the item's own get-data function; the getters below are such
 * functions, chosen per item, and differ in how they read the data field. A refused request leaves
 * the output unwritten, so the status must be checked first.
 */
#include "dispatch/res_item.h"

#include "base/status.h"

#include <cstring>

namespace {

// Output must point to a pointer-sized slot; only the address is stored, so the item's data stays
// shared.
void give(void* out, const void* value) { *static_cast<const void**>(out) = value; }

[[nodiscard]] int request(const Z_RES_ITEM* item, std::int32_t which, void* out) {
    if (item == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (item->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
    return item->getData(item, which, out);
}

}  // namespace

int Z_RES_ITEM_get_data(const Z_RES_ITEM* item, void* out) { return request(item, ZI_RES_REQ_DATA, out); }
int Z_RES_ITEM_get_extra(const Z_RES_ITEM* item, void* out) { return request(item, ZI_RES_REQ_EXTRA, out); }

int zi_res_get_plain(const Z_RES_ITEM* item, std::int32_t which, void* out) {
    if (which != ZI_RES_REQ_DATA) return Z_ERR_NOT_SUPPORTED;
    give(out, item->data);
    return 0;
}

int zi_res_get_extra(const Z_RES_ITEM* item, std::int32_t which, void* out) {
    if (which != ZI_RES_REQ_EXTRA) return Z_ERR_NOT_SUPPORTED;
    give(out, item->data);
    return 0;
}

// Data holds the address of a pointer, which is read on each call, so a later change to it is
// seen.
int zi_res_get_indirect(const Z_RES_ITEM* item, std::int32_t which, void* out) {
    if (which != ZI_RES_REQ_DATA) return Z_ERR_NOT_SUPPORTED;
    give(out, *static_cast<const void* const*>(item->data));
    return 0;
}

int zi_res_get_pair(const Z_RES_ITEM* item, std::int32_t which, void* out) {
    const auto* pair = static_cast<const ZI_RES_PAIR*>(item->data);
    if (which == ZI_RES_REQ_DATA) {
        give(out, pair->first);
        return 0;
    }
    if (which == ZI_RES_REQ_EXTRA) {
        give(out, pair->second);
        return 0;
    }
    return Z_ERR_NOT_SUPPORTED;
}

int zi_res_get_matching(const Z_RES_ITEM* item, std::int32_t which, void* out) {
    const auto* pair = static_cast<const ZI_RES_PAIR*>(item->data);
    const auto* held = static_cast<const ZI_BYTES*>(pair->second);
    switch (which) {
    case ZI_RES_REQ_DATA:
        give(out, pair->first);
        return 0;
    // Here the output argument is an input, the byte string itself. Lengths are compared first: 3
    // bytes asked against 5 held is refused before memcmp runs.
    case ZI_RES_REQ_MATCH_BYTES: {
        const auto* asked = static_cast<const ZI_BYTES*>(out);
        bool same = held != nullptr && asked->length == held->length &&
                    (held->length == 0 || std::memcmp(asked->bytes, held->bytes, held->length) == 0);
        return same ? 0 : Z_ERR_NOT_SUPPORTED;
    }
    case ZI_RES_REQ_HELD_BYTES:
        give(out, held);
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_res_get_placeholder(const Z_RES_ITEM*, std::int32_t, void*) { return Z_ERR_NOT_AVAILABLE; }
