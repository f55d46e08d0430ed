// The SignedData content module and the signer part module as resource items of type 2700.

#include "signed_data.h"
#include "signer_info.h"

#include "dispatch/providers.h"

#include "z_err.h"

#include <cstring>

namespace {

// Offers two CMS modules in the list that zi_cms_signed_items returns, one for SignedData content
// and one for a signer part. The content item answers requests through its own switch, while the
// signer item carries its method table and leaves requests to the plain reader. The content OID is
// looked up again on each valid request, so no copy of it is kept here.
ZI_CMS_OID signedDataOid() {
    const ZI_CMS_CONTENT_TYPE* row = nullptr;
    return zi_cms_content_type_to_oid(ZI_CMS_SIGNED_DATA, &row) == 0 ? row->oid : ZI_CMS_OID{0, nullptr};
}

// Get-data of the SignedData item: its table, the match of an OID and the module's OID.
[[nodiscard]] int signedItemData(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (item == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_CMS_OID own = signedDataOid();
    switch (request) {
    case ZI_RES_REQ_DATA: *static_cast<const Z_CMS_METHOD**>(out) = zi_cms_signed_method(); return 0;
    case ZI_RES_REQ_MATCH_BYTES: {
        // Here out is an input, the OID asked about, and the return code alone is the answer.
        const auto* asked = static_cast<const ZI_CMS_OID*>(out);
        // Comparing lengths first keeps memcmp inside both OIDs; the null test refuses a match
        // when the lookup failed and own is {0, nullptr}.
        const bool same = asked->length == own.length && own.bytes != nullptr &&
                          std::memcmp(asked->bytes, own.bytes, own.length) == 0;
        return same ? 0 : Z_ERR_NOT_SUPPORTED;
    }
    case ZI_RES_REQ_HELD_BYTES: *static_cast<ZI_CMS_OID*>(out) = own; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

const Z_RES_ITEM kSigned = {ZI_RES_CMS,
                            ZI_CMS_CONTENT_MODULE,
                            ZI_CMS_CLASS_CONTENT | ZI_CMS_SIGNED_DATA,
                            &ZI_PROVIDER_DEFAULT,
                            signedItemData,
                            nullptr,
                            nullptr};
const Z_RES_ITEM kSigner = {
    ZI_RES_CMS, ZI_CMS_PART_MODULE,    ZI_CMS_PART_SIGNER, &ZI_PROVIDER_DEFAULT, zi_res_get_plain,
    nullptr,    zi_cms_signer_method()};
// The null pointer marks the end, since no count is returned with the list.
const Z_RES_ITEM* const kItems[] = {&kSigned, &kSigner, nullptr};

}  // namespace

Z_RES_LIST zi_cms_signed_items() { return kItems; }
