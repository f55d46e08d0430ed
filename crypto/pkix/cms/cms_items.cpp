// The CMS modules as resource items of type 2700: the context (subtype 2) and the content types
// with a module here (subtype 3) and the recipient parts (subtype 4), in the order lookups meet them.

#include "cms_items.h"

#include "cms_ctx.h"
#include "cms_data.h"
#include "cms_enveloped.h"
#include "cms_kekri.h"
#include "cms_ktri.h"
#include "dispatch/providers.h"

#include "z_err.h"

#include <cstring>

namespace {

// What the data pointer of a content-type item refers to: a method table paired with the type's
// OID, so that zi_cms_content_item_data can serve both from one pointer.
struct ZI_CMS_CONTENT_ITEM {
    const Z_CMS_METHOD* table;
    ZI_CMS_OID oid;
};

// Turns a content-type bit into its row, or null when the lookup gives a non-zero code. The module
// records below read the OID through the result while they are initialised, so each bit used there
// needs a row.
const ZI_CMS_CONTENT_TYPE* rowOf(std::uint32_t bit) {
    const ZI_CMS_CONTENT_TYPE* row = nullptr;
    return zi_cms_content_type_to_oid(bit, &row) == 0 ? row : nullptr;
}

const ZI_CMS_CONTENT_ITEM kDataModule = {zi_cms_data_method(), rowOf(ZI_CMS_DATA)->oid};
const ZI_CMS_CONTENT_ITEM kTstInfoModule = {zi_cms_tst_info_method(), rowOf(ZI_CMS_TST_INFO)->oid};
const ZI_CMS_CONTENT_ITEM kEnvelopedModule = {zi_cms_enveloped_method(), rowOf(ZI_CMS_ENVELOPED_DATA)->oid};

const Z_RES_ITEM kContext = {ZI_RES_CMS, ZI_CMS_CONTEXT_MODULE, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                             zi_cms_ctx_method()};
// The subtype id joins the content class to the type's own bit. The data is a module record here,
// so get-data is zi_cms_content_item_data, while the context and part items give out a bare method
// table through zi_res_get_plain.
const Z_RES_ITEM kData = {ZI_RES_CMS, ZI_CMS_CONTENT_MODULE, ZI_CMS_CLASS_CONTENT | ZI_CMS_DATA,
                          &ZI_PROVIDER_DEFAULT, zi_cms_content_item_data, nullptr, &kDataModule};
const Z_RES_ITEM kTstInfo = {ZI_RES_CMS, ZI_CMS_CONTENT_MODULE, ZI_CMS_CLASS_CONTENT | ZI_CMS_TST_INFO,
                             &ZI_PROVIDER_DEFAULT, zi_cms_content_item_data, nullptr, &kTstInfoModule};
const Z_RES_ITEM kEnveloped = {ZI_RES_CMS, ZI_CMS_CONTENT_MODULE, ZI_CMS_CLASS_CONTENT | ZI_CMS_ENVELOPED_DATA,
                              &ZI_PROVIDER_DEFAULT, zi_cms_content_item_data, nullptr, &kEnvelopedModule};
const Z_RES_ITEM kKeyTransport = {ZI_RES_CMS, ZI_CMS_PART_MODULE, ZI_CMS_PART_KEY_TRANSPORT, &ZI_PROVIDER_DEFAULT,
                                  zi_res_get_plain, nullptr, zi_cms_ktri_method()};
const Z_RES_ITEM kKeyEncryptionKey = {ZI_RES_CMS, ZI_CMS_PART_MODULE, ZI_CMS_PART_KEK, &ZI_PROVIDER_DEFAULT,
                                      zi_res_get_plain, nullptr, zi_cms_kekri_method()};
// A new item must stand before the null entry, or a walk of the list ends without reaching it.
const Z_RES_ITEM* const kItems[] = {&kContext,      &kData, &kTstInfo, &kEnveloped, &kKeyTransport, &kKeyEncryptionKey,
                                    nullptr};

}  // namespace

Z_RES_LIST zi_cms_items() { return kItems; }

int zi_cms_content_item_data(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (item == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const auto* module = static_cast<const ZI_CMS_CONTENT_ITEM*>(item->data);
    switch (request) {
    case ZI_RES_REQ_DATA:
        *static_cast<const Z_CMS_METHOD**>(out) = module->table;
        return 0;
    case ZI_RES_REQ_MATCH_BYTES: {
        const auto* asked = static_cast<const ZI_CMS_OID*>(out);
        // Lengths are compared first, so memcmp does not read past the shorter OID. Two empty OIDs
        // are equal without a call to memcmp, whose pointers must be valid even for length 0.
        const bool same = asked->length == module->oid.length &&
                          (asked->length == 0 || std::memcmp(asked->bytes, module->oid.bytes, asked->length) == 0);
        return same ? 0 : Z_ERR_NOT_SUPPORTED;
    }
    case ZI_RES_REQ_HELD_BYTES:
        *static_cast<ZI_CMS_OID*>(out) = module->oid;
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}
