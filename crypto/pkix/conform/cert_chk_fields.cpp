// The checks of single fields and of the extensions judged by presence, criticality or flag
// values alone.

#include "cert_chk.h"
#include "cert_chk_internal.h"

#include "cert/cert_internal.h"
#include "cert/cert_queries.h"
#include "cert/extensions/cert_ext.h"
#include "cert/extensions/cert_general_names.h"
#include "z_err.h"

namespace {

using namespace zi_chk;

// Each check here takes a certificate, rejects null, reads what it needs through Z_CERT_get_info
// or a CertExtension, and only then opens a Findings object to which broken rules are added. A
// read that fails leaves the check with its own code, while a broken rule is answered through
// findings.result(), so the two outcomes stay apart. An absent extension normally ends the check
// with 0; the subject key identifier and the empty-subject case are where absence can itself be a
// finding. Extensions whose only rule is their critical flag share criticalRule, and the others
// look further into the value. The checks keep no state between calls.
constexpr std::uint32_t kMaxSerialOctets = 20;
// An empty SEQUENCE is 30 00, two octets, so it falls within this limit.
constexpr std::uint32_t kEmptyNameDer = 4;  // a Name whose DER is this short holds no attribute
// DER writes TRUE as the octet FF, and certCaFlag reports a CA with the same number, so tests for
// a CA compare with 255 and not with 1.
constexpr std::int32_t kCaTrue = 255;
// KeyUsage numbers its bits from the most significant end: digitalSignature is bit 0, hence 0x80,
// and keyCertSign is bit 5, hence 0x80 >> 5 = 0x04.
constexpr std::int32_t kDigitalSignature = 0x80;
constexpr std::int32_t kKeyCertSign = 0x04;

// These arrays hold only the content octets of an OID, without its tag and length, and are passed
// on together with their sizeof.
constexpr std::uint8_t kInhibitAnyPolicy[] = {0x55, 0x1D, 0x36};
constexpr std::uint8_t kSubjectAltName[] = {0x55, 0x1D, 0x11};
constexpr std::uint8_t kDirectoryAttributes[] = {0x55, 0x1D, 0x09};
constexpr std::uint8_t kPolicyConstraints[] = {0x55, 0x1D, 0x24};
constexpr std::uint8_t kAuthorityInfoAccess[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01};

// The extension by OID: absent answers 0 through *present = false.
[[nodiscard]] int readOptional(CertExtension& extension, const std::uint8_t* oid, std::uint32_t length, bool* present) {
    // After a real failure the present flag is false as well, so callers have to look at the
    // returned code before they take false to mean absent.
    const int rc = extension.readByOid(oid, length);
    *present = rc == 0;
    return rc == Z_ERR_NOT_FOUND ? 0 : rc;
}

[[nodiscard]] int readOptionalById(CertExtension& extension, std::int32_t id, bool* present) {
    const int rc = extension.readById(id);
    *present = rc == 0;
    return rc == Z_ERR_NOT_FOUND ? 0 : rc;
}

// One finding when a present extension's critical flag is `critical`.
[[nodiscard]] int criticalRule(Z_CERT* certificate, const std::uint8_t* oid, std::uint32_t length, bool critical,
                               std::uint32_t function, std::uint32_t reason) {
    // The flag passed in is the offending state, not the required one: inhibitAnyPolicy passes
    // false and is reported when it is not critical, while authorityInfoAccess passes true and is
    // reported when it is.
    CertExtension extension(certificate);
    bool present = false;
    int rc = readOptional(extension, oid, length, &present);
    // One return serves two cases: a read error gives its code, and an absent extension gives the
    // 0 that readOptional put in its place.
    if (rc != 0 || !present) return rc;
    Findings findings = certFindings(certificate, function);
    if (extension.critical == critical) findings.add(reason, __LINE__);
    return findings.result();
}

}  // namespace

// Compares the algorithm identifier outside the signed part with the one inside it. Both are read
// as numeric ids, and either read failing ends the check before a comparison with a leftover 0
// could be made.
int zi_cert_chk_signature_algorithm_match(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t outer = 0;
    std::int32_t inner = 0;
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_SIGNATURE_ALG_ID, &outer);
    if (rc == 0) rc = Z_CERT_get_info(certificate, Z_CERT_INFO_INNER_ALG_ID, &inner);
    if (rc != 0) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_SIGNATURE_ALGORITHM);
    if (outer != inner) findings.add(ZI_CHK_R_ALGORITHM_MISMATCH, __LINE__);
    return findings.result();
}

int zi_cert_chk_serial_number_length(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA serial{};
    const int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_SERIAL, &serial);
    if (rc != 0) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_SERIAL_NUMBER);
    // The limit itself is allowed: a length of 20 passes and 21 is reported.
    if (serial.length > kMaxSerialOctets) findings.add(ZI_CHK_R_SERIAL_TOO_LONG, __LINE__);
    return findings.result();
}

int zi_cert_chk_issuer_not_empty(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_ITEM issuer{};
    const int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_ISSUER, &issuer);
    if (rc != 0) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_ISSUER);
    // The length is that of the whole encoded Name, so the test is against the short-DER limit and
    // not against 0.
    if (issuer.length <= kEmptyNameDer) findings.add(ZI_CHK_R_ISSUER_EMPTY, __LINE__);
    return findings.result();
}

// Needs two views of the same field: the raw item, whose type is the tag actually used, and the
// parsed time, which decides the tag that should have been used. Times.tagRight brings them
// together.
int zi_cert_chk_time_encoding(Z_CERT* certificate, std::int32_t field) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    // This guard matters further down, where whatever is not notBefore is read as notAfter.
    if (field != Z_CERT_INFO_NOT_BEFORE && field != Z_CERT_INFO_NOT_AFTER) return Z_ERR_BAD_VALUE;
    Z_CERT_ITEM time{};
    int rc = Z_CERT_get_info(certificate, field, &time);
    if (rc != 0) return rc;
    Z_LIB_CTX* lib = nullptr;
    Z_MEM* mem = nullptr;
    rc = certContext(certificate, &lib, &mem);
    if (rc != 0) return rc;
    Times times;
    rc = times.make(lib, mem);
    if (rc == 0) {
        rc = field == Z_CERT_INFO_NOT_BEFORE ? Z_CERT_get_not_before(certificate, times.field())
                                             : Z_CERT_get_not_after(certificate, times.field());
    }
    bool right = false;
    bool before2050 = false;
    // Must follow the parsed read, because the expected tag depends on the date stored in times.
    // Both flags are used only once rc is known to be 0.
    if (rc == 0) rc = times.tagRight(time.type, &right, &before2050);
    if (rc != 0) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_TIME_ENCODING);
    // The reason names the tag that was expected: a wrongly tagged date in 2049 is reported as not
    // UTCTime, one in 2050 as not GeneralizedTime.
    if (!right) findings.add(before2050 ? ZI_CHK_R_NOT_UTC_TIME : ZI_CHK_R_NOT_GENERALIZED_TIME, __LINE__);
    return findings.result();
}

int zi_cert_chk_not_before_encoding(Z_CERT* certificate) {
    return zi_cert_chk_time_encoding(certificate, Z_CERT_INFO_NOT_BEFORE);
}

int zi_cert_chk_not_after_encoding(Z_CERT* certificate) {
    return zi_cert_chk_time_encoding(certificate, Z_CERT_INFO_NOT_AFTER);
}

int zi_cert_chk_inhibit_any_policy(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    return criticalRule(certificate, kInhibitAnyPolicy, sizeof kInhibitAnyPolicy, false, ZI_CHK_F_INHIBIT_ANY_POLICY,
                        ZI_CHK_R_INHIBIT_NOT_CRITICAL);
}

// Wants a non-critical extension whose value begins with the [0] key identifier. The critical
// finding does not stop the check, so one certificate can be reported for both rules.
int zi_cert_chk_authority_key_identifier(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    CertExtension extension(certificate);
    bool present = false;
    int rc = readOptionalById(extension, ZI_EXT_AUTHORITY_KEY_ID, &present);
    if (rc != 0 || !present) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_AUTHORITY_KEY_ID);
    if (extension.critical) findings.add(ZI_CHK_R_AKI_CRITICAL, __LINE__);
    Walk walk;
    std::int32_t count = 0;
    rc = walk.open(extension.mem(), extension.value);
    if (rc == 0) rc = walk.children(&count);
    if (rc != 0) return rc;
    // With no children there is nothing to descend to, so this case has to be settled before
    // walk.down().
    if (count == 0) {
        findings.add(ZI_CHK_R_NO_KEY_IDENTIFIER, __LINE__);
        return findings.result();
    }
    // Looking at the first element is enough, since the fields of a SEQUENCE keep their order and
    // [0] can only come first. The cursor is not used afterwards, so there is no matching up().
    Element first;
    rc = walk.down();
    if (rc == 0) rc = walk.element(&first);
    if (rc != 0) return rc;
    // Separates a wrong class from a wrong number: a universal OCTET STRING in first place is an
    // unexpected tag, while a leading [1] is well formed but means the key identifier was left
    // out.
    if (!first.isContextClass()) {
        findings.add(ZI_CHK_R_UNEXPECTED_TAG, __LINE__);
    } else if (!first.isContext(0)) {
        findings.add(ZI_CHK_R_NO_KEY_IDENTIFIER, __LINE__);
    }
    return findings.result();
}

// Absence does not end this check early, because a CA has to carry the extension. The CA flag is
// therefore read only on the absent path, and the critical flag only on the present one.
int zi_cert_chk_subject_key_identifier(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    CertExtension extension(certificate);
    bool present = false;
    int rc = readOptionalById(extension, ZI_EXT_SUBJECT_KEY_ID, &present);
    if (rc != 0) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_SUBJECT_KEY_ID);
    if (!present) {
        std::int32_t ca = 0;
        rc = certCaFlag(certificate, &ca);
        if (rc != 0) return rc;
        if (ca == kCaTrue) findings.add(ZI_CHK_R_CA_WITHOUT_SKI, __LINE__);
    } else if (extension.critical) {
        findings.add(ZI_CHK_R_SKI_CRITICAL, __LINE__);
    }
    return findings.result();
}

int zi_cert_chk_key_usage(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t bits = 0;
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_KEY_USAGE, &bits);
    // A certificate without key usage breaks no rule here, which differs from one that has the
    // extension with no bit set.
    if (rc == Z_ERR_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_KEY_USAGE);
    if (bits == 0) findings.add(ZI_CHK_R_KEY_USAGE_EMPTY, __LINE__);
    // A mask test, so other bits do not matter: 0x06 & 0x04 is 4 and the CA flag is consulted.
    // With bits equal to 0 this block is skipped and only the empty finding remains.
    if (bits & kKeyCertSign) {
        std::int32_t ca = 0;
        rc = certCaFlag(certificate, &ca);
        if (rc != 0) return rc;
        if (ca == 0) findings.add(ZI_CHK_R_CERT_SIGN_NOT_CA, __LINE__);
    }
    return findings.result();
}

int zi_cert_chk_subject_alt_name(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_ITEM subject{};
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_SUBJECT, &subject);
    if (rc != 0) return rc;
    // The rules below apply only when the subject is empty; with a subject present the alternative
    // name is not even read.
    if (subject.length > kEmptyNameDer) return 0;
    CertExtension extension(certificate);
    bool present = false;
    rc = readOptional(extension, kSubjectAltName, sizeof kSubjectAltName, &present);
    if (rc != 0) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_SUBJECT_ALT_NAME);
    if (!present) {
        findings.add(ZI_CHK_R_NO_SUBJECT_NO_SAN, __LINE__);
        return findings.result();
    }
    if (!extension.critical) findings.add(ZI_CHK_R_NO_SUBJECT_SAN_NOT_CRITICAL, __LINE__);
    Z_LIB_CTX* lib = nullptr;
    Z_MEM* mem = nullptr;
    rc = certContext(certificate, &lib, &mem);
    // Starts as null because the steps after it are chained on rc, and the free below is reached
    // even when the allocation was skipped or failed.
    Zi_GENERAL_NAMES* names = nullptr;
    if (rc == 0) rc = zi_general_names_new(lib, mem, &names);
    std::int32_t count = 0;
    if (rc == 0) rc = Z_EXT_get_info(extension.get(), ZI_EXT_INFO_SAN_RECORD, names);
    if (rc == 0) rc = zi_general_name_get_info(names, ZI_GN_INFO_COUNT, &count);
    // Runs before rc is tested so that the error path releases the names too, and after the count
    // was copied out. Its own result is dropped so that it cannot replace rc.
    static_cast<void>(zi_general_names_free(names));
    if (rc != 0) return rc;
    if (count == 0) findings.add(ZI_CHK_R_SAN_EMPTY, __LINE__);
    return findings.result();
}

int zi_cert_chk_subject_directory_attributes(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    return criticalRule(certificate, kDirectoryAttributes, sizeof kDirectoryAttributes, true,
                        ZI_CHK_F_DIRECTORY_ATTRIBUTES, ZI_CHK_R_DIRECTORY_ATTRIBUTES_CRITICAL);
}

// Collects the CA flag, the path length and the key usage before the first finding, so a failed
// read leaves nothing half reported.
int zi_cert_chk_basic_constraints(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    CertExtension extension(certificate);
    bool present = false;
    int rc = readOptionalById(extension, ZI_EXT_BASIC_CONSTRAINTS, &present);
    if (rc != 0 || !present) return rc;
    std::int32_t ca = 0;
    rc = Z_EXT_get_info(extension.get(), ZI_EXT_INFO_CA, &ca);
    if (rc != 0) return rc;
    std::int32_t pathLength = 0;
    rc = Z_EXT_get_info(extension.get(), ZI_EXT_INFO_PATH_LENGTH, &pathLength);
    // Kept as a flag because a path length of 0 is a real value: the number alone could not tell
    // it from a missing one, which answers Z_ERR_NOT_AVAILABLE.
    const bool hasPathLength = rc == 0;
    if (rc != 0 && rc != Z_ERR_NOT_AVAILABLE) return rc;
    std::int32_t bits = 0;
    rc = Z_CERT_get_info(certificate, Z_CERT_INFO_KEY_USAGE, &bits);
    if (rc == Z_ERR_NOT_FOUND)
        bits = 0;
    else if (rc != 0)
        return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_BASIC_CONSTRAINTS);
    if (hasPathLength && pathLength < 0) findings.add(ZI_CHK_R_PATH_LENGTH_NEGATIVE, __LINE__);
    // Independent of the test above: a negative path length in a certificate that is not a CA
    // gives both findings.
    if (hasPathLength && (!(bits & kKeyCertSign) || ca == 0)) findings.add(ZI_CHK_R_PATH_LENGTH_NOT_CA, __LINE__);
    // Three conditions must meet: a CA, a key that signs data, and a non-critical extension.
    // Without key usage the bits are 0 and this rule cannot fire.
    if ((bits & kDigitalSignature) && ca == kCaTrue && !extension.critical) {
        findings.add(ZI_CHK_R_SIGNING_CA_NOT_CRITICAL, __LINE__);
    }
    return findings.result();
}

int zi_cert_chk_policy_constraints(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    CertExtension extension(certificate);
    bool present = false;
    int rc = readOptional(extension, kPolicyConstraints, sizeof kPolicyConstraints, &present);
    if (rc != 0 || !present) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_POLICY_CONSTRAINTS);
    if (!extension.critical) findings.add(ZI_CHK_R_POLICY_CONSTRAINTS_NOT_CRITICAL, __LINE__);
    Walk walk;
    std::int32_t count = 0;
    rc = walk.open(extension.mem(), extension.value);
    if (rc == 0) rc = walk.children(&count);
    if (rc != 0) return rc;
    // Only the number of fields is judged, not which ones they are. The finding adds to the
    // critical one above, so an empty, non-critical extension gets both.
    if (count == 0) findings.add(ZI_CHK_R_POLICY_CONSTRAINTS_EMPTY, __LINE__);
    return findings.result();
}

int zi_cert_chk_authority_info_access(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    return criticalRule(certificate, kAuthorityInfoAccess, sizeof kAuthorityInfoAccess, true,
                        ZI_CHK_F_AUTHORITY_INFO_ACCESS, ZI_CHK_R_AIA_CRITICAL);
}
