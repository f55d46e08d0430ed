/*
 * Gathers the lookup layer's items into one static, null-ended list.
 */
#include "lookup/lookup_items.h"

Z_RES_LIST zi_lookup_items() {
    static const Z_RES_ITEM* const kList[] = {zi_err_text_item(), nullptr};
    return kList;
}
