// The checks that walk an extension value element by element: certificate policies, name
// constraints, CRL distribution points and the freshest CRL. Findings are recorded as the walk
// meets them and the walk goes on; a value the cursor cannot parse ends the check with its code.

#include "cert_chk.h"
#include "cert_chk_internal.h"

#include "z_err.h"

#include <set>
#include <vector>

namespace {

using namespace zi_chk;

// Walks extension values with one cursor, moved down, next and up through the DER elements. Each
// public check opens the extension through Walked, answers 0 if it is absent, and passes cursor
// and findings to a helper for each nested structure. A helper starts on its element and has to
// leave the cursor there when it answers 0, because the enclosing eachChild goes on from that
// place. A non-zero answer from a callback means a failed read, not a broken rule, and takes
// precedence over the findings in the answer.
constexpr std::uint8_t kCertificatePolicies[] = {0x55, 0x1D, 0x20};
constexpr std::uint8_t kNameConstraints[] = {0x55, 0x1D, 0x1E};
constexpr std::uint8_t kCrlDistributionPoints[] = {0x55, 0x1D, 0x1F};
constexpr std::uint8_t kFreshestCrl[] = {0x55, 0x1D, 0x2E};
constexpr std::uint8_t kAnyPolicy[] = {0x55, 0x1D, 0x20, 0x00};
constexpr std::uint8_t kUserNotice[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, 0x02};
constexpr std::uint8_t kCpsPointer[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, 0x01};
constexpr std::int32_t kCaFalse = 0;

// UserNotice elements: noticeRef, UTF8String, IA5String.
constexpr std::uint32_t kSequenceTag = 16;
constexpr std::uint32_t kUtf8StringTag = 12;
constexpr std::uint32_t kIa5StringTag = 22;

// DistributionPoint and GeneralSubtree fields.
constexpr std::uint32_t kPointName = 0;
// These numbers mean something only at a given depth: [0] is the point name in a DistributionPoint
// but the minimum in a GeneralSubtree, and [1] is the relative name only inside the point name.
constexpr std::uint32_t kRelativeName = 1;
constexpr std::uint32_t kPointIssuer = 2;
constexpr std::uint32_t kMinimum = 0;
constexpr std::uint32_t kMaximum = 1;

// A present extension and a walk over its value; absent answers 0 through `present`.
struct Walked {
    explicit Walked(Z_CERT* certificate) : extension(certificate) {}
    // The present flag speaks for the extension alone. It stays true when the walk over the value
    // cannot be opened, so callers test the returned code first.
    [[nodiscard]] int open(const std::uint8_t* oid, std::uint32_t length, bool* present) {
        int rc = extension.readByOid(oid, length);
        *present = rc == 0;
        if (rc == Z_ERR_NOT_FOUND) return 0;
        if (rc != 0) return rc;
        return walk.open(extension.mem(), extension.value);
    }
    // Declared before the walk and so destroyed after it, which keeps the value in place for as
    // long as the cursor over it exists.
    CertExtension extension;
    Walk walk;
};

// Policy identifiers in order of length, then bytes.
struct ShorterFirst {
    // A shorter identifier sorts first whatever its bytes: {0x55} comes before {0x2A, 0x03}. Two
    // identifiers are equivalent only when all their bytes match, which is what lets the set
    // detect repeats.
    bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};

// One PolicyQualifierInfo under the cursor.
[[nodiscard]] int policyQualifier(Walk& walk, Findings& findings, bool anyPolicy) {
    std::int32_t count = 0;
    int rc = walk.children(&count);
    if (rc != 0) return rc;
    // A qualifier needs both an id and a value. The finding is made before the cursor moves, so
    // returning 0 here needs no up().
    if (count < 2) {
        findings.add(ZI_CHK_R_UNEXPECTED_TAG, __LINE__);
        return 0;
    }
    Element id;
    rc = walk.down();
    if (rc == 0) rc = walk.element(&id);
    if (rc != 0) return rc;
    // Picks one of three cases: a user notice has its parts examined, a CPS pointer is accepted as
    // it is, and another qualifier is reported only under anyPolicy.
    if (id.contentIs(kUserNotice, sizeof kUserNotice)) {
        rc = walk.next();
        if (rc == 0) {
            rc = walk.eachChild([&](std::int32_t) {
                Element part;
                const int read = walk.element(&part);
                if (read != 0) return read;
                // The tag decides, not the position: a notice text encoded as a BMPString, for
                // example, is reported, and the loop then goes on to the next part.
                if (!part.isUniversal(kSequenceTag) && !part.isUniversal(kUtf8StringTag) &&
                    !part.isUniversal(kIa5StringTag)) {
                    findings.add(ZI_CHK_R_NOTICE_ELEMENT, __LINE__);
                }
                return 0;
            });
        }
    } else if (!id.contentIs(kCpsPointer, sizeof kCpsPointer) && anyPolicy) {
        findings.add(ZI_CHK_R_ANY_POLICY_QUALIFIER, __LINE__);
    }
    // Undoes the down() above, so that the caller's loop finds the cursor on the
    // PolicyQualifierInfo again.
    return rc == 0 ? walk.up() : rc;
}

// One GeneralSubtree under the cursor: the base, then only a minimum of 0.
[[nodiscard]] int generalSubtree(Walk& walk, Findings& findings) {
    std::int32_t count = 0;
    int rc = walk.children(&count);
    if (rc != 0) return rc;
    if (count == 0) {
        findings.add(ZI_CHK_R_SUBTREES_EMPTY, __LINE__);
        return 0;
    }
    return walk.eachChild([&](std::int32_t i) {
        // The base has a context tag of its own, so it must be skipped by index or it could be
        // taken for a minimum or maximum.
        if (i == 0) return 0;  // the base
        Element bound;
        const int read = walk.element(&bound);
        if (read != 0) return read;
        if (bound.isContext(kMinimum)) {
            // The two tests add up. Content 00 passes, 05 gives one finding, 00 01 gives one for
            // its length, and 01 00 gives two. Empty content gives one, and the length guard in
            // the second test keeps content[0] from being read.
            if (bound.node.node.contentLength != 1) findings.add(ZI_CHK_R_SUBTREE_BOUNDS, __LINE__);
            if (bound.node.node.contentLength >= 1 && bound.node.node.content[0] != 0) {
                findings.add(ZI_CHK_R_SUBTREE_BOUNDS, __LINE__);
            }
        } else if (bound.isContext(kMaximum)) {
            // A maximum is reported whatever its value, since its mere presence breaks the rule.
            findings.add(ZI_CHK_R_SUBTREE_BOUNDS, __LINE__);
        } else {
            findings.add(ZI_CHK_R_UNEXPECTED_TAG, __LINE__);
        }
        return 0;
    });
}

// One DistributionPoint under the cursor.
[[nodiscard]] int distributionPoint(Walk& walk, Findings& findings) {
    std::int32_t count = 0;
    int rc = walk.children(&count);
    if (rc != 0) return rc;
    // Returning here keeps an empty point from being reported a second time by the final test,
    // which uses the same reason.
    if (count == 0) {
        findings.add(ZI_CHK_R_POINT_WITHOUT_NAME, __LINE__);
        return 0;
    }
    // These flags carry facts from one field to the next. The fields are encoded in the order [0],
    // [1], [2], so a relative name is already known when the issuer is reached.
    bool named = false;
    bool relative = false;
    bool issuer = false;
    rc = walk.eachChild([&](std::int32_t) {
        Element field;
        int read = walk.element(&field);
        if (read != 0) return read;
        // Each field is tested against [0], [1] and [2] in turn; one of another class fails
        // every test.
        const bool context = field.isContextClass();
        if (!context) {
            for (int test = 0; test < 3; ++test) findings.add(ZI_CHK_R_UNEXPECTED_TAG, __LINE__);
            return 0;
        }
        // A [1] field matches neither this branch nor the issuer one and passes without a finding.
        if (field.isContext(kPointName)) {
            named = true;
            std::int32_t inner = 0;
            read = walk.children(&inner);
            if (read != 0) return read;
            // The point already counts as named, so an empty name is reported as empty and not as
            // missing too.
            if (inner == 0) {
                findings.add(ZI_CHK_R_POINT_NAME_EMPTY, __LINE__);
                return 0;
            }
            Element name;
            // Steps in just to learn which form of name was chosen, then steps back out so the
            // loop can move to the next field.
            read = walk.down();
            if (read == 0) read = walk.element(&name);
            if (read == 0) read = walk.up();
            if (read != 0) return read;
            if (!name.isContextClass())
                findings.add(ZI_CHK_R_UNEXPECTED_TAG, __LINE__);
            else if (name.isContext(kRelativeName))
                relative = true;
        } else if (field.isContext(kPointIssuer)) {
            // Set before the names are counted, so an empty issuer field gets its own finding but
            // still spares the point the one for lacking a name.
            issuer = true;
            std::int32_t names = 0;
            read = walk.children(&names);
            if (read != 0) return read;
            if (names == 0)
                findings.add(ZI_CHK_R_UNEXPECTED_TAG, __LINE__);
            else if (names > 1 && relative)
                findings.add(ZI_CHK_R_RELATIVE_NAME_ISSUERS, __LINE__);
        }
        return 0;
    });
    if (rc != 0) return rc;
    // A point holding nothing but [1] ends up here, as it names neither a place nor an issuer.
    if (!named && !issuer) findings.add(ZI_CHK_R_POINT_WITHOUT_NAME, __LINE__);
    return 0;
}

}  // namespace

// Goes three levels deep: policies, the parts of each policy, and its qualifiers. An empty list is
// reported and then simply gives the loop nothing to visit.
int zi_cert_chk_certificate_policies(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    Walked value(certificate);
    bool present = false;
    int rc = value.open(kCertificatePolicies, sizeof kCertificatePolicies, &present);
    if (rc != 0 || !present) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_CERTIFICATE_POLICIES);
    Walk& walk = value.walk;
    std::int32_t count = 0;
    rc = walk.children(&count);
    if (rc != 0) return rc;
    if (count == 0) findings.add(ZI_CHK_R_POLICY_EMPTY, __LINE__);
    std::set<std::vector<std::uint8_t>, ShorterFirst> seen;
    rc = walk.eachChild([&](std::int32_t) {
        std::int32_t parts = 0;
        int step = walk.children(&parts);
        if (step != 0) return step;
        if (parts == 0) {
            findings.add(ZI_CHK_R_POLICY_EMPTY, __LINE__);
            return 0;
        }
        Element id;
        step = walk.down();
        if (step == 0) step = walk.element(&id);
        if (step != 0) return step;
        // Worked out while the cursor is still on the identifier, because the qualifiers reached
        // later are judged by it.
        const bool anyPolicy = id.contentIs(kAnyPolicy, sizeof kAnyPolicy);
        const std::uint8_t* bytes = id.node.node.content;
        // emplace copies the identifier's bytes and reports false when the set already has them. A
        // policy listed three times therefore gives two findings, one for each repeat.
        if (!seen.emplace(bytes, bytes + id.node.node.contentLength).second) {
            findings.add(ZI_CHK_R_POLICY_REPEATED, __LINE__);
        }
        // Qualifiers are optional, and a policy with the identifier alone has no second element to
        // step to.
        if (parts >= 2) {
            step = walk.next();
            if (step == 0)
                step = walk.eachChild([&](std::int32_t) { return policyQualifier(walk, findings, anyPolicy); });
        }
        return step == 0 ? walk.up() : step;
    });
    return rc != 0 ? rc : findings.result();
}

int zi_cert_chk_name_constraints(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    Walked value(certificate);
    bool present = false;
    int rc = value.open(kNameConstraints, sizeof kNameConstraints, &present);
    if (rc != 0 || !present) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_NAME_CONSTRAINTS);
    std::int32_t ca = 0;
    rc = certCaFlag(certificate, &ca);
    if (rc != 0) return rc;
    // The flag is also 0 when basic constraints are missing, so such a certificate is reported
    // here as well.
    if (ca == kCaFalse) findings.add(ZI_CHK_R_NAME_CONSTRAINTS_NOT_CA, __LINE__);
    if (!value.extension.critical) findings.add(ZI_CHK_R_NAME_CONSTRAINTS_NOT_CRITICAL, __LINE__);
    Walk& walk = value.walk;
    std::int32_t count = 0;
    rc = walk.children(&count);
    if (rc != 0) return rc;
    if (count == 0) {
        findings.add(ZI_CHK_R_NAME_CONSTRAINTS_EMPTY, __LINE__);
        return findings.result();
    }
    rc = walk.eachChild([&](std::int32_t) {
        std::int32_t trees = 0;
        const int step = walk.children(&trees);
        if (step != 0) return step;
        if (trees == 0) {
            findings.add(ZI_CHK_R_SUBTREES_EMPTY, __LINE__);
            return 0;
        }
        // The outer loop visits the permitted and excluded lists, this one the subtrees within
        // each. Both lists are held to the same rules, so the outer tag is not looked at.
        return walk.eachChild([&](std::int32_t) { return generalSubtree(walk, findings); });
    });
    return rc != 0 ? rc : findings.result();
}

int zi_cert_chk_crl_distribution_points(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    Walked value(certificate);
    bool present = false;
    int rc = value.open(kCrlDistributionPoints, sizeof kCrlDistributionPoints, &present);
    if (rc != 0 || !present) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_CRL_DISTRIBUTION_POINTS);
    Walk& walk = value.walk;
    std::int32_t count = 0;
    rc = walk.children(&count);
    if (rc != 0) return rc;
    // An empty list gets a single finding about the list itself, as there is no point left to
    // judge.
    if (count == 0) {
        findings.add(ZI_CHK_R_POINTS_EMPTY, __LINE__);
        return findings.result();
    }
    rc = walk.eachChild([&](std::int32_t) { return distributionPoint(walk, findings); });
    return rc != 0 ? rc : findings.result();
}

int zi_cert_chk_freshest_crl(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    Walked value(certificate);
    bool present = false;
    int rc = value.open(kFreshestCrl, sizeof kFreshestCrl, &present);
    if (rc != 0 || !present) return rc;
    Findings findings = certFindings(certificate, ZI_CHK_F_FRESHEST_CRL);
    if (value.extension.critical) findings.add(ZI_CHK_R_FRESHEST_CRITICAL, __LINE__);
    // Unlike the CRL distribution points, the points here do not go through distributionPoint;
    // onlyPointNames gets the reasons it is to report under.
    rc = onlyPointNames(value.walk, findings, ZI_CHK_R_FRESHEST_FIELD, ZI_CHK_R_UNEXPECTED_TAG);
    return rc != 0 ? rc : findings.result();
}
