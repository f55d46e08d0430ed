// Signing a revocation list with the issuer's key, verifying it with the issuer's
// certificate, finding a certificate's entry and duplicating the list.

#include "crl_internal.h"

#include "asn1/der_cursor.h"
#include "crl_signature_size.h"
#include "z_cert.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>
#include <vector>

namespace {

// Signs, verifies, searches and copies revocation lists through the items in their field trees.
// Signing depends on its order: issuer, algorithm and parameters are stored first, then the
// TBSCertList is built from them, and only then is it signed and the signature stored with the
// outer algorithm. Verifying reads those items back and takes the key from the issuer's
// certificate. Verifying and searching both compare issuer names byte for byte before anything
// else, so two encodings of the same name count as different.
constexpr std::int32_t kSignFlags = 2;
constexpr std::int32_t kVerifyFlags = 4;
// The signature object's info that gives the size of its signatures.
constexpr std::int32_t kSignatureSizeInfo = 50002;
constexpr std::uint8_t kNullParameters[] = {0x05, 0x00};

bool sameBytes(const std::uint8_t* a, std::uint32_t aLength, const std::uint8_t* b, std::uint32_t bLength) {
    // The length test keeps memcmp away from null pointers, which it may not be given even for
    // zero bytes.
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

// Asks the signature object first and falls back to the key. EC keys use the largest DER form;
// others use the key length in whole octets, so 2048 bits give 256.
[[nodiscard]] int signatureSize(Z_CR* signer, Z_PKEY* key, std::uint32_t* size) {
    std::int32_t fromObject = 0;
    if (Z_CR_get_info(signer, kSignatureSizeInfo, &fromObject) == 0 && fromObject > 0) {
        *size = static_cast<std::uint32_t>(fromObject);
        return 0;
    }
    const std::int32_t bits = Z_PKEY_get_num_bits(key);
    if (bits <= 0) return Z_ERR_FAILED;
    *size = Z_PKEY_get_type(key) == Z_PKEY_EC ? zi_crl_ecdsa_max_der(static_cast<std::uint32_t>(bits))
                                              : (static_cast<std::uint32_t>(bits) + 7) / 8;
    return 0;
}

// Copies the tag along with the bytes. A missing source item is a failure, so optional items must
// be checked by the caller.
[[nodiscard]] int copyItem(Z_CRL* crl, std::int32_t from, std::int32_t to) {
    const Z_ITEM* item = zi_crl_field(crl, from);
    if (item == nullptr) return Z_ERR_FAILED;
    return zi_crl_put(crl, to, item->tag, item->data, static_cast<std::uint32_t>(item->length)) == 0 ? 0
                                                                                                     : Z_ERR_FAILED;
}

// Copies every item but a compacted source's own marker: the copy owns its bytes.
bool copyTree(Z_NODE_TREE* target, const Z_NODE_TREE* source) {
    for (std::int32_t i = 0; i < source->count; ++i) {
        Z_ITEM* item = source->items[i];
        if (item->parentId == ZI_NODE_COMPACT_PARENT && item->id == ZI_NODE_COMPACT_ID) continue;
        // Stops at the first failure with the target partly filled; the caller then frees the
        // whole copy.
        if (zi_node_tree_insert(target, item, ZI_ITEM_COPY) != 0) return false;
    }
    return true;
}

}  // namespace

std::uint32_t zi_crl_ecdsa_max_der(std::uint32_t orderBits) {
    // n - 1 has the order's length; it needs a leading zero octet only when its top bit is set,
    // which is when the order's bit length is a whole number of octets.
    const std::uint32_t integerContent = orderBits / 8 + 1;
    // For a 256-bit order the content is 33 octets, the integer 35, the pair 70 and the signature
    // 72. For 521 bits it is 66, 68 and 136, and the outer header grows to 3 octets, giving 139.
    const std::uint32_t integer = zi_der_header_length(integerContent) + integerContent;
    const std::uint32_t content = 2 * integer;
    return zi_der_header_length(content) + content;
}

int zi_crl_sign_op(Z_CRL* crl, Z_CERT* issuer, Z_PKEY* key, std::int32_t algorithm) {
    if (crl == nullptr || issuer == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    if (crl->crypto == nullptr) return Z_ERR_INVALID_STATE;
    Z_CERT_ITEM subject{};
    int rc = Z_CERT_get_info(issuer, Z_CERT_INFO_SUBJECT, &subject);
    if (rc != 0) return rc;
    Z_DATA name{subject.length, subject.data};
    rc = Z_CRL_set_info(crl, Z_CRL_INFO_ISSUER, &name);
    if (rc == 0) rc = Z_CRL_set_info(crl, Z_CRL_INFO_SIGNATURE_ALG, &algorithm);
    if (rc != 0) return rc;
    switch (Z_PKEY_get_type(key)) {
        case Z_PKEY_RSA:
            // RSA algorithm identifiers carry an explicit NULL as parameters, while DSA and ECDSA
            // ones go without.
            if (zi_crl_put(crl, Z_CRL_INFO_SIGNATURE_PARAMS, 0, kNullParameters, sizeof kNullParameters) != 0) {
                return Z_ERR_FAILED;
            }
            break;
        case Z_PKEY_DSA:
        case Z_PKEY_EC:
            break;
        default:
            return Z_ERR_NOT_SUPPORTED;
    }
    // Must follow the steps above: issuer, algorithm and parameters are part of the bytes being
    // signed.
    rc = zi_crl_build_tbs(crl);
    if (rc != 0) return rc;
    const Z_ITEM* tbs = zi_crl_field(crl, Z_CRL_INFO_TO_BE_SIGNED);
    if (tbs == nullptr) return Z_ERR_FAILED;
    ZEL::UniquePtr<Z_CR> signer;
    rc = Z_CR_new_mem(crl->crypto, crl->mem, Z_CR_KIND_SIGNATURE, algorithm, kSignFlags, signer.out());
    if (rc == 0) rc = Z_CR_sign_init(signer.get(), key);
    std::uint32_t size = 0;
    if (rc == 0) rc = signatureSize(signer.get(), key, &size);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> signature(size == 0 ? 1 : size);
    // size goes in as the buffer's capacity and comes back as the real length, which for ECDSA is
    // often shorter than the maximum.
    rc = Z_CR_sign(signer.get(), tbs->data, static_cast<std::uint32_t>(tbs->length), signature.data(), &size);
    if (rc != 0) return rc;
    rc = zi_crl_put(crl, Z_CRL_INFO_SIGNATURE, 0, signature.data(), size);
    // The outer algorithm has to repeat the one inside the signed part, so it is copied rather
    // than set separately.
    if (rc == 0) rc = copyItem(crl, Z_CRL_INFO_SIGNATURE_ALG, Z_CRL_INFO_OUTER_SIGNATURE_ALG);
    if (rc == 0 && zi_crl_field(crl, Z_CRL_INFO_SIGNATURE_PARAMS) != nullptr) {
        rc = copyItem(crl, Z_CRL_INFO_SIGNATURE_PARAMS, Z_CRL_INFO_OUTER_SIGNATURE_PARAMS);
    }
    return rc;
}

int zi_crl_verify_op(Z_CRL* crl, Z_CERT* issuer, std::int32_t* result) {
    if (result == nullptr) return Z_ERR_NULL_ARG;
    // Nothing counts as verified until the verifier itself said so.
    *result = Z_CRL_SIGNATURE_MISMATCH;
    if (crl == nullptr || issuer == nullptr) return Z_ERR_NULL_ARG;
    if (crl->crypto == nullptr) return Z_ERR_INVALID_STATE;
    Z_CERT_ITEM subject{};
    int rc = Z_CERT_get_info(issuer, Z_CERT_INFO_SUBJECT, &subject);
    if (rc != 0) return rc;
    Z_DATA name{};
    rc = Z_CRL_get_info(crl, Z_CRL_INFO_ISSUER, &name);
    if (rc != 0) return rc;
    // A certificate with another name gives an error, whereas a wrong signature returns 0 with a
    // mismatch in *result.
    if (!sameBytes(subject.data, subject.length, name.data, name.length)) return Z_ERR_BAD_VALUE;
    std::int32_t algorithm = 0;
    Z_DATA signature{};
    Z_DATA tbs{};
    rc = Z_CRL_get_info(crl, Z_CRL_INFO_SIGNATURE_ALG, &algorithm);
    if (rc == 0) rc = Z_CRL_get_info(crl, Z_CRL_INFO_SIGNATURE, &signature);
    // Takes the stored TBSCertList, since the signature covers exactly those bytes.
    if (rc == 0) rc = Z_CRL_get_info(crl, Z_CRL_INFO_TO_BE_SIGNED, &tbs);
    if (rc != 0) return rc;
    ZEL::UniquePtr<Z_PKEY> key;
    rc = Z_CERT_get_public_key(issuer, nullptr, 0, key.out());
    if (rc != 0) return rc;
    ZEL::UniquePtr<Z_CR> verifier;
    rc = Z_CR_new_mem(crl->crypto, crl->mem, Z_CR_KIND_SIGNATURE, algorithm, kVerifyFlags, verifier.out());
    if (rc == 0) rc = Z_CR_verify_init(verifier.get(), key.get());
    // Kept apart from *result so that a verifier call that fails halfway cannot change the
    // caller's answer.
    std::int32_t outcome = Z_CRL_SIGNATURE_MISMATCH;
    if (rc == 0) rc = Z_CR_verify(verifier.get(), tbs.data, tbs.length, signature.data, signature.length, &outcome);
    if (rc != 0) return rc;
    *result = outcome == 0 ? 0 : Z_CRL_SIGNATURE_MISMATCH;
    return 0;
}

int zi_crl_find_op(Z_CRL* crl, Z_CERT* certificate, Zi_CRL_ENTRY* entry) {
    if (crl == nullptr || certificate == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_ITEM issuer{};
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_ISSUER, &issuer);
    if (rc != 0) return rc;
    Z_DATA name{};
    rc = Z_CRL_get_info(crl, Z_CRL_INFO_ISSUER, &name);
    if (rc != 0) return rc;
    // A certificate from another issuer cannot be on this list, so this is "not found" and not a
    // fault in the input.
    if (!sameBytes(issuer.data, issuer.length, name.data, name.length)) return Z_ERR_NOT_FOUND;
    Z_DATA serial{};
    rc = Z_CERT_get_info(certificate, Z_CERT_INFO_SERIAL, &serial);
    if (rc != 0) return rc;
    const std::int32_t count = zi_crl_count(crl);
    // One pass over the items: the serials are the entry ids 3i + 32.
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < crl->fields.count; ++i) {
        const Z_ITEM* item = crl->fields.items[i];
        if (item->parentId != ZI_CRL_FIELDS || item->id < Z_CRL_INFO_FIRST_ENTRY) continue;
        // Skips dates and extensions: id 38 is 6 past the first and belongs to entry 2, while 39
        // leaves a remainder of 1.
        if ((item->id - Z_CRL_INFO_FIRST_ENTRY) % 3 != 0) continue;
        const std::int32_t index = (item->id - Z_CRL_INFO_FIRST_ENTRY) / 3;
        // Ignores entries beyond the count, and keeps the lowest index when a serial occurs twice,
        // whatever order the items are in. With matches at 4 and then 1, found ends as 1.
        if (index >= count || (found >= 0 && index >= found)) continue;
        if (sameBytes(item->data, static_cast<std::uint32_t>(item->length), serial.data, serial.length)) found = index;
    }
    if (found < 0) return Z_ERR_NOT_FOUND;
    return entry != nullptr ? zi_crl_get_entry(crl, found, entry) : 0;
}

// Builds a separate list with one reference of its own and an empty error list. A null mem means
// the source's allocator.
int zi_crl_duplicate_op(Z_CRL* crl, Z_MEM* mem, std::int32_t keep, Z_CRL** out) {
    if (crl == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = crl->mem;
    Z_CRL* copy = nullptr;
    int rc = zi_crl_new(crl->lib, mem, 0, &copy);
    if (rc != 0) return rc;
    // The new list got its table from the resource lookup; the copy must behave like its source,
    // so it takes the source's table.
    copy->method = crl->method;
    bool done = copyTree(&copy->fields, &crl->fields) && copyTree(&copy->extensions, &crl->extensions);
    // With keep at 0 both copied trees are also compacted; otherwise they stay as they were
    // inserted.
    if (done && keep == 0) {
        done = zi_node_tree_compact(&copy->fields, 0) == 0 && zi_node_tree_compact(&copy->extensions, 0) == 0;
    }
    // Any failed insert or compaction ends here, and the half-filled copy is freed before *out is
    // touched.
    if (!done) {
        static_cast<void>(Z_CRL_free(copy));
        return Z_ERR_ALLOC_FAILURE;
    }
    // The copy is the same list: a v1 list signed again stays v1.
    copy->version = crl->version;
    *out = copy;
    return 0;
}
