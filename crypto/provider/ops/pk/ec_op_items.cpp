// The EC items in the order the provider lists them: ECDSA with its digest pairs, ECDH and
// ECDH with the cofactor, EC key and parameter generation, then ECAES and the five ECIES algorithms.

#include "ec_op.h"

namespace {

const Z_RES_ITEM* const* buildList() {
    static const Z_RES_ITEM* pointers[ZI_PROV_EC_ITEM_COUNT + 1] = {};
    std::size_t at = 0;
    for (int i = 0; zi_prov_ecdsa_item(i) != nullptr; ++i) pointers[at++] = zi_prov_ecdsa_item(i);
    for (int i = 0; zi_prov_ecdh_item(i) != nullptr; ++i) pointers[at++] = zi_prov_ecdh_item(i);
    pointers[at++] = zi_prov_ec_keygen_item();
    pointers[at++] = zi_prov_ec_paramgen_item();
    for (int i = 0; zi_prov_ecaes_item(i) != nullptr; ++i) pointers[at++] = zi_prov_ecaes_item(i);
    for (int i = 0; zi_prov_ecies_item(i) != nullptr; ++i) pointers[at++] = zi_prov_ecies_item(i);
    return pointers;
}

}  // namespace

const Z_RES_ITEM* const* zi_prov_ec_items() {
    static const Z_RES_ITEM* const* const list = buildList();
    return list;
}
