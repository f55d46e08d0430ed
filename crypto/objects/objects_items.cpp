/*
 * Gathers the resource items defined by the layer's separate modules into one null-terminated
 * array, built on the first call and shared by later callers.
 */
#include "objects/objects_items.h"

#include "dispatch/cr_records.h"
#include "objects/bio_template.h"

#include <array>
#include <cstddef>

Z_RES_LIST zi_objects_items() {
    static const auto kList = [] {
        // Room for the context item, the kinds, four single items, the filters and the closing
        // null.
        std::array<const Z_RES_ITEM*, 1 + ZI_CR_KIND_COUNT + 4 + ZI_BIO_FILTER_ITEMS + 1> list{};
        std::size_t n = 0;
        list[n++] = zi_cr_ctx_module_item();
        for (std::int32_t kind = 1; kind <= ZI_CR_KIND_COUNT; ++kind) list[n++] = zi_cr_kind_item(kind);
        list[n++] = zi_alg_pair_item();
        list[n++] = zi_bio_digest_item();
        for (std::int32_t i = 0; i < ZI_BIO_FILTER_ITEMS; ++i) list[n++] = zi_bio_filter_item(i);
        list[n++] = zi_time_ctx_module_item();
        list[n++] = zi_time_module_item();
        list[n] = nullptr;
        return list;
    }();
    return kList.data();
}
