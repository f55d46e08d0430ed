// The Suite B module: the profile checks of each certificate and the chain's order of curves.

#include "suiteb_module.h"

#include "cert/cert_queries.h"
#include "asn1/der_cursor.h"
#include "cert/extensions/cert_ext.h"
#include "consistency_module.h"
#include "z_err.h"

#include <cstring>

namespace {

// Result bit that zi_suiteb_stat_chain sets once the whole chain has passed.
constexpr std::uint32_t kSuiteBBit = 2;

// Fixed OID content octets.
constexpr std::uint8_t kEcdsaSha256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
// 1.2.840.10045.4.3.3; it differs from the SHA-256 form only in the last octet. The arc 840 takes
// two octets: 0x86 0x48 is 6 * 128 + 72.
constexpr std::uint8_t kEcdsaSha384[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03};
constexpr std::uint8_t kEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
// 1.3.132.1.12, where 0x81 0x04 stands for 1 * 128 + 4 = 132.
constexpr std::uint8_t kEcDh[] = {0x2B, 0x81, 0x04, 0x01, 0x0C};
constexpr std::uint8_t kPolicies[] = {0x55, 0x1D, 0x20};

// Key-usage bits as the first content octet holds them.
constexpr std::int32_t kDigitalSignature = 0x80;
// Bit 4 of KeyUsage counted from the top: 0x80 >> 4 = 0x08.
constexpr std::int32_t kKeyAgreement = 0x08;
constexpr std::int32_t kKeyCertSign = 0x04;
constexpr std::int32_t kCrlSign = 0x02;

constexpr std::int32_t kVersion3 = 3;
constexpr std::uint32_t kSubjectText = 1024;

// One extension of a certificate, read by kind or by OID; freed on every path.
struct Extension {
    ZEL::UniquePtr<Z_EXT> extension;
    bool present = false;

    [[nodiscard]] int readKind(Z_CERT* certificate, Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t kind) {
        int rc = Z_EXT_new(lib, mem, 0, extension.out());
        if (rc != 0) return rc;
        return settle(Z_CERT_get_info(certificate, kind, extension.get()));
    }
    // The OID is placed in the extension object first and serves as the search key of the
    // certificate read. The cast is needed only because Z_DATA holds a non-const pointer.
    [[nodiscard]] int readOid(Z_CERT* certificate, Z_LIB_CTX* lib, Z_MEM* mem, const std::uint8_t* oid,
                              std::uint32_t length) {
        int rc = Z_EXT_new(lib, mem, 0, extension.out());
        Z_DATA id{length, const_cast<std::uint8_t*>(oid)};
        if (rc == 0) rc = Z_EXT_set_info(extension.get(), ZI_EXT_INFO_OID, &id);
        if (rc != 0) return rc;
        return settle(Z_CERT_get_info(certificate, Z_CERT_INFO_EXTENSION, extension.get()));
    }
    // False also when the extension is absent or its flag cannot be read, so callers that need the
    // extension test `present` separately.
    bool critical() const {
        std::int32_t flag = 0;
        return present && Z_EXT_get_info(extension.get(), ZI_EXT_INFO_CRITICAL, &flag) == 0 && flag != 0;
    }

private:
    // Turns "not found" into success with `present` false, leaving each caller to decide whether
    // absence matters. Other errors pass through.
    [[nodiscard]] int settle(int rc) {
        present = rc == 0;
        return rc == Z_ERR_NOT_FOUND ? 0 : rc;
    }
};

// Goes from the certificate to its certificate context and from there to the library context; null
// when either step fails.
Z_LIB_CTX* libOf(Z_CERT* certificate) {
    Z_CERT_CTX* ctx = nullptr;
    Z_LIB_CTX* lib = nullptr;
    if (Z_CERT_get_info(certificate, Z_CERT_INFO_CTX, &ctx) != 0) return nullptr;
    if (Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, &lib) != 0) return nullptr;
    return lib;
}

Z_MEM* memOf(Z_CERT* certificate) {
    Z_MEM* mem = nullptr;
    return Z_CERT_get_info(certificate, Z_CERT_INFO_MEM, &mem) == 0 ? mem : nullptr;
}

bool sameOid(const Z_DATA& oid, const std::uint8_t* expected, std::uint32_t length) {
    return oid.length == length && oid.data != nullptr && std::memcmp(oid.data, expected, length) == 0;
}

// The algorithm OID of the subjectPublicKeyInfo, whether the field is given whole or as its
// content.
[[nodiscard]] int spkiAlgorithm(Z_CERT* certificate, Z_DATA* oid) {
    Z_CERT_ITEM item{};
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_PUBLIC_KEY_INFO, &item);
    if (rc != 0) return rc;
    if (item.data == nullptr) return Z_ERR_BAD_DATA;
    ZiDerElement first;
    if (zi_der_read(item.data, item.length, &first) != 0 || first.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_DATA;
    // Enters the outer SEQUENCE and looks at its first element. Given the whole field, that
    // element is the AlgorithmIdentifier, itself a SEQUENCE, and the OID lies one level deeper.
    // Given only the content, the outer SEQUENCE already is the AlgorithmIdentifier and the OID
    // comes first.
    ZiDerCursor inner(first);
    ZiDerElement element;
    if (inner.next(&element) != 0) return Z_ERR_BAD_DATA;
    if (element.identifier == ZI_DER_SEQUENCE) {
        // The whole SubjectPublicKeyInfo: its first element is the AlgorithmIdentifier.
        ZiDerCursor algorithm(element);
        if (algorithm.expect(ZI_DER_OID, &element) != 0) return Z_ERR_BAD_DATA;
    } else if (element.identifier != ZI_DER_OID) {
        return Z_ERR_BAD_DATA;
    }
    *oid = Z_DATA{element.contentLength, const_cast<std::uint8_t*>(element.content)};
    // The OID is not copied: it points into the encoded key field, so it is usable only as long as
    // those bytes are.
    return 0;
}

// A field that cannot be read counts as absent, as does an empty one.
bool fieldPresent(Z_CERT* certificate, std::int32_t id) {
    Z_CERT_ITEM item{};
    return Z_CERT_get_info(certificate, id, &item) == 0 && item.data != nullptr && item.length > 0;
}

// A SEQUENCE OF with at least one element.
bool nonEmptySequence(Z_EXT* extension) {
    // An encoding of 30 00 is a valid SEQUENCE but has content length 0 and gives false.
    Z_DATA value{};
    if (Z_EXT_get_info(extension, ZI_EXT_INFO_VALUE, &value) != 0 || value.data == nullptr) return false;
    ZiDerElement list;
    return zi_der_read(value.data, value.length, &list) == 0 && list.identifier == ZI_DER_SEQUENCE &&
           list.contentLength > 0;
}

// Records a failure without ending the check; zi_suiteb_check_entry turns it into the entry's
// state after all the tests have run.
void fail(std::int32_t* state) { *state = Z_VERIFY_SUITE_B; }

// A key usage that cannot be read counts as no bits set, so tests that demand a bit fail.
int keyUsage(Z_CERT* certificate) {
    std::int32_t bits = 0;
    return zi_cert_get_key_usage(certificate, &bits) == 0 ? bits : 0;
}

// The checks of the CA part of step 9; `state` collects the failures that go on.
[[nodiscard]] int checkCa(Z_CHAIN_ENTRY* entry, Z_LIB_CTX* lib, std::int32_t* state, bool* failed) {
    // Failures are reported in two ways. Those in `state` let the entry finish and still deliver
    // its curve; `failed` makes zi_suiteb_check_entry stop before it marks the entry done.
    Z_CERT* certificate = entry->certificate;
    // A self-signed certificate is excused from the authority key identifier and policy tests.
    if ((entry->flags & Z_CHAIN_SELF_SIGNED) == 0) {
        const int rc = zi_suiteb_check_issuer_fields(certificate, state);
        if (rc != 0) return rc;
    }
    // Both bits are required: the mask is 0x04 | 0x02 = 0x06, so a usage of 0x04 alone leaves 0x04
    // and fails.
    if ((keyUsage(certificate) & (kKeyCertSign | kCrlSign)) != (kKeyCertSign | kCrlSign)) {
        *failed = true;
        return 0;
    }
    Extension constraints;
    int rc = constraints.readKind(certificate, lib, entry->mem, ZI_EXT_BASIC_CONSTRAINTS);
    if (rc != 0) return rc;
    if (!constraints.present) return Z_ERR_NOT_FOUND;
    std::int32_t ca = 0;
    std::int32_t pathLength = 0;
    const bool isCa = Z_EXT_get_info(constraints.extension.get(), ZI_EXT_INFO_CA, &ca) == 0 && ca != 0;
    rc = Z_EXT_get_info(constraints.extension.get(), ZI_EXT_INFO_PATH_LENGTH, &pathLength);
    // "Not available" is the expected answer here, since it means that no path length is given.
    if (rc != 0 && rc != Z_ERR_NOT_AVAILABLE) return rc;
    const bool hasPathLength = rc == 0;
    // Basic constraints must be critical, have cA true and carry no path length at all, whatever
    // its value.
    if (!constraints.critical() || !isCa || hasPathLength) *failed = true;
    return 0;
}

}  // namespace

// Tests the authority key identifier (present, not critical, key id of at least one octet) and the
// certificate policies (present, not critical, not empty). A missing identifier ends the check
// with "not found", while missing policies only set `state`. On success `state` is left untouched,
// so it keeps an earlier failure.
int zi_suiteb_check_issuer_fields(Z_CERT* certificate, std::int32_t* state) {
    if (certificate == nullptr || state == nullptr) return Z_ERR_NULL_ARG;
    Z_LIB_CTX* lib = libOf(certificate);
    Z_MEM* mem = memOf(certificate);
    Extension authority;
    int rc = authority.readKind(certificate, lib, mem, ZI_EXT_AUTHORITY_KEY_ID);
    if (rc != 0) return rc;
    if (!authority.present) return Z_ERR_NOT_FOUND;
    Z_DATA keyId{};
    const bool hasKeyId = Z_EXT_get_info(authority.extension.get(), ZI_EXT_INFO_AKI_KEY_ID, &keyId) == 0 &&
                          keyId.data != nullptr && keyId.length >= 1;
    if (authority.critical() || !hasKeyId) fail(state);
    Extension policies;
    rc = policies.readOid(certificate, lib, mem, kPolicies, sizeof kPolicies);
    if (rc != 0) return rc;
    if (!policies.present || policies.critical() || !nonEmptySequence(policies.extension.get())) fail(state);
    return 0;
}

int zi_suiteb_check_end_entity(Z_CERT* certificate, std::int32_t* state) {
    if (certificate == nullptr || state == nullptr) return Z_ERR_NULL_ARG;
    // Either bit is enough; only a certificate with neither fails.
    if ((keyUsage(certificate) & (kDigitalSignature | kKeyAgreement)) == 0) fail(state);
    char subject[kSubjectText] = {};
    int rc = Z_CERT_subject_to_string(certificate, sizeof subject, subject);
    if (rc != 0) return rc;
    // An empty subject names the subject in a critical alternative name only.
    const bool emptySubject = subject[0] == '\0';
    // Both sides must agree: an empty subject needs a critical alternative name, and a filled one
    // must not have it. "CN=a" with a critical alternative name therefore fails, as does an empty
    // subject without one.
    if (emptySubject != (Z_CERT_is_extension_critical(certificate, ZI_EXT_SUBJECT_ALT_NAME) == 1)) fail(state);
    return 0;
}

// Runs the profile tests on one certificate; depth 0 is the target and anything above it a CA.
// Z_CHAIN_SUITE_B_DONE and the curve are set only once the steps up to 9 are through, so callers
// read a missing bit as a failed or unfinished check.
int zi_suiteb_check_entry(Z_CHAIN_ENTRY* entry, std::int32_t depth, std::int32_t* curveOut) {
    if (entry == nullptr || entry->certificate == nullptr || curveOut == nullptr) return Z_ERR_NULL_ARG;
    *curveOut = ZI_CURVE_NONE;
    Z_CERT* certificate = entry->certificate;
    Z_LIB_CTX* lib = entry->lib;
    std::int32_t state = 0;
    // Steps 1 to 8; the first failed test ends the check.
    std::int32_t curve = ZI_CURVE_NONE;
    // A curve that cannot be determined is treated as an unaccepted one, so the error becomes a
    // Suite B failure.
    if (zi_verify_cert_curve(certificate, entry->mem, &curve) != 0) curve = ZI_CURVE_NONE;
    if (curve != ZI_CURVE_P256 && curve != ZI_CURVE_P384) return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    // Room for the two accepted OIDs; a longer one does not fit and is refused.
    std::uint8_t oid[sizeof kEcdsaSha256] = {};
    Z_DATA signature{sizeof oid, oid};
    if (Z_CERT_get_info(certificate, Z_CERT_INFO_SIGNATURE_ALG_OID, &signature) != 0 ||
        !(sameOid(signature, kEcdsaSha256, sizeof kEcdsaSha256) || sameOid(signature, kEcdsaSha384, sizeof kEcdsaSha384))) {
        return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    }
    std::int32_t version = 0;
    if (Z_CERT_get_info(certificate, Z_CERT_INFO_VERSION, &version) != 0 || version != kVersion3) {
        return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    }
    // Presence is tested on its own because keyUsage() returns 0 both for a missing extension and
    // for one without bits.
    if (Z_CERT_has_extension(certificate, ZI_EXT_KEY_USAGE) != 1) return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    Z_DATA algorithm{};
    if (spkiAlgorithm(certificate, &algorithm) != 0) return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    const bool ecdh = sameOid(algorithm, kEcDh, sizeof kEcDh);
    if (!ecdh && !sameOid(algorithm, kEcPublicKey, sizeof kEcPublicKey)) {
        return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    }
    // keyAgreement must be set exactly when the key algorithm is the ECDH one. An ecPublicKey key
    // with usage 0x88 is refused: 0x88 & 0x08 is nonzero while `ecdh` is false.
    if (((keyUsage(certificate) & kKeyAgreement) != 0) != ecdh) return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    if (fieldPresent(certificate, Z_CERT_INFO_ISSUER_UID) || fieldPresent(certificate, Z_CERT_INFO_SUBJECT_UID)) {
        return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    }
    Extension keyId;
    int rc = keyId.readKind(certificate, lib, entry->mem, ZI_EXT_SUBJECT_KEY_ID);
    if (rc != 0) return rc;
    // Returned as an error without setting a state here; the done bit is still unset, which lets
    // the calling modules mark the entry.
    if (!keyId.present) return Z_ERR_NOT_FOUND;
    if (keyId.critical()) return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    if (Z_CERT_is_extension_critical(certificate, ZI_EXT_KEY_USAGE) != 1) {
        return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    }
    // Step 9: the CA or target tests.
    bool failed = false;
    rc = depth > 0 ? checkCa(entry, lib, &state, &failed) : zi_suiteb_check_end_entity(certificate, &state);
    if (rc != 0) return rc;
    // Must come before the done bit is set, unlike the failures collected in `state`.
    if (failed) return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    // Step 10.
    entry->flags |= Z_CHAIN_SUITE_B_DONE;
    *curveOut = curve;
    // The done bit and the curve are already given at this point, so the bit alone does not mean
    // success: the entry's state has to be looked at too.
    if (state == Z_VERIFY_SUITE_B) return zi_chain_entry_set_state(entry, Z_VERIFY_SUITE_B);
    return 0;
}

int zi_suiteb_stat_cert(void*, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY*, std::int32_t depth) {
    if (ctx == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t curve = ZI_CURVE_NONE;
    const int rc = zi_suiteb_check_entry(entry, depth, &curve);
    // Covers the returns that carry only an error status and set no state: the entry and the
    // context still show the Suite B failure.
    if ((entry->flags & Z_CHAIN_SUITE_B_DONE) == 0) {
        entry->state = Z_VERIFY_SUITE_B;
        ctx->reason = Z_VERIFY_SUITE_B;
    }
    return rc;
}

// Checks the walked entries from the target upwards, the index serving as depth, and compares each
// curve with the one below it.
int zi_suiteb_stat_chain(void*, Z_VERIFY_CTX* ctx, Z_STACK* walked) {
    if (ctx == nullptr || ctx->params == nullptr || walked == nullptr) return Z_ERR_NULL_ARG;
    // No curve yet, so the order test cannot fail for the target.
    std::int32_t previous = ZI_CURVE_NONE;
    for (std::int32_t i = 0; i < walked->count; ++i) {
        auto* entry = static_cast<Z_CHAIN_ENTRY*>(walked->data[i]);
        if (entry == nullptr) return Z_ERR_NULL_ARG;
        std::int32_t curve = ZI_CURVE_NONE;
        const int rc = zi_suiteb_check_entry(entry, i, &curve);
        // A certificate that failed a test, or whose check could not end, keeps the chain out
        // of Suite B even when the check's status ends the run: the reason says so too.
        if ((entry->flags & Z_CHAIN_SUITE_B_DONE) == 0 || entry->state == Z_VERIFY_SUITE_B) {
            entry->state = Z_VERIFY_SUITE_B;
            ctx->reason = Z_VERIFY_SUITE_B;
            return rc;
        }
        if (rc != 0) return rc;
        // A P-256 issuer above a P-384 subject is weaker than what it signs.
        if (curve == ZI_CURVE_P256 && previous == ZI_CURVE_P384) {
            // The issuer is marked, not the subject. A P-384 target under a P-256 issuer ends
            // here, while a P-256 target under a P-384 issuer is accepted.
            entry->state = Z_VERIFY_SUITE_B;
            ctx->reason = Z_VERIFY_SUITE_B;
            return Z_ERR_FAILED;
        }
        previous = curve;
    }
    // Reached only when no entry caused an early return, so one bad certificate is enough to keep
    // the bit from being set.
    return zi_verify_ctx_set_result_bit(ctx, kSuiteBBit, 1);
}
