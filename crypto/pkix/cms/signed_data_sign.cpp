// SignedData digests, signing and verification: the content digest for each digest algorithm,
// the signers signing it, each signer's certificate path validated, and each signer's signature
// verified with the certificate at the head of its validated path.

#include "signed_data.h"

#include "asn1/der_cursor.h"
#include "cms_ctx.h"
#include "pkix/verify/verify.h"
#include "signer_info.h"

#include "z_cert.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Digests the content of a SignedData, signs with its signers and checks their paths and
// signatures. Signing and signature checks first fill the shared entries in sd->digests, then look
// up the entry that belongs to a signer. Path validation leaves a context in the signer, and a
// later signature check takes its key from the head of that context's chain, so validating the
// path first decides which certificate is used. Return codes say whether the work could be done;
// the verdict on a path or signature is reported separately, and callers need both.
constexpr std::size_t kEndOfContentsLength = 2;
// Stands in for the bytes of empty content: a digest is taken over a pointer and no bytes.
constexpr std::uint8_t kNoBytes[1] = {0};

// The content to digest: the held content, else the given source's; PKCS #7-style content
// that the decoder kept as a whole element is digested without its identifier and length.
// Empty content is content: its digest is the digest of no bytes (RFC 5652, 5.4). `bytes` stays
// null only when there is no content at all.
[[nodiscard]] int contentToDigest(Z_CMS_SIGNED* sd, void* source, Bytes& holder, const std::uint8_t** bytes,
                                  std::size_t* length) {
    *bytes = nullptr;
    *length = 0;
    // The order sets the priority: held content wins even when empty, detached bytes count if
    // there are some, and the source comes last. Empty detached bytes therefore fall through to
    // the source, and without one *bytes stays null.
    if (sd->hasContent) {
        *bytes = sd->content.empty() ? kNoBytes : sd->content.data();
        *length = sd->content.size();
    } else if (sd->hasDetached && !sd->detached.empty()) {
        *bytes = sd->detached.data();
        *length = sd->detached.size();
    } else if (source != nullptr) {
        std::int32_t kind = 0;
        int rc = Z_CMS_get_info(source, ZI_CMS_DATA_INFO_KIND, &kind);
        if (rc != 0) return rc;
        if (kind == static_cast<std::int32_t>(ZI_CMS_DATA)) {
            Z_CMS_BYTES data{};
            rc = Z_CMS_get_info(source, ZI_CMS_DATA_INFO_CONTENT, &data);
            if (rc != 0) return rc;
            // A null pointer leaves holder empty, which below becomes kNoBytes with length 0, that
            // is, empty content and not missing content.
            if (data.bytes != nullptr) holder.assign(data.bytes, data.bytes + data.length);
        } else {
            const auto* table = zi_cms_table(source);
            auto encode = reinterpret_cast<ZI_CMS_CONTENT_ENCODE_FN>(table != nullptr ? table->encode : nullptr);
            if (encode == nullptr) return Z_ERR_NOT_SUPPORTED;
            std::int32_t size = 0;
            // The first call has no buffer and asks for the size; the second writes into holder,
            // which is then cut to the size that call reported.
            rc = encode(source, ZI_CMS_ENCODE_RAW, 0, nullptr, &size);
            if (rc != 0) return rc;
            holder.resize(static_cast<std::size_t>(size));
            rc = encode(source, ZI_CMS_ENCODE_RAW, size, holder.data(), &size);
            if (rc != 0) return rc;
            holder.resize(static_cast<std::size_t>(size));
        }
        *bytes = holder.empty() ? kNoBytes : holder.data();
        *length = holder.size();
    }
    const bool plainType = sd->contentType == static_cast<std::int32_t>(ZI_CMS_DATA) ||
                           sd->contentType == static_cast<std::int32_t>(ZI_CMS_TST_INFO);
    // Data and TSTInfo content is digested as it stands, as is content without the converted state
    // bit.
    if (*bytes == nullptr || !(sd->state & ZI_SIGNED_CONVERTED) || plainType) return 0;
    // Content kept as a whole element: its contents octets, without the identifier and length
    // (and without the end-of-contents of an indefinite length).
    ZiDerHeader header;
    // BER rules are needed because DER does not allow the indefinite length handled below.
    if (!zi_der_ok(zi_der_read_header(*bytes, static_cast<std::uint32_t>(*length), ZiDerRules::Ber, &header))) {
        return Z_ERR_BAD_DATA;
    }
    // For 30 03 02 01 05 the header is 2 bytes and drop is 0, leaving 02 01 05. For 30 80 02 01 05
    // 00 00 the header is 2 and drop is 2, so 7 - 4 leaves the same 3 bytes.
    const std::size_t drop = header.indefinite ? kEndOfContentsLength : 0;
    // Both lengths are unsigned, so without this test the subtraction below could wrap round to a
    // huge length.
    if (header.headerLength + drop > *length) return Z_ERR_BAD_DATA;
    *bytes += header.headerLength;
    *length -= header.headerLength + drop;
    return 0;
}

// Fills the digest entries, either all of them or, when a signer is given, those of its algorithm.
// Existing values are overwritten when there is content. Without content an entry must already
// hold a digest, otherwise the result is Z_ERR_NOT_FOUND.
[[nodiscard]] int computeDigests(Z_CMS_SIGNED* sd, void* signer, void* source) {
    // Must live until the loop ends, because bytes may point into it.
    Bytes holder;
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    int rc = contentToDigest(sd, source, holder, &bytes, &length);
    if (rc != 0) return rc;
    // Zero means no filter, so every entry is handled.
    std::int32_t only = 0;
    if (signer != nullptr) {
        rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_DIGEST_ALG, &only);
        if (rc != 0) return rc;
        only = zi_cms_digest_of(only);
    }
    Z_CR_CTX* crypto = nullptr;
    for (Zi_CMS_DIGEST_ENTRY& entry : sd->digests) {
        if (only != 0 && entry.algorithm != only) continue;
        if (bytes == nullptr) {
            if (entry.digestLength == 0) return Z_ERR_NOT_FOUND;
            continue;
        }
        // Fetched at the first entry that needs hashing, so digests supplied beforehand work
        // without a crypto context.
        if (crypto == nullptr) {
            rc = zi_cms_ctx_get_info(sd->ctx, ZI_CMS_CTX_CRYPTO, &crypto);
            if (rc != 0) return rc;
            if (crypto == nullptr) return Z_ERR_NULL_ARG;
        }
        ZEL::UniquePtr<Z_CR> digest;
        // Goes in as the room in entry.digest and comes back as the digest's length, so it is
        // reset for each entry.
        std::uint32_t size = ZI_CMS_MAX_DIGEST;
        rc = Z_CR_new_mem(crypto, sd->mem, Z_CR_KIND_DIGEST, entry.algorithm, 0, digest.out());
        if (rc == 0) rc = Z_CR_digest_init(digest.get());
        if (rc == 0) rc = Z_CR_digest(digest.get(), bytes, static_cast<std::uint32_t>(length), entry.digest, &size);
        if (rc != 0) return rc;
        entry.digestLength = static_cast<std::int32_t>(size);
    }
    return 0;
}

const ZI_CMS_CONTENT_TYPE* contentTypeRow(Z_CMS_SIGNED* sd) {
    const ZI_CMS_CONTENT_TYPE* row = nullptr;
    // An unset content type (0) is treated as Data.
    const std::uint32_t bit = sd->contentType == 0 ? ZI_CMS_DATA : static_cast<std::uint32_t>(sd->contentType);
    return zi_cms_content_type_to_oid(bit, &row) == 0 ? row : nullptr;
}

[[nodiscard]] int signOne(Z_CMS_SIGNED* sd, void* signer, const ZI_SIGNED_DIGEST_REC* record) {
    std::int32_t algorithm = 0;
    int rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_DIGEST_ALG, &algorithm);
    if (rc != 0) return rc;
    // A signer with another digest algorithm is passed over with success, which lets
    // zi_cms_signed_sign_with offer one digest to all signers.
    if (algorithm != zi_cms_digest_of(record->algorithm)) return 0;
    // The switch away from key identifiers has to come before signing, as it changes how the
    // signer is identified in what it writes.
    if (sd->state & ZI_SIGNED_ISSUER_SERIAL) {
        std::int32_t off = 0;
        rc = zi_cms_signer_part_set_info(signer, ZI_SIGNER_USE_KEY_ID, 0, &off);
        if (rc != 0) return rc;
    }
    // The content type the signer signs is the one written: the held OID, else the type's row.
    ZI_SIGNER_BYTES type{};
    if (!sd->contentTypeOid.empty()) {
        type = {static_cast<std::int32_t>(sd->contentTypeOid.size()), sd->contentTypeOid.data()};
    } else {
        const ZI_CMS_CONTENT_TYPE* row = contentTypeRow(sd);
        if (row == nullptr) return Z_ERR_NOT_FOUND;
        type = {static_cast<std::int32_t>(row->oid.length), row->oid.bytes};
    }
    rc = zi_cms_signer_part_set_info(signer, ZI_SIGNER_CONTENT_TYPE, 1, &type);
    const ZI_SIGNER_DIGEST_REC digest{record->length, record->bytes};
    if (rc == 0) rc = zi_cms_signer_ctrl(signer, ZI_SIGNER_SIGN, 0, const_cast<ZI_SIGNER_DIGEST_REC*>(&digest));
    // From here on the signature exists; what remains is adding the signer's certificate to the
    // message, if that is wanted.
    if (rc != 0 || sd->includeSignerCerts == 0) return rc;
    std::int32_t position = -1;
    rc = zi_cms_signed_find_signer_cert(sd, signer, &position);
    // Success means the certificate is already in the message, so it is not added twice.
    // Z_ERR_NOT_FOUND is the one code that leads on to adding it.
    if (rc != Z_ERR_NOT_FOUND) return rc;
    Z_CERT* certificate = nullptr;
    rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_CERT, &certificate);
    // A signer that holds no certificate object is no error: rc is 0 here and the message goes
    // without it.
    if (rc != 0 || certificate == nullptr) return rc;
    return zi_cms_signed_add_cert_object(sd, certificate);
}

[[nodiscard]] int validateOne(Z_CMS_SIGNED* sd, void* signer, Z_CERT_STORE* store, Z_VERIFY_PARAMS* params,
                              bool* valid) {
    *valid = false;
    void* held = nullptr;
    int rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_VERIFY_CTX, &held);
    if (rc != 0) return rc;
    // The context is built once and kept in the signer. On a later call the store and params
    // passed in have no effect for this signer; the held context is simply run again.
    if (held == nullptr) {
        rc = zi_cms_signed_prepare_validation(sd, signer, store, params);
        if (rc == 0) rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_VERIFY_CTX, &held);
        if (rc != 0) return rc;
    }
    auto* ctx = static_cast<Z_VERIFY_CTX*>(held);
    std::int32_t ran = 0;
    rc = zi_verify_ctx_run(ctx, &ran);
    if (rc != 0) return rc;
    // Starts as a nonzero value, so the path counts as valid only if the status call reports 0.
    std::int32_t reason = -1;
    rc = zi_verify_ctx_get_status(ctx, &reason);
    if (rc != 0) return rc;
    *valid = reason == 0;
    return 0;
}

// The certificate that verifies a signer: the head of its validated path when there is one
// (never some other certificate that happens to match), else its own or the matching entry.
[[nodiscard]] int signerCertificate(Z_CMS_SIGNED* sd, void* signer, Z_PKEY** key) {
    void* held = nullptr;
    int rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_VERIFY_CTX, &held);
    if (rc != 0) return rc;
    // A held context settles the choice: an error or a missing head is returned, with no fall back
    // to another certificate. The context's verdict is not consulted here, so a good signature
    // says nothing about the path.
    if (held != nullptr) {
        Z_CHAIN_ENTRY* entry = nullptr;
        rc = zi_verify_ctx_get_chain_cert(static_cast<Z_VERIFY_CTX*>(held), 0, &entry);
        Z_CERT* head = nullptr;
        if (rc == 0) rc = zi_chain_entry_get_cert_object(entry, sd->mem, Z_CHAIN_CERT_ITSELF, &head);
        if (rc != 0) return rc;
        if (head == nullptr) return Z_ERR_NULL_ARG;
        return Z_CERT_get_public_key(head, sd->mem, 1, key);
    }
    Z_CERT* certificate = nullptr;
    rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_CERT, &certificate);
    if (rc != 0) return rc;
    if (certificate == nullptr) {
        std::int32_t position = -1;
        rc = zi_cms_signed_find_signer_cert(sd, signer, &position);
        if (rc != 0) return rc;
        rc = zi_cms_signed_cert_object(sd, sd->certificates[static_cast<std::size_t>(position)], &certificate);
        if (rc != 0) return rc;
    }
    return Z_CERT_get_public_key(certificate, sd->mem, 1, key);
}

[[nodiscard]] int verifyOne(Z_CMS_SIGNED* sd, void* signer, bool* verified) {
    *verified = false;
    // Owned by this function. After this point errors are carried in rc instead of returned, so
    // that the free below is reached.
    Z_PKEY* key = nullptr;
    int rc = signerCertificate(sd, signer, &key);
    if (rc != 0) return rc;
    Zi_CMS_DIGEST_ENTRY* digest = nullptr;
    rc = zi_cms_signed_find_digest(sd, signer, &digest);
    ZI_SIGNER_VERIFY_REC record{};
    if (rc == 0) {
        record.key = key;
        record.contentTypeLength = static_cast<std::int32_t>(sd->contentTypeOid.size());
        record.contentType = sd->contentTypeOid.data();
        if (sd->contentTypeOid.empty()) {
            const ZI_CMS_CONTENT_TYPE* row = contentTypeRow(sd);
            if (row != nullptr)
                record = {key, static_cast<std::int32_t>(row->oid.length), row->oid.bytes, 0, nullptr, 0};
        }
        // Set after the branch above, whose whole-record assignment resets the digest fields.
        record.digestLength = digest->digestLength;
        record.digest = digest->digest;
        // Preset to failure, so a signer that leaves the field alone is not taken as verified.
        record.result = Z_ERR_FAILED;
        rc = zi_cms_signer_ctrl(signer, ZI_SIGNER_VERIFY, 0, &record);
    }
    static_cast<void>(Z_PKEY_free(key));
    if (rc == 0) *verified = record.result == 0;
    return rc;
}

}  // namespace

// Signs with a digest the caller supplies, without reading any content. It stops at the first
// error, and signers handled before that stay signed.
int zi_cms_signed_sign_with(Z_CMS_SIGNED* sd, const ZI_SIGNED_DIGEST_REC* record) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    for (void* signer : sd->signers) {
        const int rc = signOne(sd, signer, record);
        if (rc != 0) return rc;
    }
    return 0;
}

int zi_cms_signed_sign(Z_CMS_SIGNED* sd, void* signer) {
    // No source is passed, so the content must be held or detached in sd, or the digests already
    // set.
    int rc = computeDigests(sd, signer, nullptr);
    if (rc != 0) return rc;
    for (void* each : sd->signers) {
        if (signer != nullptr && each != signer) continue;
        Zi_CMS_DIGEST_ENTRY* digest = nullptr;
        rc = zi_cms_signed_find_digest(sd, each, &digest);
        if (rc != 0) return rc;
        const ZI_SIGNED_DIGEST_REC record{digest->algorithm, digest->digestLength, digest->digest};
        rc = signOne(sd, each, &record);
        if (rc != 0) return rc;
    }
    return 0;
}

int zi_cms_signed_verify_path(Z_CMS_SIGNED* sd, ZI_CMS_VERIFY_PATH* record) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    // Cleared before anything can fail, so an error return leaves 0 behind.
    if (record->result != nullptr) *record->result = 0;
    if (record->params == nullptr) return Z_ERR_NULL_ARG;
    auto* store = static_cast<Z_CERT_STORE*>(record->trusted);
    auto* params = static_cast<Z_VERIFY_PARAMS*>(record->params);
    bool all = true;
    bool any = false;
    for (void* signer : sd->signers) {
        if (record->signer != nullptr && signer != record->signer) continue;
        any = true;
        bool valid = false;
        const int rc = validateOne(sd, signer, store, params, &valid);
        if (rc != 0) return rc;
        // One bad path settles the result. Signers after it are not validated in this call and may
        // still have no context.
        if (!valid) {
            all = false;
            break;
        }
    }
    // If no signer was looked at, the result is 0 though the call succeeds; zi_cms_signed_verify
    // returns Z_ERR_FAILED in that case.
    if (record->result != nullptr) *record->result = any && all ? 1 : 0;
    return 0;
}

int zi_cms_signed_verify(Z_CMS_SIGNED* sd, ZI_CMS_VERIFY_SIGNATURE* record) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    if (record->result != nullptr) *record->result = 0;
    int rc = computeDigests(sd, record->signer, record->data);
    if (rc != 0) return rc;
    std::int32_t looked = 0, failed = 0;
    for (void* signer : sd->signers) {
        if (record->signer != nullptr && signer != record->signer) continue;
        ++looked;
        bool verified = false;
        rc = verifyOne(sd, signer, &verified);
        if (rc != 0) return rc;
        // A bad signature does not end the loop, while an error does. With three signers and one
        // bad signature, looked is 3 and failed is 1, so the result is 0 and the return code is 0.
        if (!verified) ++failed;
    }
    if (looked == 0) return Z_ERR_FAILED;
    if (record->result != nullptr) *record->result = failed == 0 ? 1 : 0;
    return 0;
}
