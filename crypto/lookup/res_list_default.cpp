#include "z_lib_ctx.h"

#include "dispatch/default_items.h"
#include "dispatch/providers.h"

#include <array>
#include <cstddef>
#include <type_traits>

namespace {

// Placeholder entries: type 0, owned by the deprecated provider, answering nothing.
constexpr Z_RES_ITEM kPlaceholder = {0, 0, 0, &ZI_PROVIDER_DEPRECATED, zi_res_get_placeholder, nullptr, nullptr};

// The default provider's items, in list order.
const auto& defaultProviderItems() {
    static const std::array kList = {
        zi_cr_ctx_module_item(),
        zi_cr_kind_item(1),
        zi_cr_kind_item(2),
        zi_cr_kind_item(3),
        zi_cr_kind_item(4),
        zi_cr_kind_item(5),
        zi_cr_kind_item(6),
        zi_cr_kind_item(7),
        zi_cr_kind_item(8),
        zi_cr_kind_item(9),
        zi_cr_kind_item(10),
        zi_cr_kind_item(11),
        zi_alg_pair_item(),
        zi_skey_module_item(),
        zi_pkey_ctx_module_item(),
        zi_pkey_search_module_item(),
        zi_err_text_item(),
        zi_bio_digest_item(),
        zi_time_ctx_module_item(),
        zi_time_module_item(),
    };
    return kList;
}

constexpr std::size_t kDefaultCount = std::tuple_size_v<std::remove_cvref_t<decltype(defaultProviderItems())>>;
constexpr std::size_t kPlaceholders = 4;

}  // namespace

Z_RES_LIST Z_RES_LIST_get_default() {
    // The default provider's items, the software provider's, then the placeholders. Entries
    // are in a fixed order, which decides ties between items of one key.
    static const auto kList = [] {
        std::array<const Z_RES_ITEM*, kDefaultCount + ZI_PROV_ITEM_COUNT + kPlaceholders + 1> list{};
        std::size_t n = 0;
        for (const Z_RES_ITEM* item : defaultProviderItems()) list[n++] = item;
        Z_RES_LIST software = zi_prov_items();
        for (std::size_t i = 0; i < ZI_PROV_ITEM_COUNT; ++i) list[n++] = software[i];
        for (std::size_t i = 0; i < kPlaceholders; ++i) list[n++] = &kPlaceholder;
        list[n] = nullptr;
        return list;
    }();
    return kList.data();
}
