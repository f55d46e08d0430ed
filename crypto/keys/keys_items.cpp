#include "keys/keys_items.h"

Z_RES_LIST zi_keys_items() {
    static const Z_RES_ITEM* const kList[] = {zi_skey_module_item(), zi_pkey_ctx_module_item(),
                                              zi_pkey_search_module_item(), nullptr};
    return kList;
}
