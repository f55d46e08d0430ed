// The DER form of a revocation list and the field items it maps onto, through the list's
// template programs: encoding writes the signed tbsCertList as it was signed (item 24) when
// there is one, so a decoded list goes back out byte for byte.

#include "crl_internal.h"

#include "cert/extensions/cert_ext.h"
#include "cert/codec/cert_tmpl.h"
#include "crl_programs.h"
#include "z_err.h"

#include <vector>

namespace {

constexpr std::uint8_t kVersion2 = 1;
// Tags of the items written here: the universal tag numbers of their values.
constexpr std::int32_t kIntegerTag = 2;
constexpr std::int32_t kSequenceTag = 16;

bool isTimeTag(std::int32_t tag) { return tag == ZI_CRL_TAG_UTC_TIME || tag == ZI_CRL_TAG_GENERALIZED_TIME; }

// The version field: a v1 list carries none, so only the single byte 1 is a version here.
[[nodiscard]] int checkVersion(const Z_ITEM* version) {
    if (version == nullptr) return 0;
    if (version->length != 1) return Z_ERR_NOT_SUPPORTED;
    if (version->data[0] == 0) return Z_ERR_BAD_DATA;
    if (version->data[0] > kVersion2) return Z_ERR_NOT_SUPPORTED;
    return 0;
}

// The signature item refers to the decoded bytes, right after the BIT STRING's unused-bits
// octet. A signature is whole octets, but a list whose BIT STRING declares unused bits is still
// read (path validation reads it to refuse it: it never verifies); the count is kept for
// writing the list back. More than 7 unused bits, or unused bits of no bits, is no BIT STRING.
[[nodiscard]] int keepUnusedBits(Z_CRL* crl, const Z_ITEM* signature) {
    constexpr std::uint8_t kMostUnusedBits = 7;
    if (signature == nullptr || signature->data == nullptr) return Z_ERR_BAD_DATA;
    const std::uint8_t unused = signature->data[-1];
    if (unused == 0) return 0;
    if (unused > kMostUnusedBits || signature->length == 0) return Z_ERR_BAD_DATA;
    return zi_node_tree_add(&crl->fields, ZI_CRL_SIGNATURE_NODES, ZI_CRL_SIGNATURE_UNUSED_BITS, 0, nullptr, unused, 0);
}

// Every time the fields hold (this and next update, the entries' dates) carries a time tag:
// the encoder writes each under its item's tag.
[[nodiscard]] int checkTimeTags(Z_CRL* crl) {
    for (std::int32_t i = 0; i < crl->fields.count; ++i) {
        const Z_ITEM* item = crl->fields.items[i];
        if (item->parentId != ZI_CRL_FIELDS) continue;
        const bool update = item->id == Z_CRL_INFO_THIS_UPDATE || item->id == Z_CRL_INFO_NEXT_UPDATE;
        const bool entryDate =
            item->id >= Z_CRL_INFO_FIRST_ENTRY && (item->id - Z_CRL_INFO_FIRST_ENTRY) % 3 == zi_crl_date_id(0) - zi_crl_serial_id(0);
        if ((update || entryDate) && !isTimeTag(item->tag)) return Z_ERR_BAD_DATA;
    }
    return 0;
}

// The extension list's DER into item `id`.
[[nodiscard]] int encodeExtensionList(Z_CRL* crl, Z_NODE_TREE* list, std::int32_t id) {
    std::uint32_t length = 0;
    int rc = zi_ext_list_encode(list, 0, nullptr, &length);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> der(length);
    rc = zi_ext_list_encode(list, length, der.data(), &length);
    if (rc != 0) return rc;
    return zi_crl_put(crl, id, kSequenceTag, der.data(), length);
}

bool anyGeneralizedTime(Z_CRL* crl) {
    for (std::int32_t i = 0; i < crl->fields.count; ++i) {
        const Z_ITEM* item = crl->fields.items[i];
        if (item->parentId == ZI_CRL_FIELDS && item->tag == ZI_CRL_TAG_GENERALIZED_TIME) return true;
    }
    return false;
}

}  // namespace

bool zi_crl_has_extensions(Z_NODE_TREE* list) {
    // A packed tree holds its marker item beside the extensions: the list's count decides.
    std::int32_t count = 0;
    return list != nullptr && zi_ext_list_count(list, &count) == 0 && count > 0;
}

int zi_crl_decode_op(Z_CRL* crl, std::int32_t keep, std::uint32_t length, const std::uint8_t* data,
                     std::uint32_t* consumed) {
    if (crl == nullptr || data == nullptr || consumed == nullptr) return Z_ERR_NULL_ARG;
    zi_node_tree_free(&crl->fields);
    zi_node_tree_free(&crl->extensions);
    int rc = zi_node_tree_init(&crl->fields, crl->mem);
    if (rc == 0) rc = zi_node_tree_init(&crl->extensions, crl->mem);
    if (rc != 0) return rc;
    std::uint32_t used = 0;
    rc = zi_crl_tmpl_decode(&crl->fields, data, length, &used);
    // Checked while the items still refer to the caller's bytes.
    if (rc == 0) rc = keepUnusedBits(crl, zi_crl_field(crl, Z_CRL_INFO_SIGNATURE));
    const Z_ITEM* version = zi_crl_field(crl, Z_CRL_INFO_VERSION_FIELD);
    if (rc == 0) rc = checkVersion(version);
    if (rc != 0) return rc;
    if (keep == 0 && zi_node_tree_compact(&crl->fields, 0) != 0) return Z_ERR_ALLOC_FAILURE;
    crl->version = version != nullptr ? ZI_CRL_VERSION_2 : ZI_CRL_VERSION_1;
    *consumed = used;
    const Z_ITEM* extensions = zi_crl_field(crl, Z_CRL_INFO_EXTENSIONS);
    if (extensions == nullptr) return 0;
    std::uint32_t extensionsUsed = 0;
    return zi_ext_list_decode(&crl->extensions, extensions->data, static_cast<std::uint32_t>(extensions->length),
                              &extensionsUsed);
}

int zi_crl_encode_op(Z_CRL* crl, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (crl == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (zi_crl_field(crl, Z_CRL_INFO_TO_BE_SIGNED) == nullptr) {
        const int rc = checkTimeTags(crl);
        if (rc != 0) return rc;
    }
    return zi_crl_tmpl_encode(&crl->fields, buffer, length, size);
}

int zi_crl_build_tbs(Z_CRL* crl) {
    if (crl->version == ZI_CRL_VERSION_1) {
        // A v1 list has no place for a missing nextUpdate, extensions or GeneralizedTime.
        if (zi_crl_field(crl, Z_CRL_INFO_NEXT_UPDATE) == nullptr || zi_crl_field(crl, Z_CRL_INFO_EXTENSIONS) != nullptr ||
            zi_crl_has_extensions(&crl->extensions) || anyGeneralizedTime(crl)) {
            return Z_ERR_NOT_SUPPORTED;
        }
        static_cast<void>(zi_node_tree_remove(&crl->fields, ZI_CRL_FIELDS, Z_CRL_INFO_VERSION_FIELD));
    } else if (crl->version == ZI_CRL_VERSION_2 || crl->version == ZI_CRL_VERSION_BUILT) {
        if (zi_crl_put(crl, Z_CRL_INFO_VERSION_FIELD, kIntegerTag, &kVersion2, 1) != 0) return Z_ERR_FAILED;
    } else {
        return Z_ERR_NOT_SUPPORTED;
    }
    int rc = 0;
    if (zi_crl_has_extensions(&crl->extensions)) rc = encodeExtensionList(crl, &crl->extensions, Z_CRL_INFO_EXTENSIONS);
    if (rc != 0) return rc;
    rc = checkTimeTags(crl);
    if (rc != 0) return rc;
    std::uint8_t* tbs = nullptr;
    std::uint32_t tbsLength = 0;
    rc = zi_cert_run_encode_alloc(zi_crl_program_tbs(), &crl->fields, crl->mem, &tbs, &tbsLength);
    if (rc != 0) return Z_ERR_FAILED;
    rc = zi_crl_put(crl, Z_CRL_INFO_TO_BE_SIGNED, kSequenceTag, tbs, tbsLength) == 0 ? 0 : Z_ERR_FAILED;
    zi_mem_free(crl->mem, tbs);
    return rc;
}
