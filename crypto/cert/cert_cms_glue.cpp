/*
 * Reaches CMS objects through numbered slots of their method tables. Each call fetches the slot,
 * answers with an error code when it is empty, and otherwise passes on the result of the
 * operation. Creating a part chains three such steps: search for the module, read its table, call
 * its constructor.
 */
#include "cert_cms_glue.h"

#include "base/object_model.h"
#include "dispatch/res_item.h"
#include "dispatch/res_query.h"
#include "z_err.h"

namespace {

constexpr int kGetInfo = 3;
constexpr int kGetInfoV1 = 9;
constexpr int kContextFind = 6;
constexpr int kPartConstructor = 1;
constexpr std::int32_t kVersionOne = 1;
constexpr int kFoundRoom = 7;

using GetInfoFn = int (*)(void* object, std::int32_t id, void* out);
using FindFn = int (*)(void* context, const Z_RES_CRITERIA* query, Z_MEM* mem, Z_RES_CANDIDATES** out);
using ConstructorFn = int (*)(void* context, const Z_RES_ITEM* item, Z_MEM* mem, void** out);

// The cast is unchecked, so the caller must name the function type that really sits in slot n. An
// object without a table gives null, the same answer callers test for an empty slot.
template <typename Fn>
Fn slotOf(const void* object, int n) {
    const void* table = zi_obj_method(object);
    return table != nullptr ? reinterpret_cast<Fn>(zi_method_slot(table, n)) : nullptr;
}

}  // namespace

int zi_cms_read_item_count(void* object, std::int32_t* count) {
    if (object == nullptr || count == nullptr) return Z_ERR_NULL_ARG;
    const auto getInfo = slotOf<GetInfoFn>(object, kGetInfo);
    return getInfo != nullptr ? getInfo(object, ZI_CMS_INFO_ITEM_COUNT, count) : Z_ERR_NOT_SUPPORTED;
}

int zi_cms_get_entry(void* object, std::int32_t index, void** out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const auto* header = static_cast<const Z_METHOD_HEADER*>(zi_obj_method(object));
    if (header == nullptr) return Z_ERR_NOT_SUPPORTED;
    GetInfoFn getInfo = nullptr;
    if (header->version == kVersionOne) {
        getInfo = slotOf<GetInfoFn>(object, kGetInfoV1);
        if (getInfo == nullptr) return Z_ERR_NOT_AVAILABLE;
    } else {
        getInfo = slotOf<GetInfoFn>(object, kGetInfo);
        if (getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    }
    // One record carries the index in and the result out, because get-info takes a single pointer.
    // The caller's out is written only on success.
    ZI_CMS_ENTRY_AT at{index, nullptr};
    const int rc = getInfo(object, ZI_CMS_INFO_ENTRY, &at);
    if (rc == 0) *out = at.result;
    return rc;
}

int zi_cms_part_create(void* context, Z_MEM* mem, std::uint32_t kind, void** out) {
    if (context == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // Memory is settled first, since both the search and the constructor take it. A context that
    // answers with success but a null memory is refused.
    if (mem == nullptr) {
        const auto getInfo = slotOf<GetInfoFn>(context, kGetInfo);
        if (getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
        int rc = getInfo(context, ZI_CMS_CTX_INFO_MEMORY, &mem);
        if (rc != 0) return rc;
        if (mem == nullptr) return Z_ERR_NULL_ARG;
    }
    const auto find = slotOf<FindFn>(context, kContextFind);
    if (find == nullptr) return Z_ERR_NOT_SUPPORTED;
    Z_RES_CRITERIA query{ZI_RES_CMS, ZI_CMS_PART_MODULE, kind, nullptr, 0, nullptr};
    const Z_RES_ITEM* item = nullptr;
    {
        // The candidate list goes out of scope before the constructor runs. Only the item pointer
        // leaves the block, so the item has to outlive the list that named it.
        ZiCandidates<kFoundRoom> found(mem);
        int rc = find(context, &query, mem, found.slot());
        if (rc != 0) return rc;
        if (found->count < 1) return Z_ERR_NOT_FOUND;
        // The first candidate wins; further matches are ignored.
        item = found->items[0];
    }
    const void* table = nullptr;
    int rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    const auto construct =
        table != nullptr ? reinterpret_cast<ConstructorFn>(zi_method_slot(table, kPartConstructor)) : nullptr;
    if (construct == nullptr) return Z_ERR_NOT_SUPPORTED;
    return construct(context, item, mem, out);
}

void zi_cms_list_item_free(void* item) {
    if (item == nullptr) return;
    zi_mem_free(static_cast<ZI_CMS_LIST_ITEM*>(item)->mem, item);
}
