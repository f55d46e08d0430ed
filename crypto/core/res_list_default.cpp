#include "core/res_list_default.h"

#include "core/cr_internal.h"
#include "core/providers.h"
#include "core/z_err.h"
#include "core/z_pkey.h"

namespace {

// Placeholder entries: type 0, owned by the deprecated provider, answering nothing.
constexpr Z_RES_ITEM kPlaceholder = {0, 0, 0, &ZI_PROVIDER_DEPRECATED, zi_res_get_placeholder, nullptr, nullptr};

}  // namespace

Z_RES_LIST Z_RES_LIST_get_default() {
    // Entries are in a fixed order, which decides ties between items of one key.
    static const Z_RES_ITEM* const kList[] = {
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
        &kPlaceholder,
        &kPlaceholder,
        &kPlaceholder,
        &kPlaceholder,
        nullptr,
    };
    return kList;
}
