// The extended-validation profile checks of one certificate: subject, algorithms and key size,
// key usage, basic constraints, policies and the revocation pointers of CAs.

#include "ev_module.h"

#include "cert/cert_queries.h"
#include "cert/extensions/cert_ext.h"
#include "cert/names/cert_name.h"
#include "consistency_module.h"
#include "z_cert_io.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>
#include <string>

namespace {

// Subject attributes by their OID-table ids.
constexpr std::int32_t kCommonName = 13;
constexpr std::int32_t kCountry = 14;
constexpr std::int32_t kLocality = 15;
constexpr std::int32_t kState = 16;
constexpr std::int32_t kOrganization = 17;
constexpr std::int32_t kSerialNumber = 105;
constexpr std::int32_t kBusinessCategory = 237;
constexpr std::int32_t kJurisdictionLocality = 238;
constexpr std::int32_t kJurisdictionState = 239;
constexpr std::int32_t kJurisdictionCountry = 240;
// A subject lacking one of these fails; their order in the name does not matter.
constexpr std::int32_t kRequiredAttributes[] = {kOrganization, kSerialNumber, kCountry, kLocality, kState};

// Compared whole and case-sensitively with the attribute's value.
constexpr const char* kBusinessCategories[] = {"V1.0, Clause 5.(b)", "V1.0, Clause 5.(c)", "V1.0, Clause 5.(d)",
                                               "V1.0, Clause 5.(e)"};

// One accepted signature digest: the levels that may use it, and whether a notBefore later than
// 2010 is still allowed.
struct DigestRule {
    std::int32_t digest;
    bool after2010;
    bool subscriber;
    bool subordinate;
    bool root;
};
// A digest without a row is refused at every level. The MD5 row admits roots only: one with
// notBefore in 2010 passes, one from 2011 fails.
constexpr DigestRule kDigests[] = {
    {4, false, false, false, true},  // MD5
    {64, true, true, true, true},    // SHA-1
    {162, true, true, true, true},   // SHA-256
    {163, true, true, true, true},   // SHA-384
    {164, true, true, true, true},   // SHA-512
};
constexpr std::int32_t kCurves[] = {ZI_CURVE_P256, ZI_CURVE_P384, ZI_CURVE_P521};

// The comparisons use "later than", so the whole of 2010 still falls under the older rules.
constexpr std::int32_t kYear2010 = 2010;
constexpr std::int32_t kStrongRsa = 2048;
constexpr std::int32_t kWeakRsa = 1024;
constexpr std::int32_t kVersion3 = 3;

// Key-usage bits as the first content octet holds them.
constexpr std::int32_t kKeyCertSign = 0x04;
constexpr std::int32_t kCrlSign = 0x02;
// Both bits together, 0x06: a CA must have the two of them, not just one.
constexpr std::int32_t kCaBits = kKeyCertSign | kCrlSign;
constexpr std::int32_t kCaFlag = 0xFF;

// These are passed on with sizeof as their length, so they must stay arrays; a pointer would give
// the size of the pointer.
constexpr std::uint8_t kPolicies[] = {0x55, 0x1D, 0x20};
constexpr std::uint8_t kCrlPoints[] = {0x55, 0x1D, 0x1F};
constexpr std::uint8_t kAnyPolicy[] = {0x55, 0x1D, 0x20, 0x00};
constexpr std::uint8_t kOcsp[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01};

Z_CERT* certOf(const ZI_EV_CHECK* check) { return check->entry->certificate; }

// One name entry's value, freed on every path.
struct NameEntry {
    ZEL::UniquePtr<Z_CERT_NAME_ENTRY> entry;
    // 0 with the value, 10008 when the name lacks the attribute, another code on failure.
    [[nodiscard]] int find(Z_CERT_NAME* name, std::int32_t attribute, Z_CERT_ITEM* value) {
        // The entry found is kept in the member, because the value read from it lives only as long
        // as the entry does.
        int rc = Z_CERT_NAME_find_entry(name, 0, attribute, 0, entry.out());
        if (rc != 0) return rc;
        return entry->method->getInfo(entry.get(), ZI_NAME_ENTRY_VALUE, value);
    }
};

// Holds one extension of the certificate. A caller must look at both the code from read and at
// present, since an absent extension is no error.
struct Extension {
    ZEL::UniquePtr<Z_EXT> extension;
    bool present = false;
    // 0 (present or not), or a failure to read.
    [[nodiscard]] int read(ZI_EV_CHECK* check, std::int32_t kind, const std::uint8_t* oid = nullptr, std::uint32_t length = 0) {
        // There are two ways to look up. With an OID, the OID is written into the new object first
        // and selects the extension, and kind is ignored (callers pass 0). Without one, kind
        // itself is the selector.
        int rc = Z_EXT_new(check->lib, check->entry->mem, 0, extension.out());
        if (rc == 0 && oid != nullptr) {
            Z_DATA id{length, const_cast<std::uint8_t*>(oid)};
            rc = Z_EXT_set_info(extension.get(), ZI_EXT_INFO_OID, &id);
        }
        if (rc == 0) {
            rc = Z_CERT_get_info(certOf(check), oid != nullptr ? Z_CERT_INFO_EXTENSION : kind, extension.get());
        }
        // Set before "not found" is turned into 0, which is how an absent extension ends as
        // success with present false.
        present = rc == 0;
        return rc == Z_ERR_NOT_FOUND ? 0 : rc;
    }
    // An absent extension, or one whose flag cannot be read, counts as not critical.
    bool critical() const {
        std::int32_t flag = 0;
        return present && Z_EXT_get_info(extension.get(), ZI_EXT_INFO_CRITICAL, &flag) == 0 && flag != 0;
    }
};

// Presence of an attribute: 1 present (its value copied out when asked, since it lives only as
// long as the entry), 0 absent; a read failure is recorded and counts absent.
int present(ZI_EV_CHECK* check, Z_CERT_NAME* subject, std::int32_t attribute, std::string* value = nullptr) {
    NameEntry entry;
    Z_CERT_ITEM item{};
    const int rc = entry.find(subject, attribute, &item);
    if (rc == 0) {
        // The copy takes the stated length and does not stop at a zero byte, so a value with extra
        // bytes after a known text will not compare equal to it.
        if (value != nullptr) {
            value->assign(item.data != nullptr ? reinterpret_cast<const char*>(item.data) : "",
                          item.data != nullptr ? item.length : 0);
        }
        return 1;
    }
    // The recorded code keeps zi_ev_stat_cert from marking the entry done, which sets a failed
    // read apart from a missing attribute.
    if (rc != Z_ERR_NOT_FOUND) check->status = rc;
    return 0;
}

}  // namespace

// The required attributes come first, then jurisdiction, common name and business category. A
// missing common name does not fail here: only the flag stays clear, and zi_ev_check then asks for
// a DNS name instead.
int zi_ev_check_subject(ZI_EV_CHECK* check) {
    ZEL::UniquePtr<Z_CERT_NAME> subject;
    int rc = Z_CERT_get_subject_name(certOf(check), check->entry->mem, 0, subject.out());
    if (rc != 0) {
        check->status = rc;
        return 0;
    }
    for (std::int32_t attribute : kRequiredAttributes) {
        if (present(check, subject.get(), attribute) != 1) return 0;
    }
    if (zi_ev_check_jurisdiction(check, subject.get()) != 1) return 0;
    std::string commonName;
    if (present(check, subject.get(), kCommonName, &commonName) == 1) {
        check->state |= ZI_EV_HAS_COMMON_NAME;
        // A '*' anywhere in the common name fails the subject, as it does for the DNS name.
        if (commonName.find('*') != std::string::npos) return 0;
    }
    return zi_ev_check_business_category(check, subject.get());
}

int zi_ev_check_jurisdiction(ZI_EV_CHECK* check, Z_CERT_NAME* subject) {
    if (present(check, subject, kJurisdictionCountry) != 1) return 0;
    // A locality needs its state beside it. Country alone passes, country with state passes,
    // country with locality but no state fails.
    if (present(check, subject, kJurisdictionLocality) == 1 && present(check, subject, kJurisdictionState) != 1) {
        return 0;
    }
    return 1;
}

int zi_ev_check_business_category(ZI_EV_CHECK* check, Z_CERT_NAME* subject) {
    std::string value;
    if (present(check, subject, kBusinessCategory, &value) != 1) {
        // The option excuses only a missing attribute. One that is present must match a listed
        // text whatever the options say.
        return (check->options & ZI_EV_OPT_NO_BUSINESS_CATEGORY) != 0 ? 1 : 0;
    }
    for (const char* category : kBusinessCategories) {
        if (value == category) return 1;
    }
    return 0;
}

// Checks the digest against the table first, then the key by type and size. The key is judged by
// the certificate's dates, so zi_ev_read_dates must have run.
int zi_ev_check_algorithms(ZI_EV_CHECK* check) {
    Z_CERT* certificate = certOf(check);
    std::int32_t digest = 0;
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_SIGNATURE_DIGEST, &digest);
    if (rc != 0) return 0;
    const DigestRule* rule = nullptr;
    for (const DigestRule& row : kDigests) {
        if (row.digest == digest) rule = &row;
    }
    if (rule == nullptr) return 0;
    // A level that is neither subscriber nor subordinate is judged as a root.
    const bool allowed = check->level == ZI_EV_SUBSCRIBER    ? rule->subscriber
                         : check->level == ZI_EV_SUBORDINATE ? rule->subordinate
                                                             : rule->root;
    if (!allowed || (check->notBefore.year > kYear2010 && !rule->after2010)) return 0;

    Z_PKEY* key = nullptr;
    rc = Z_CERT_get_public_key(certificate, check->entry->mem, 1, &key);
    if (rc != 0) {
        check->status = rc;
        return 0;
    }
    const std::int32_t type = Z_PKEY_get_type(key);
    const std::int32_t bits = Z_PKEY_get_num_bits(key);
    // Type and size are all that is needed, so the key is freed here and none of the returns below
    // has to do it.
    static_cast<void>(Z_PKEY_free(key));
    if (type == Z_PKEY_RSA) {
        const bool smallAllowed = (check->options & ZI_EV_OPT_SMALL_RSA) != 0;
        if (bits >= kStrongRsa) return 1;
        // From 1024 to 2047 bits the dates and the level decide. With notBefore in 2009, a
        // 1024-bit subscriber passes if it ends in 2010 and fails if it ends in 2011; a
        // subordinate passes either way; a root needs the option.
        if (bits >= kWeakRsa) {
            if (check->notBefore.year > kYear2010) return 0;
            if (check->level == ZI_EV_ROOT && !smallAllowed) return 0;
            if (check->level == ZI_EV_SUBSCRIBER && check->notAfter.year > kYear2010) return 0;
            return 1;
        }
        // Below 1024 bits only a root with the option passes, whatever its dates.
        return check->level == ZI_EV_ROOT && smallAllowed ? 1 : 0;
    }
    if (type == Z_PKEY_EC) {
        std::int32_t curve = ZI_CURVE_NONE;
        if (zi_verify_cert_curve(certificate, check->entry->mem, &curve) != 0) return 0;
        for (std::int32_t allowedCurve : kCurves) {
            if (curve == allowedCurve) return 1;
        }
    }
    // Reached by an EC key on a curve outside the list and by key types other than RSA and EC.
    return 0;
}

// Settles the cases of an absent and of a non-critical extension first; the bits are read only
// when the extension is critical or the option accepts a non-critical one.
int zi_ev_check_key_usage(ZI_EV_CHECK* check) {
    Z_CERT* certificate = certOf(check);
    const bool subscriber = check->level == ZI_EV_SUBSCRIBER;
    const bool early = (check->state & ZI_EV_BEFORE_OCTOBER_2006) != 0;
    if (Z_CERT_has_extension(certificate, ZI_EXT_KEY_USAGE) != 1) {
        // Without the extension a subscriber passes, and so does a root from before October 2006.
        // A subordinate never does.
        return subscriber || (check->level == ZI_EV_ROOT && early) ? 1 : 0;
    }
    const bool critical = Z_CERT_is_extension_critical(certificate, ZI_EXT_KEY_USAGE) == 1;
    if (!critical && (check->options & ZI_EV_OPT_NON_CRITICAL_KEY_USAGE) == 0) {
        // For a subscriber a non-critical extension is no obstacle, and its bits are not looked
        // at. A subordinate fails, and a root passes only if it is older than version 3 or early.
        if (subscriber) return 1;
        if (check->level == ZI_EV_SUBORDINATE) return 0;
        return check->version < kVersion3 || early ? 1 : 0;
    }
    std::int32_t bits = 0;
    if (zi_cert_get_key_usage(certificate, &bits) != 0) return 0;
    if (subscriber) return (bits & kCaBits) == kCaBits ? 0 : 1;
    if ((bits & kCaBits) != kCaBits) return 0;
    if (check->level == ZI_EV_SUBORDINATE && (check->options & ZI_EV_OPT_CA_KEY_USAGE_EXTRA) == 0) {
        // Without the option a subordinate may have the two CA bits and nothing else: 0x06 passes,
        // while 0x86 leaves 0x80 over and fails.
        return (bits & ~kCaBits) == 0 ? 1 : 0;
    }
    return 1;
}

int zi_ev_check_basic_constraints(ZI_EV_CHECK* check) {
    const bool subscriber = check->level == ZI_EV_SUBSCRIBER;
    Extension constraints;
    const int rc = constraints.read(check, ZI_EXT_BASIC_CONSTRAINTS);
    if (rc != 0) {
        check->status = rc;
        return 0;
    }
    // Absence is fine for a subscriber, for a root older than version 3 and for an early root, but
    // not for a subordinate.
    if (!constraints.present) {
        if (subscriber) return 1;
        if (check->level == ZI_EV_ROOT) return check->version < kVersion3 || (check->state & ZI_EV_BEFORE_OCTOBER_2006) != 0;
        return 0;
    }
    if (!subscriber && check->depth != 0 && !constraints.critical()) return 0;
    std::int32_t ca = 0;
    // When the CA field cannot be read, the certificate counts as no CA: that suits a subscriber
    // and fails the other levels.
    if (Z_EXT_get_info(constraints.extension.get(), ZI_EXT_INFO_CA, &ca) != 0) return subscriber ? 1 : 0;
    if (subscriber) return ca == kCaFlag ? 0 : 1;
    // Only the exact value 0xFF makes a CA; another nonzero value does not.
    return ca == kCaFlag ? 1 : 0;
}

int zi_ev_check_policy(ZI_EV_CHECK* check) {
    // A self-signed certificate passes without its policies being read.
    if ((check->state & ZI_EV_SELF_SIGNED) != 0) return 1;
    Extension policies;
    int rc = policies.read(check, 0, kPolicies, sizeof kPolicies);
    if (rc != 0) {
        check->status = rc;
        return 0;
    }
    Z_DATA value{};
    if (policies.present && Z_EXT_get_info(policies.extension.get(), ZI_EXT_INFO_VALUE, &value) != 0) return 0;
    Z_STACK* evPolicies = check->params->evPolicies;
    // The configured EV policies are tried in their own order, and the first one the certificate
    // carries decides. If it has no CPS qualifier and the option is off, the check fails without
    // trying the rest. An absent extension or a null list skips the loop.
    for (std::int32_t i = 0; policies.present && evPolicies != nullptr && i < evPolicies->count; ++i) {
        const auto* policy = static_cast<const Z_BSTR*>(evPolicies->data[i]);
        if (policy == nullptr) continue;
        Z_DATA id{static_cast<std::uint32_t>(policy->length), policy->data};
        Z_DATA qualifiers{};
        rc = zi_policy_seq_find(&value, &id, &qualifiers);
        if (rc == Z_ERR_NOT_FOUND) continue;
        if (rc != 0) return 0;
        Z_DATA cps{};
        const bool hasCps = qualifiers.length > 0 && zi_policy_qualifiers_find_cps(&qualifiers, &cps) == 0;
        return hasCps || (check->options & ZI_EV_OPT_POLICY_WITHOUT_CPS) != 0 ? 1 : 0;
    }
    // No configured policy was found. That fails a subscriber; a CA passes through the option or
    // by carrying kAnyPolicy.
    if (check->level == ZI_EV_SUBSCRIBER) return 0;
    if ((check->options & ZI_EV_OPT_NO_ANY_POLICY) != 0) return 1;
    if (!policies.present) return 0;
    Z_DATA any{sizeof kAnyPolicy, const_cast<std::uint8_t*>(kAnyPolicy)};
    Z_DATA qualifiers{};
    return zi_policy_seq_find(&value, &any, &qualifiers) == 0 ? 1 : 0;
}

int zi_ev_check_crl_points(ZI_EV_CHECK* check) {
    Extension points;
    const int rc = points.read(check, 0, kCrlPoints, sizeof kCrlPoints);
    if (rc != 0) {
        check->status = rc;
        return 0;
    }
    if (!points.present) return 1;
    // Recorded even when the extension then fails for being critical; zi_ev_check reads the flag
    // only after both revocation checks pass.
    check->state |= ZI_EV_HAS_CRL_POINTS;
    return points.critical() ? 0 : 1;
}

int zi_ev_check_ocsp_access(ZI_EV_CHECK* check) {
    Extension access;
    const int rc = access.read(check, ZI_EXT_AUTHORITY_INFO_ACCESS);
    if (rc != 0) {
        check->status = rc;
        return 0;
    }
    if (!access.present) return 1;
    if (access.critical()) return 0;
    Z_ACCESS_LOCATION location{};
    // Passing does not depend on finding an OCSP location. Without one the flag stays clear, and
    // the CA then needs CRL points to pass zi_ev_check.
    if (zi_cert_find_access_location(certOf(check), kOcsp, sizeof kOcsp, &location) == 0) {
        check->state |= ZI_EV_HAS_OCSP;
        if (location.kind == Z_ACCESS_DIRECTORY && location.data != nullptr) {
            static_cast<void>(Z_CERT_free(location.data));
        }
    }
    return 1;
}
