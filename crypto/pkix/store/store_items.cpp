// The store's resource items: the store table (type 2600, subtype 1), the provider tables
// (subtype 2, item flags 2 memory list, 4 hashed directory, 16 certificate source), and the
// certificate-source iterator of the certificate module (type 900, subtype 30).

#include "store_items.h"
#include "store_internal.h"

#include "cert/cert_internal.h"
#include "cert/cert_sources.h"
#include "dispatch/providers.h"
#include "dispatch/res_item.h"

namespace {

const Z_RES_ITEM kStore = {ZI_RES_CERT_STORE, ZI_CERT_STORE_M_STORE,    0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain,
                           nullptr,           zi_cert_store_method()};
const Z_RES_ITEM kMemory = {ZI_RES_CERT_STORE,       ZI_CERT_STORE_M_PROVIDER, ZI_STORE_ITEM_MEMORY,
                            &ZI_PROVIDER_DEFAULT,    zi_res_get_plain,         nullptr,
                            zi_store_memory_provider_method()};
const Z_RES_ITEM kHashedDir = {ZI_RES_CERT_STORE,    ZI_CERT_STORE_M_PROVIDER, ZI_STORE_ITEM_HASHED_DIR,
                               &ZI_PROVIDER_DEFAULT, zi_res_get_plain,         nullptr,
                               zi_store_hashed_dir_provider_method()};
const Z_RES_ITEM kSource = {ZI_RES_CERT_STORE,       ZI_CERT_STORE_M_PROVIDER, ZI_STORE_ITEM_SOURCE,
                            &ZI_PROVIDER_DEFAULT,    zi_res_get_plain,         nullptr,
                            zi_store_source_provider_method()};
const Z_RES_ITEM kCertSource = {ZI_RES_CERT, ZI_CERT_M_SOURCE, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                                zi_store_cert_source_method()};
const Z_RES_ITEM* const kItems[] = {&kStore, &kMemory, &kHashedDir, &kSource, &kCertSource, nullptr};

}  // namespace

Z_RES_LIST zi_store_items() { return kItems; }
