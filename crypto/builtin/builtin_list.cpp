#include "z_err.h"
#include "z_lib_ctx.h"

#include "cert/cert_items.h"
#include "console/console_items.h"
#include "pkix/certprint/cert_print.h"
#include "pkix/conform/cert_conform.h"
#include "pkix/cms/cms_items.h"
#include "pkix/cms/stream/cms_stream.h"
#include "pkix/cms/signed_data.h"
#include "pkix/crl/crl_items.h"
#include "pkix/crldp/crl_dp.h"
#include "pkix/ocsp/ocsp_items.h"
#include "pkix/pkcs12/p12_items.h"
#include "pkix/store/store_items.h"
#include "pkix/verify/policy_module.h"
#include "pkix/verify/verify.h"
#include "dispatch/providers.h"
#include "dispatch/res_item.h"
#include "keys/keys_items.h"
#include "lookup/lib_ctx_internal.h"
#include "lookup/lookup_items.h"
#include "objects/objects_items.h"
#include "provider/key_codec.h"
#include "provider/soft_items.h"

#include <cstddef>
#include <vector>

namespace {

// Placeholder entries: type 0, owned by the deprecated provider, answering nothing.
constexpr Z_RES_ITEM kPlaceholder = {0, 0, 0, &ZI_PROVIDER_DEPRECATED, zi_res_get_placeholder, nullptr, nullptr};
constexpr std::size_t kPlaceholders = 4;

void append(std::vector<const Z_RES_ITEM*>& list, Z_RES_LIST items) {
    for (; *items != nullptr; ++items) list.push_back(*items);
}

}  // namespace

Z_RES_LIST Z_RES_LIST_get_default() {
    // The default provider's items, one list per layer that has any (crypto objects, keys,
    // certificates, revocation lists, the conformance checks, the distribution-point values, the certificate printers, the
    // library context's own), then the software provider's, then the placeholders.
    // Entries are in a fixed order, which decides ties between items of one key.
    static const std::vector<const Z_RES_ITEM*> kList = [] {
        std::vector<const Z_RES_ITEM*> list;
        append(list, zi_objects_items());
        append(list, zi_keys_items());
        append(list, zi_prov_key_codec_items());
        append(list, zi_cert_items());
        append(list, zi_crl_items());
        append(list, zi_conform_items());
        append(list, zi_crl_dp_items());
        append(list, zi_store_items());
        append(list, zi_cert_print_items());
        append(list, zi_ocsp_items());
        append(list, zi_verify_items());
        append(list, zi_verify_policy_items());
        append(list, zi_cms_items());
        append(list, zi_cms_signed_items());
        append(list, zi_cms_stream_items());
        append(list, zi_pkcs12_items());
        append(list, zi_lookup_items());
        append(list, zi_console_items());
        append(list, zi_prov_items());
        list.insert(list.end(), kPlaceholders, &kPlaceholder);
        list.push_back(nullptr);
        return list;
    }();
    return kList.data();
}

int Z_LIB_CTX_new(Z_RES_LIST list, std::int32_t, Z_LIB_CTX** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    return zi_lib_ctx_new(list != nullptr ? list : Z_RES_LIST_get_default(), out);
}
