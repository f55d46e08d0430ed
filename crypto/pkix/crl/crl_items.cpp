// The revocation-list module as a resource item: type 3000, subtype 1, its method table.

#include "crl_items.h"

#include "crl_internal.h"
#include "dispatch/providers.h"

namespace {

const Z_RES_ITEM kModule = {ZI_RES_CRL, ZI_RES_CRL_MODULE, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                            zi_crl_method()};
const Z_RES_ITEM* const kItems[] = {&kModule, nullptr};

}  // namespace

Z_RES_LIST zi_crl_items() { return kItems; }
