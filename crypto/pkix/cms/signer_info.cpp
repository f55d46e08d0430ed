// The signer part: its object, information, attributes and the choice of digest.

#include "signer_info.h"

#include "cms_ctx.h"

#include "z_alg.h"
#include "z_cert.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"
#include "z_time.h"

#include <cstring>
#include <new>

namespace {

// Keeps one signer of a message as a reference-counted object that callers reach through a method
// table: created, filled by set-info, read by get-info, and acted on through controls. A
// certificate supplies the identifiers and the version follows from them, while the digest
// algorithm may stay open until it is asked for and is then chosen from the private key.
// Attributes live in a signed and an unsigned list, each refusing types that belong elsewhere.
// Many answers point into the signer's own storage, so they hold only while the signer lives and
// that field is unchanged. Ids not handled here pass on to the well-known attribute functions.
constexpr std::int32_t kOidTag = 6;

// Default digest choice: the first row whose length the key reaches and the context supports.
struct DigestRow {
    // Row order is preference, not strength: SHA-256 comes first, so a 64-byte key still gets
    // SHA-256 when the context supports it, and the later rows serve shorter keys or contexts
    // without it.
    std::int32_t algorithm;
    std::int32_t minimumKeyBytes;
};
constexpr DigestRow kDigestChoice[] = {{Z_ALG_SHA256, 32}, {Z_ALG_SHA512, 64}, {Z_ALG_SHA384, 48},
                                       {Z_ALG_SHA224, 28}, {Z_ALG_SHA1, 20},   {Z_ALG_MD5, 16}};

// Pairs a signature algorithm id with the digest it uses. The digest column doubles as the list of
// digests a signer accepts, so a new row widens both zi_cms_digest_of and zi_cms_is_digest.
struct SignatureDigest {
    std::int32_t signature;
    std::int32_t digest;
};
constexpr SignatureDigest kSignatureDigests[] = {{7, Z_ALG_MD2},      {8, Z_ALG_MD5},      {65, Z_ALG_SHA1},
                                                 {130, Z_ALG_SHA256}, {131, Z_ALG_SHA384}, {132, Z_ALG_SHA512},
                                                 {133, Z_ALG_SHA224}};

Z_CMS_SIGNER* asSigner(void* object) { return static_cast<Z_CMS_SIGNER*>(object); }

// The length is compared first, so memcmp never reads past a type shorter than the nine bytes of
// the managed OIDs.
bool sameType(const Z_ATTR* a, const std::uint8_t* type) {
    return a->typeLength == ZI_SIGNER_ATTR_TYPE_LENGTH && std::memcmp(a->type, type, ZI_SIGNER_ATTR_TYPE_LENGTH) == 0;
}

// Types the adders refuse: countersignature among the signed attributes; contentType,
// messageDigest and signingTime among the unsigned ones.
bool refused(const Z_ATTR* record, bool signedList) {
    if (signedList) return sameType(record, ZI_OID_COUNTERSIGNATURE);
    return sameType(record, ZI_OID_CONTENT_TYPE) || sameType(record, ZI_OID_MESSAGE_DIGEST) || sameType(record, ZI_OID_SIGNING_TIME);
}

// Sets a signed attribute by type. ZI_ATTR_REPLACE keeps a single attribute of that type, so
// setting contentType twice leaves the second value. The const_casts are needed because the
// record's pointers are not const.
[[nodiscard]] int addValue(Z_CMS_SIGNER* s, const std::uint8_t* type, std::int32_t tag, const std::uint8_t* value,
                           std::int32_t length) {
    Z_ATTR record{};
    record.type = const_cast<std::uint8_t*>(type);
    record.typeLength = ZI_SIGNER_ATTR_TYPE_LENGTH;
    record.valueTag = tag;
    record.value = const_cast<std::uint8_t*>(value);
    record.valueLength = length;
    return zi_attr_list_add(s->signedAttrs, -1, 0, ZI_ATTR_REPLACE, &record);
}

[[nodiscard]] int findValue(Z_ATTR_LIST* list, const std::uint8_t* type, Z_ATTR** out) {
    return zi_attr_list_find_oid(list, 0, type, ZI_SIGNER_ATTR_TYPE_LENGTH, out);
}

// Overwrites the caller's whole record, including the index or type that was used for the search.
[[nodiscard]] int copyAttribute(Z_ATTR* from, Z_ATTR* out) {
    *out = *from;
    out->borrowed = 1;  // the answer points into the signer's record
    return 0;
}

// Settles an open digest choice and stores it, so later calls return at the first line. An
// algorithm set explicitly or already chosen is left alone.
[[nodiscard]] int chooseDigest(Z_CMS_SIGNER* s) {
    if (s->digestAlgorithm != ZI_SIGNER_DIGEST_FROM_KEY) return 0;
    Z_CR_CTX* crypto = nullptr;
    int rc = zi_cms_ctx_get_info(s->ctx, ZI_CMS_CTX_CRYPTO, &crypto);
    if (rc != 0) return rc;
    // Bits round up to whole bytes, and -1 stands for no key, which turns the length test off. A
    // 224-bit key gives (224 + 7) / 8 = 28, so the rows needing 32, 64 and 48 bytes are passed
    // over and SHA-224 is the first to fit.
    const std::int32_t keyBytes = s->privateKey != nullptr ? (Z_PKEY_get_num_bits(s->privateKey) + 7) / 8 : -1;
    for (const DigestRow& row : kDigestChoice) {
        if (keyBytes >= 0 && keyBytes < row.minimumKeyBytes) continue;
        std::int32_t found = 0;
        // A digest the context cannot look up is not an error here; the search moves on to the
        // next row, and only running out of rows fails.
        if (Z_CR_CTX_lookup(crypto, Z_CR_KIND_DIGEST, row.algorithm, 0, &found) != 0) continue;
        s->digestAlgorithm = row.algorithm;
        return 0;
    }
    return Z_ERR_NOT_SUPPORTED;
}

// Derives the version from the identifier in use: 3 for a key id, 1 for issuer and serial, 0 when
// neither is complete. Must run after each change to the flag or to these fields. With the flag
// set but no key id, it falls back to issuer and serial.
void recomputeVersion(Z_CMS_SIGNER* s) {
    if ((s->flags & ZI_SIGNER_BY_KEY_ID) && !s->keyId.empty()) s->version = 3;
    else if (!s->issuer.empty() && !s->serial.empty()) s->version = 1;
    else s->version = 0;
}

// Takes the signer's identity from a certificate. Everything that can be refused is checked before
// the signer is touched, so a failure leaves the old certificate and identifiers in place.
[[nodiscard]] int fromCertificate(Z_CMS_SIGNER* s, Z_CERT* certificate, bool share) {
    Z_CERT_ITEM issuer{};
    Z_DATA serial{};
    const bool hasIssuer = Z_CERT_get_info(certificate, Z_CERT_INFO_ISSUER, &issuer) == 0 && issuer.data != nullptr;
    const bool hasSerial = Z_CERT_get_info(certificate, Z_CERT_INFO_SERIAL, &serial) == 0 && serial.data != nullptr;
    std::vector<std::uint8_t> keyId;
    if (zi_cms_cert_key_id(certificate, keyId) != 0) keyId.clear();
    // One complete identifier is enough: issuer with serial, or a key id. An issuer without a
    // serial does not count.
    if (!(hasIssuer && hasSerial) && keyId.empty()) return Z_ERR_FAILED;
    Z_CERT* kept = certificate;
    if (share) {
        if (Z_CERT_reference(certificate) != 0) return Z_ERR_FAILED;
    } else {
        const int rc = zi_cms_cert_copy(certificate, s->mem, &kept);
        if (rc != 0) return rc;
    }
    // The old certificate is released only after the new one is held, so setting the same
    // certificate again cannot drop its last reference in between.
    if (s->certificate != nullptr) static_cast<void>(Z_CERT_free(s->certificate));
    s->certificate = kept;
    // Cleared even when the new certificate lacks them, otherwise the old issuer and serial would
    // stay beside a new key id.
    s->issuer.clear();
    s->serial.clear();
    if (hasIssuer && hasSerial) {
        // The issuer name is kept as its whole SEQUENCE.
        s->issuer = zi_cms_der_sequence(issuer.data, issuer.length);
        s->serial.assign(serial.data, serial.data + serial.length);
    }
    s->keyId = std::move(keyId);
    recomputeVersion(s);
    return 0;
}

// With share, the signer adds a reference to the caller's key; otherwise it holds a duplicate made
// with its own memory context. Either way it owns one reference and gives up the previous key only
// once the new one is secured.
[[nodiscard]] int takeKey(Z_CMS_SIGNER* s, Z_PKEY* given, bool share) {
    Z_PKEY* kept = nullptr;
    const int rc = share ? Z_PKEY_reference(given) : Z_PKEY_dup(given, s->mem, 0, &kept);
    if (rc != 0) return rc;
    if (s->privateKey != nullptr) static_cast<void>(Z_PKEY_free(s->privateKey));
    s->privateKey = share ? given : kept;
    return 0;
}

// Encodes one attribute list into the signer's buffer and answers with a pointer to it. Both lists
// use the same buffer, so a request for the unsigned DER overwrites signed DER handed out before;
// copy the first answer if both are needed.
[[nodiscard]] int attrsDer(Z_CMS_SIGNER* s, bool signedList, ZI_SIGNER_BYTES* out) {
    Z_ATTR_LIST* list = signedList ? s->signedAttrs : s->unsignedAttrs;
    out->length = 0;
    out->bytes = nullptr;
    // An empty list has no encoding to give: the caller gets Z_ERR_NOT_FOUND with length 0 and a
    // null pointer.
    if (zi_attr_list_count(list) == 0) return Z_ERR_NOT_FOUND;
    const bool sort = (s->flags & (signedList ? ZI_SIGNER_SORT_SIGNED : ZI_SIGNER_SORT_UNSIGNED)) != 0;
    std::int32_t length = 0;
    // The first pass, without a buffer, only obtains the length; the second fills the buffer sized
    // from it. Both must get the same sort choice and list argument, or the length may not fit.
    int rc = zi_attr_list_encode(list, s->mem, nullptr, &length, sort, signedList ? 0 : 1);
    if (rc != 0) return rc;
    s->attrsDer.assign(static_cast<std::size_t>(length), 0);
    rc = zi_attr_list_encode(list, s->mem, s->attrsDer.data(), &length, sort, signedList ? 0 : 1);
    if (rc != 0) return rc;
    out->length = length;
    out->bytes = s->attrsDer.data();
    return 0;
}

// An empty field answers length 0 with a null pointer, never the unspecified data() of an empty
// vector.
void answerBytes(const std::vector<std::uint8_t>& field, ZI_SIGNER_BYTES* out) {
    out->length = static_cast<std::int32_t>(field.size());
    out->bytes = field.empty() ? nullptr : field.data();
}

// Answers with a pointer into the attribute record itself, so it ends when that attribute is
// replaced or the list is cleared.
[[nodiscard]] int answerValue(Z_CMS_SIGNER* s, const std::uint8_t* type, ZI_SIGNER_BYTES* out) {
    Z_ATTR* found = nullptr;
    const int rc = findValue(s->signedAttrs, type, &found);
    if (rc != 0) return rc;
    out->length = found->valueLength;
    out->bytes = found->value;
    return 0;
}

// Slots are matched by position and stored under one generic function type, so each must be cast
// back to its true signature before it is called. Reordering entries or changing a signature here
// is not caught by the compiler.
const Z_CMS_METHOD kMethod = {{ZI_CMS_TABLE_PART, static_cast<std::int32_t>(ZI_CMS_PART_SIGNER)},
                              reinterpret_cast<ZI_SLOT>(zi_cms_signer_new),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signer_free),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signer_part_get_info),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signer_part_set_info),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signer_ctrl),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signer_decode_der),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signer_encode_der),
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

}  // namespace

// Maps 130 to SHA-256, for example. An id without a row comes back unchanged, so a digest id
// passes through and an unknown id is left for zi_cms_is_digest to refuse.
std::int32_t zi_cms_digest_of(std::int32_t algorithm) {
    for (const SignatureDigest& row : kSignatureDigests) {
        if (row.signature == algorithm) return row.digest;
    }
    return algorithm;
}

bool zi_cms_is_digest(std::int32_t algorithm) {
    for (const SignatureDigest& row : kSignatureDigests) {
        if (row.digest == algorithm) return true;
    }
    return false;
}

// Signed attributes are added with ZI_ATTR_REPLACE whatever the caller asked, while unsigned ones
// replace only on request, so several of one type can stand side by side. Flags other than share
// and replace are dropped.
int zi_cms_signer_add_attribute(Z_CMS_SIGNER* s, bool signedList, std::uint32_t flags, std::int32_t index,
                                Z_ATTR* record) {
    if (record == nullptr || record->type == nullptr) return Z_ERR_NULL_ARG;
    if (refused(record, signedList)) return Z_ERR_BAD_TYPE;
    const std::uint32_t addFlags = (flags & ZI_ATTR_SHARE) | (signedList ? ZI_ATTR_REPLACE : (flags & ZI_ATTR_REPLACE));
    return zi_attr_list_add(signedList ? s->signedAttrs : s->unsignedAttrs, index, 0, addFlags, record);
}

const Z_CMS_METHOD* zi_cms_signer_method() { return &kMethod; }

// Builds a signer holding one reference. Without a memory context it uses that of the CMS context.
// The answer is written only on success.
int zi_cms_signer_new(void* ctx, const Z_RES_ITEM*, Z_MEM* mem, void** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* cms = static_cast<Z_CMS_CTX*>(ctx);
    if (mem == nullptr) mem = cms->mem;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_CMS_SIGNER), &block);
    if (rc != 0) return rc;
    // The vectors and the atomic need real construction, so zeroed memory alone is not enough;
    // this is also why each release path calls the destructor by hand before freeing the block.
    auto* s = new (block) Z_CMS_SIGNER{};
    s->method = &kMethod;
    s->mem = mem;
    s->references.store(1);
    // These flags, 0x38, are 0x8 + 0x10 + 0x20: identify by key id and sort both attribute lists.
    s->flags = ZI_SIGNER_NEW_FLAGS;
    s->digestAlgorithm = ZI_SIGNER_DIGEST_FROM_KEY;
    rc = zi_attr_list_new(mem, &s->signedAttrs);
    if (rc == 0) rc = zi_attr_list_new(mem, &s->unsignedAttrs);
    // The context reference is taken last, so the failure path below has none to give back.
    if (rc == 0) rc = zi_cms_ctx_ctrl(cms, ZI_CMS_CTX_REFERENCE, 0, nullptr);
    if (rc != 0) {
        zi_attr_list_free(s->signedAttrs);
        zi_attr_list_free(s->unsignedAttrs);
        s->~Z_CMS_SIGNER();
        zi_mem_free(mem, block);
        return rc;
    }
    s->ctx = cms;
    *out = s;
    return 0;
}

// Drops one reference and tears the signer down with the last one. The result is 0 while others
// remain, and otherwise that of releasing the context.
int zi_cms_signer_free(void* object) {
    if (object == nullptr) return 0;
    Z_CMS_SIGNER* s = asSigner(object);
    // fetch_sub returns the count before the decrement, so 1 marks the last holder.
    // Acquire-release ordering makes the other holders' writes visible before teardown.
    if (s->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return 0;
    zi_attr_list_free(s->signedAttrs);
    zi_attr_list_free(s->unsignedAttrs);
    if (s->verifyCtx != nullptr) {
        zi_cms_release_verify_ctx(s->verifyCtx);
    }
    if (s->certificate != nullptr) static_cast<void>(Z_CERT_free(s->certificate));
    if (s->privateKey != nullptr) static_cast<void>(Z_PKEY_free(s->privateKey));
    Z_TIME_free(s->signingTime);
    // Both pointers are read out first because the destructor ends the object that holds them. The
    // context goes last, since the memory context may be its own.
    Z_CMS_CTX* ctx = s->ctx;
    Z_MEM* mem = s->mem;
    s->~Z_CMS_SIGNER();
    zi_mem_free(mem, s);
    return zi_cms_ctx_free(ctx);
}

// The id decides what out points to, and nothing checks that the caller passed the matching type.
int zi_cms_signer_part_get_info(void* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_SIGNER* s = asSigner(object);
    auto* bytes = static_cast<ZI_SIGNER_BYTES*>(out);
    auto* number = static_cast<std::int32_t*>(out);
    switch (id) {
    case ZI_SIGNER_KEY_ID:
        if (s->keyId.empty()) return Z_ERR_NOT_FOUND;
        answerBytes(s->keyId, bytes);
        return 0;
    case ZI_SIGNER_ISSUER: {
        if (s->issuer.empty()) return Z_ERR_NOT_FOUND;
        auto* name = static_cast<ZI_CMS_NAME*>(out);
        *name = {0x30, static_cast<std::uint32_t>(s->issuer.size()), s->issuer.data()};
        return 0;
    }
    case ZI_SIGNER_SERIAL:
        if (s->serial.empty()) return Z_ERR_NOT_FOUND;
        answerBytes(s->serial, bytes);
        return 0;
    case ZI_SIGNER_SIGNATURE_ALG: *number = s->signatureAlgorithm; return 0;
    case ZI_SIGNER_VERSION: *number = s->version; return 0;
    // The certificate is handed out without a new reference and may be null; the signer still owns
    // it.
    case ZI_SIGNER_CERT: *static_cast<Z_CERT**>(out) = s->certificate; return 0;
    // This read can change the signer: an open choice is settled and stored here. A stored
    // algorithm outside the digest table is answered with Z_ERR_BAD_VALUE.
    case ZI_SIGNER_DIGEST_ALG: {
        const int rc = chooseDigest(s);
        if (rc != 0) return rc;
        if (!zi_cms_is_digest(s->digestAlgorithm)) return Z_ERR_BAD_VALUE;
        *number = s->digestAlgorithm;
        return 0;
    }
    case ZI_SIGNER_USE_KEY_ID: *number = (s->flags & ZI_SIGNER_BY_KEY_ID) ? 1 : 0; return 0;
    case ZI_SIGNER_SIGNED_AT:
    case ZI_SIGNER_UNSIGNED_AT: {
        // The record is input as well as output: its index picks the attribute, then the answer
        // overwrites it.
        auto* record = static_cast<Z_ATTR*>(out);
        Z_ATTR* found = nullptr;
        if (zi_attr_list_get(id == ZI_SIGNER_SIGNED_AT ? s->signedAttrs : s->unsignedAttrs, record->index, &found) !=
            0) {
            return Z_ERR_BAD_RANGE;
        }
        return copyAttribute(found, record);
    }
    case ZI_SIGNER_ADD_SIGNED:
    case ZI_SIGNER_ADD_UNSIGNED:
    case ZI_SIGNER_ATTR_ANY: {
        auto* record = static_cast<Z_ATTR*>(out);
        Z_ATTR* found = nullptr;
        // The add ids, when read, search just their own list. ZI_SIGNER_ATTR_ANY tries the signed
        // list first and the unsigned list only if that fails, so a signed attribute hides an
        // unsigned one of the same type.
        int rc = Z_ERR_NOT_FOUND;
        if (id != ZI_SIGNER_ADD_UNSIGNED)
            rc = zi_attr_list_find_oid(s->signedAttrs, 0, record->type, record->typeLength, &found);
        if (rc != 0 && id != ZI_SIGNER_ADD_SIGNED) {
            rc = zi_attr_list_find_oid(s->unsignedAttrs, 0, record->type, record->typeLength, &found);
        }
        return rc != 0 ? Z_ERR_NOT_FOUND : copyAttribute(found, record);
    }
    case ZI_SIGNER_CONTENT_TYPE: return answerValue(s, ZI_OID_CONTENT_TYPE, bytes);
    case ZI_SIGNER_MESSAGE_DIGEST: return answerValue(s, ZI_OID_MESSAGE_DIGEST, bytes);
    case ZI_SIGNER_SIGNED_COUNT: *number = zi_attr_list_count(s->signedAttrs); return 0;
    case ZI_SIGNER_UNSIGNED_COUNT: *number = zi_attr_list_count(s->unsignedAttrs); return 0;
    case ZI_SIGNER_VERIFY_CTX: *static_cast<void**>(out) = s->verifyCtx; return 0;
    // Unlike the identifiers above, a missing signature is no error: it answers length 0 and a
    // null pointer.
    case ZI_SIGNER_SIGNATURE: answerBytes(s->signature, bytes); return 0;
    case ZI_SIGNER_CTX: *static_cast<Z_CMS_CTX**>(out) = s->ctx; return 0;
    case ZI_SIGNER_MEM: *static_cast<Z_MEM**>(out) = s->mem; return 0;
    case ZI_SIGNER_KIND: *number = static_cast<std::int32_t>(ZI_CMS_PART_SIGNER); return 0;
    case ZI_SIGNER_SIGNED_DER: return attrsDer(s, true, bytes);
    case ZI_SIGNER_UNSIGNED_DER: return attrsDer(s, false, bytes);
    default: return zi_cms_signer_attr_get_info(s, id, out);
    }
}

int zi_cms_signer_part_set_info(void* object, std::int32_t id, std::int32_t flags, void* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_SIGNER* s = asSigner(object);
    // Handled before the null check because null is a valid value here and clears the slot. The
    // signer takes ownership of the new context; setting the same pointer again must not release
    // it.
    if (id == ZI_SIGNER_VERIFY_CTX) {
        if (s->verifyCtx != nullptr && s->verifyCtx != value) zi_cms_release_verify_ctx(s->verifyCtx);
        s->verifyCtx = value;
        return 0;
    }
    if (value == nullptr) return Z_ERR_NULL_ARG;
    const bool share = (static_cast<std::uint32_t>(flags) & ZI_ATTR_SHARE) != 0;
    // Reads the value as a number only when called, since for the other ids it points to a
    // different type.
    const auto number = [value] { return *static_cast<const std::int32_t*>(value); };
    switch (id) {
    case ZI_SIGNER_CERTIFICATE: return fromCertificate(s, static_cast<Z_CERT*>(value), share);
    case ZI_SIGNER_PRIVATE_KEY: return takeKey(s, static_cast<Z_PKEY*>(value), share);
    case ZI_SIGNER_DIGEST_ALG: {
        // Signature ids are accepted too and reduced to their digest, so 131 stores SHA-384.
        const std::int32_t digest = zi_cms_digest_of(number());
        if (!zi_cms_is_digest(digest)) return Z_ERR_BAD_VALUE;
        s->digestAlgorithm = digest;
        return 0;
    }
    case ZI_SIGNER_USE_KEY_ID:
        s->flags = number() != 0 ? (s->flags | ZI_SIGNER_BY_KEY_ID) : (s->flags & ~ZI_SIGNER_BY_KEY_ID);
        // The flag takes part in choosing the version, so the version has to follow it.
        recomputeVersion(s);
        return 0;
    case ZI_SIGNER_ADD_SIGNED:
    case ZI_SIGNER_ADD_UNSIGNED:
        return zi_cms_signer_add_attribute(s, id == ZI_SIGNER_ADD_SIGNED, static_cast<std::uint32_t>(flags), -1,
                                           static_cast<Z_ATTR*>(value));
    case ZI_SIGNER_CONTENT_TYPE: {
        const auto* oid = static_cast<const ZI_SIGNER_BYTES*>(value);
        return addValue(s, ZI_OID_CONTENT_TYPE, kOidTag, oid->bytes, oid->length);
    }
    case ZI_SIGNER_SORT_SIGNED_INFO:
    case ZI_SIGNER_SORT_UNSIGNED_INFO: {
        const std::uint32_t bit = id == ZI_SIGNER_SORT_SIGNED_INFO ? ZI_SIGNER_SORT_SIGNED : ZI_SIGNER_SORT_UNSIGNED;
        s->flags = number() != 0 ? (s->flags | bit) : (s->flags & ~bit);
        return 0;
    }
    case ZI_SIGNER_DIGEST: {
        const auto* digest = static_cast<const ZI_SIGNER_BYTES*>(value);
        if (digest->bytes == nullptr || digest->length <= 0) return Z_ERR_BAD_DATA;
        // The signer keeps its own copy, so the caller's bytes need not outlive the call.
        s->digest.assign(digest->bytes, digest->bytes + digest->length);
        return 0;
    }
    case ZI_SIGNER_SIGNED_DER:
    case ZI_SIGNER_UNSIGNED_DER: {
        const bool signedList = id == ZI_SIGNER_SIGNED_DER;
        Z_ATTR_LIST* list = signedList ? s->signedAttrs : s->unsignedAttrs;
        // The old attributes go before the new bytes are looked at. An empty value therefore just
        // empties the list, and a failed decode does not bring the old ones back.
        zi_attr_list_clear(list);
        const auto* der = static_cast<const ZI_SIGNER_BYTES*>(value);
        if (der->bytes == nullptr || der->length == 0) return 0;
        return zi_attr_list_decode(der->bytes, der->length, s->mem, signedList ? 0 : ZI_ATTR_UNSIGNED, list);
    }
    default: return zi_cms_signer_attr_set_info(s, id, flags, value);
    }
}

// Runs the operations that are not plain fields: matching, signing, verifying and adding a
// reference. The integer argument is ignored.
int zi_cms_signer_ctrl(void* object, std::int32_t operation, std::int32_t, void* data) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_SIGNER* s = asSigner(object);
    switch (operation) {
    case ZI_SIGNER_MATCH: return zi_cms_signer_match(s, static_cast<ZI_CMS_FIND_PART*>(data));
    // Relaxed order is enough for an increment, because the caller must already hold a reference
    // that keeps the signer alive.
    case ZI_CMS_CTRL_PART_REFERENCE: s->references.fetch_add(1, std::memory_order_relaxed); return 0;
    case ZI_SIGNER_SIGN: return zi_cms_signer_sign(s, static_cast<const ZI_SIGNER_DIGEST_REC*>(data));
    case ZI_SIGNER_VERIFY: return zi_cms_signer_verify(s, static_cast<ZI_SIGNER_VERIFY_REC*>(data));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}
