// The DSA and DH items in the order the provider lists them: DSA signatures and their pairs,
// DSA key generation, DH key generation and key agreement, then the parameter generators.

#include "dl_op.h"
#include "dl_paramgen_op.h"

namespace {

const Z_RES_ITEM* const* buildList() {
    static const Z_RES_ITEM* pointers[ZI_PROV_DL_ITEM_COUNT + 1] = {};
    std::size_t at = 0;
    for (int i = 0; zi_prov_dsa_signature_item(i) != nullptr; ++i) pointers[at++] = zi_prov_dsa_signature_item(i);
    pointers[at++] = zi_prov_dsa_keygen_item();
    for (int i = 0; zi_prov_dh_item(i) != nullptr; ++i) pointers[at++] = zi_prov_dh_item(i);
    for (int i = 0; zi_prov_dsa_paramgen_item(i) != nullptr; ++i) pointers[at++] = zi_prov_dsa_paramgen_item(i);
    pointers[at++] = zi_prov_dh_paramgen_item();
    return pointers;
}

}  // namespace

const Z_RES_ITEM* const* zi_prov_dl_items() {
    static const Z_RES_ITEM* const* const list = buildList();
    return list;
}
