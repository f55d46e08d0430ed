/*
 * Collects the key layer's resource items into one null-ended list, built on the first call and
 * kept until the process ends.
 */
#include "keys/keys_items.h"

#include "keys/ec_curve_table.h"
#include "keys/ec_keys.h"
#include "keys/key_pem.h"
#include "keys/key_print.h"
#include "keys/pem_internal.h"
#include "keys/pkey_dsa_dh_codec.h"
#include "keys/pkey_pkcs8.h"
#include "keys/pkey_rsa_codec.h"
#include "keys/pkey_std.h"

#include <vector>

namespace {

// Appends every item a codec hands out, in its order.
void appendAll(std::vector<const Z_RES_ITEM*>& list, const Z_RES_ITEM* (*item)(int)) {
    // The getter must return null at the first index past its last item; nothing else stops this
    // loop.
    for (int i = 0; item(i) != nullptr; ++i) list.push_back(item(i));
}

std::vector<const Z_RES_ITEM*> buildList() {
    std::vector<const Z_RES_ITEM*> list = {zi_skey_module_item(), zi_pkey_ctx_module_item(),
                                           zi_pkey_search_module_item(), zi_pkey_std_module_item()};
    appendAll(list, zi_pkey_rsa_codec_item);
    appendAll(list, zi_pkey_dsa_dh_codec_item);
    appendAll(list, zi_pkey_pkcs8_item);
    appendAll(list, zi_pkey_ec_item);
    for (const Z_RES_ITEM* const* curve = zi_ec_curve_items(); *curve != nullptr; ++curve) list.push_back(*curve);
    list.push_back(zi_pkey_print_item());
    appendAll(list, zi_pkey_pem_item);
    list.push_back(zi_pem_module_item());
    list.push_back(zi_passphrase_module_item());
    // Readers stop at this null, so anything added to the list has to go before it.
    list.push_back(nullptr);
    return list;
}

}  // namespace

Z_RES_LIST zi_keys_items() {
    // The vector is never changed after it is built, so the pointer handed out stays valid.
    static const std::vector<const Z_RES_ITEM*> kList = buildList();
    return kList.data();
}
