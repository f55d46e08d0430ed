#include "core/res_list_default.h"

#include "core/providers.h"
#include "core/z_err.h"

namespace {

// Placeholder entries: type 0, owned by the deprecated provider, answering nothing.
constexpr Z_RES_ITEM kPlaceholder = {0, 0, 0, &ZI_PROVIDER_DEPRECATED, zi_res_get_placeholder, nullptr, nullptr};

}  // namespace

Z_RES_LIST Z_RES_LIST_get_default() {
    // Entries are in a fixed order, which decides ties between items of one key.
    static const Z_RES_ITEM* const kList[] = {
        zi_err_text_item(),
        &kPlaceholder,
        &kPlaceholder,
        &kPlaceholder,
        &kPlaceholder,
        nullptr,
    };
    return kList;
}
