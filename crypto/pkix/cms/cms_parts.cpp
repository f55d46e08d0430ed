// The parts of a content object (signers and recipients): fetching one, counting, finding the
// one of a certificate, making one from DER, and the two guarded SignedData operations.

#include "cert/cert_dispatch.h"
#include "cms.h"

#include "z_err.h"

namespace {

constexpr std::int32_t kFindByCertificate = 1;

// Operations 117 and 118 run only on a SignedData object.
[[nodiscard]] int signedDataControl(void* content, std::int32_t operation, void* record) {
    // The order of the tests decides the error: no table is a null argument, a table of another
    // version a bad format, and a content object of another kind not supported. The operation
    // reaches the control slot after all three pass.
    const Z_CMS_METHOD* table = zi_cms_table(content);
    if (table == nullptr) return Z_ERR_NULL_ARG;
    if (table->header.version != ZI_CMS_TABLE_CONTENT) return Z_ERR_BAD_FORMAT;
    if (static_cast<std::uint32_t>(table->header.kind) != ZI_CMS_SIGNED_DATA) return Z_ERR_NOT_SUPPORTED;
    return zi_cms_item_ctrl(content, operation, 0, record);
}

}  // namespace

int zi_cms_get_item(void* content, std::int32_t index, void** part) {
    if (content == nullptr || part == nullptr) return Z_ERR_NULL_ARG;
    // The record carries the index in and the part out. The caller's pointer is written on success
    // alone, so it keeps its old value after an error.
    ZI_CMS_ENTRY_AT at{index, nullptr};
    const int rc = zi_cms_obj_get_info(content, ZI_CMS_INFO_SIGNER, &at);
    if (rc == 0) *part = at.result;
    return rc;
}

int zi_cms_get_item_count(void* content, std::int32_t* count) { return zi_cms_read_item_count(content, count); }

// The certificate is not checked here; a null one goes into the record for the content object to
// judge.
int zi_cms_find_item(void* content, void* certificate, void** part) {
    if (content == nullptr || part == nullptr) return Z_ERR_NULL_ARG;
    ZI_CMS_FIND_PART record{kFindByCertificate, certificate, nullptr};
    const int rc = zi_cms_obj_ctrl(content, ZI_CMS_CTRL_FIND_PART, &record);
    if (rc == 0) *part = record.result;
    return rc;
}

int zi_cms_part_new(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t flags, std::uint32_t kind, std::int32_t length,
                    const std::uint8_t* der, std::int32_t* consumed, void** out) {
    if (ctx == nullptr || out == nullptr || der == nullptr) return Z_ERR_NULL_ARG;
    void* part = nullptr;
    int rc = zi_cms_part_create(ctx, mem, kind, &part);
    // Translated for the creation step only; a Z_ERR_NOT_FOUND from the decoder below reaches the
    // caller unchanged.
    if (rc == Z_ERR_NOT_FOUND) return Z_ERR_NOT_SUPPORTED;  // no module makes parts of this kind
    if (rc != 0) return rc;
    // Guards against a creation that reports success without delivering an object.
    if (part == nullptr) return Z_ERR_FAILED;
    const Z_CMS_METHOD* table = zi_cms_table(part);
    const auto decode = table != nullptr ? reinterpret_cast<ZI_CMS_PART_DECODE_FN>(table->decode) : nullptr;
    rc = decode != nullptr ? decode(part, flags, length, der, consumed) : Z_ERR_NOT_SUPPORTED;
    // The new part still belongs to this function until decoding succeeds, so it is released here
    // and the caller's out stays untouched. This also covers a part whose table has no decoder.
    if (rc != 0) {
        static_cast<void>(zi_cms_part_free(part));
        return rc;
    }
    *out = part;
    return 0;
}

// The record's pointers are tested before the object's type, so an incomplete record gives
// Z_ERR_NULL_ARG even on content that is not SignedData.
int zi_cms_verify_signer_path(void* content, ZI_CMS_VERIFY_PATH* record) {
    if (content == nullptr || record == nullptr || record->params == nullptr || record->signer == nullptr ||
        record->result == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    return signedDataControl(content, ZI_CMS_CTRL_VERIFY_PATH, record);
}

// Same path as the signer path check with another operation, but this record needs no validation
// parameters.
int zi_cms_verify_signer_signature(void* content, ZI_CMS_VERIFY_SIGNATURE* record) {
    if (content == nullptr || record == nullptr || record->signer == nullptr || record->result == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    return signedDataControl(content, ZI_CMS_CTRL_VERIFY_SIGNATURE, record);
}
