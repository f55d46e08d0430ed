// The revocation-list checks: the version, the critical extensions of the list and of its
// entries, and the ten checks of the run.

#include "crl_chk.h"

#include "chk_common.h"
#include "cert/extensions/cert_ext.h"
#include "z_crl.h"
#include "z_err.h"

#include <cstring>
#include <iterator>

namespace {

using namespace zi_chk;

constexpr const char* kSource = "zi_crl_chk";
// The version field holds the version less one, so 1 stands for v2.
constexpr std::int32_t kVersion2 = 1;
// A name without content is 30 00, two bytes; one holding a single empty set is 30 02 31 00, four
// bytes. Anything up to that size names nobody.
constexpr std::uint32_t kEmptyNameDer = 4;
// Counts content octets, a leading sign octet included: 2^159 needs 21 octets and is over the
// limit, 2^159 - 1 fits in 20.
constexpr std::uint32_t kMaxNumberOctets = 20;
constexpr std::uint32_t kIntegerTag = 2;
constexpr std::uint32_t kIndirectCrl = 4;  // IssuingDistributionPoint's indirectCRL [4]

// The extension ids the list answers for.
constexpr std::int32_t kCrlNumber = 16390;
constexpr std::int32_t kDeltaIndicator = 16394;
constexpr std::int32_t kIssuingPoint = 16395;
constexpr std::int32_t kAuthorityKeyId = 16400;
constexpr std::int32_t kAuthorityInfoAccess = 16405;
constexpr std::int32_t kFreshestCrl = 16413;

// Content bytes of 1.3.6.1.5.5.7.48.2 without tag and length, the form Element::contentIs
// compares.
constexpr std::uint8_t kCaIssuers[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x02};

// An OID's content bytes; `length` says how many of the eight are used. A longer OID needs a
// larger array.
struct Oid {
    std::uint8_t length;
    std::uint8_t bytes[8];
};
// Extensions a list may mark critical.
constexpr Oid kListExtensions[] = {
    {3, {0x55, 0x1D, 0x23}},
    {3, {0x55, 0x1D, 0x12}},
    {3, {0x55, 0x1D, 0x14}},
    {3, {0x55, 0x1D, 0x1B}},
    {3, {0x55, 0x1D, 0x1C}},
    {3, {0x55, 0x1D, 0x2E}},
    {8, {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01}},
};
// Extensions a revoked entry may mark critical.
constexpr Oid kEntryExtensions[] = {{3, {0x55, 0x1D, 0x15}}, {3, {0x55, 0x1D, 0x18}}, {3, {0x55, 0x1D, 0x1D}}};

// True when the OID equals a row in full. The length is compared first, so memcmp stays within
// both the row and the OID, and a mere prefix does not match.
template <std::size_t N>
bool recognised(const Oid (&table)[N], const Z_DATA& oid) {
    for (const Oid& row : table) {
        if (row.length == oid.length && std::memcmp(row.bytes, oid.data, oid.length) == 0) return true;
    }
    return false;
}

// Fits zi_crl_put_error to the Recorder signature. The cast back is valid because crlFindings
// passes a Z_CRL as the object.
[[nodiscard]] int record(void* crl, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                         const char* source, std::int32_t line) {
    return zi_crl_put_error(static_cast<Z_CRL*>(crl), library, function, reason, source, line);
}

Findings crlFindings(Z_CRL* crl, std::uint32_t function) {
    return Findings(crl, record, ZI_CRL_CHK_LIBRARY, kSource, function);
}

[[nodiscard]] int crlContext(Z_CRL* crl, Z_LIB_CTX** lib, Z_MEM** mem) {
    int rc = Z_CRL_get_info(crl, Z_CRL_INFO_LIB_CTX, lib);
    if (rc == 0) rc = Z_CRL_get_info(crl, Z_CRL_INFO_MEM, mem);
    return rc;
}

// A list that was never decoded nor signed holds no to-be-signed part.
[[nodiscard]] int encoded(Z_CRL* crl) {
    // The null test sits here so that the version check, the critical-extension check and the run
    // need none of their own.
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA tbs{};
    const int rc = Z_CRL_get_info(crl, Z_CRL_INFO_TO_BE_SIGNED, &tbs);
    // An absent part and an empty one get the same answer: the check was called too early, which
    // is different from a finding against the list.
    if (rc == Z_ERR_NOT_FOUND || (rc == 0 && tbs.length == 0)) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
    return rc;
}

// One extension of the list by id, with a walk over its value when asked.
struct ListExtension {
    // Makes an extension object, has the list fill it by id, then loads flag and value. An absent
    // extension answers 0 with `present` false, so callers test the code first and `present`
    // second. When loading fails `present` is already true, but the code is not 0.
    [[nodiscard]] int read(Z_CRL* crl, std::int32_t id, bool* present) {
        Z_LIB_CTX* lib = nullptr;
        int rc = crlContext(crl, &lib, &mem);
        if (rc == 0) rc = extension.make(lib, mem);
        if (rc == 0) rc = Z_CRL_get_info(crl, id, extension.get());
        *present = rc == 0;
        if (rc == Z_ERR_NOT_FOUND) return 0;
        return rc == 0 ? extension.load() : rc;
    }
    // Needs a successful read() that found the extension, because it uses the `value` and `mem`
    // set there. Leaves the cursor on the outermost element and gives its number of children; an
    // empty value fails in Walk::open.
    [[nodiscard]] int walk(std::int32_t* count) {
        const int rc = walker.open(mem, extension.value);
        return rc == 0 ? walker.children(count) : rc;
    }
    Extension extension;
    Walk walker;
    Z_MEM* mem = nullptr;
};

// The critical extensions among `count` read by `read(index, extension)`.
template <typename Read, std::size_t N>
[[nodiscard]] int judgeCritical(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t count, Read read, const Oid (&table)[N],
                                Findings& findings) {
    // Each round uses a new extension object, so nothing from the previous extension carries over.
    for (std::int32_t i = 0; i < count; ++i) {
        Extension extension;
        int rc = extension.make(lib, mem);
        // The index has to be in the object before `read` runs, since it tells the list or entry
        // which extension to fill in.
        if (rc == 0) rc = Z_EXT_set_info(extension.get(), ZI_EXT_INFO_INDEX, &i);
        if (rc == 0) rc = read(extension.get());
        if (rc == 0) rc = extension.load();
        Z_DATA oid{};
        if (rc == 0) rc = Z_EXT_get_info(extension.get(), ZI_EXT_INFO_OID, &oid);
        if (rc != 0) return rc;
        // An unrecognised extension that is not critical passes. The loop goes on after a finding,
        // so two unknown critical extensions give two records.
        if (extension.critical && !recognised(table, oid)) findings.add(ZI_CRL_CHK_R_UNKNOWN_CRITICAL, __LINE__);
    }
    return 0;
}

// A revoked entry read from the list, cleared on every path.
struct Entry {
    // The record is cleared by the destructor, so the early exits of a loop round need no cleanup.
    // Copying is deleted because two copies would clear the same record twice.
    Zi_CRL_ENTRY record{};
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    // The memory context is set before zi_crl_get_entry fills the record.
    explicit Entry(Z_MEM* mem) { record.mem = mem; }
    ~Entry() { static_cast<void>(zi_crl_entry_clear(&record)); }
};

// Reads the same date twice, since the rule needs two things: `field` gives the item with the tag
// as encoded, `timeId` fills a time object that can be compared with the turn of 2050. The two ids
// must name the same date.
[[nodiscard]] int timeRule(Z_CRL* crl, std::int32_t field, std::int32_t timeId, Findings& findings) {
    Z_CRL_TIME_ITEM item{};
    int rc = Z_CRL_get_info(crl, field, &item);
    if (rc != 0) return rc;
    Z_LIB_CTX* lib = nullptr;
    Z_MEM* mem = nullptr;
    rc = crlContext(crl, &lib, &mem);
    Times times;
    if (rc == 0) rc = times.make(lib, mem);
    if (rc == 0) rc = Z_CRL_get_info(crl, timeId, times.field());
    bool right = false;
    bool before2050 = false;
    // A tag that is neither 23 nor 24 comes back as an error code, not as a finding. For a date in
    // 2051, tag 23 is recorded and tag 24 passes.
    if (rc == 0) rc = times.tagRight(item.tag, &right, &before2050);
    if (rc != 0) return rc;
    if (!right) findings.add(ZI_CRL_CHK_R_TIME_ENCODING, __LINE__);
    return 0;
}

}  // namespace

int zi_crl_chk_version(Z_CRL* crl) {
    int rc = encoded(crl);
    if (rc != 0) return rc;
    std::int32_t version = 0;
    rc = Z_CRL_get_info(crl, Z_CRL_INFO_VERSION, &version);
    if (rc != 0) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_VERSION);
    // Exactly v2 is asked for, so a value of 0 is recorded and so is 2.
    if (version != kVersion2) findings.add(ZI_CRL_CHK_R_NOT_V2, __LINE__);
    return findings.result();
}

int zi_crl_chk_critical_extensions(Z_CRL* crl) {
    int rc = encoded(crl);
    if (rc != 0) return rc;
    Z_LIB_CTX* lib = nullptr;
    Z_MEM* mem = nullptr;
    std::int32_t count = 0;
    rc = crlContext(crl, &lib, &mem);
    if (rc == 0) rc = Z_CRL_get_info(crl, Z_CRL_INFO_EXTENSION_COUNT, &count);
    if (rc != 0) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_CRITICAL_EXTENSIONS);
    // The list's own extensions are judged first, then those of the entries against the other
    // table. All go into one Findings, so an unknown critical extension in the list and another in
    // an entry make two records and one 10022.
    rc = judgeCritical(
        lib, mem, count, [&](Z_EXT* extension) { return Z_CRL_get_info(crl, Z_CRL_INFO_EXTENSION_AT, extension); },
        kListExtensions, findings);
    if (rc != 0) return rc;
    std::int32_t entries = 0;
    rc = Z_CRL_get_info(crl, Z_CRL_INFO_REVOKED_COUNT, &entries);
    for (std::int32_t i = 0; rc == 0 && i < entries; ++i) {
        // Made inside the loop so that each entry is cleared before the next is read.
        Entry entry(mem);
        std::int32_t extensions = 0;
        rc = zi_crl_get_entry(crl, i, &entry.record);
        if (rc == 0) rc = zi_crl_entry_get_info(&entry.record, Z_CRL_ENTRY_EXTENSION_COUNT, &extensions);
        if (rc == 0) {
            rc = judgeCritical(
                lib, mem, extensions,
                [&](Z_EXT* extension) {
                    // The callback reads from the entry of this round, so `entry` must outlive the
                    // judgeCritical call.
                    return zi_crl_entry_get_info(&entry.record, Z_CRL_ENTRY_EXTENSION_AT, extension);
                },
                kEntryExtensions, findings);
        }
    }
    // A failure to read outranks the findings, but those recorded before it stay on the list.
    return rc != 0 ? rc : findings.result();
}

int zi_crl_chk_signature_algorithm_match(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t outer = 0;
    std::int32_t inner = 0;
    int rc = Z_CRL_get_info(crl, Z_CRL_INFO_OUTER_SIGNATURE_ALG, &outer);
    if (rc == 0) rc = Z_CRL_get_info(crl, Z_CRL_INFO_SIGNATURE_ALG, &inner);
    if (rc != 0) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_SIGNATURE_ALGORITHM);
    // What is compared is the two algorithm ids, one from outside the signed part and one from
    // inside it.
    if (outer != inner) findings.add(ZI_CRL_CHK_R_ALGORITHM_MISMATCH, __LINE__);
    return findings.result();
}

int zi_crl_chk_issuer_not_empty(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA issuer{};
    const int rc = Z_CRL_get_info(crl, Z_CRL_INFO_ISSUER, &issuer);
    if (rc != 0) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_ISSUER);
    if (issuer.length <= kEmptyNameDer) findings.add(ZI_CRL_CHK_R_ISSUER_EMPTY, __LINE__);
    return findings.result();
}

int zi_crl_chk_this_update_encoding(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_TIME_ENCODING);
    // A code from timeRule means the date could not be judged and is passed on; a wrong encoding
    // arrives through `findings`.
    const int rc = timeRule(crl, Z_CRL_INFO_THIS_UPDATE, Z_CRL_INFO_THIS_UPDATE_TIME, findings);
    return rc != 0 ? rc : findings.result();
}

int zi_crl_chk_next_update(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    Z_CRL_TIME_ITEM item{};
    const int rc = Z_CRL_get_info(crl, Z_CRL_INFO_NEXT_UPDATE, &item);
    // This first read is there to tell an absent date from a failure: timeRule would pass
    // Z_ERR_NOT_FOUND on as an error. Absence is recorded under the next-update function code, a
    // wrong encoding under the code shared with thisUpdate.
    if (rc == Z_ERR_NOT_FOUND) {
        Findings absent = crlFindings(crl, ZI_CRL_CHK_F_NEXT_UPDATE);
        absent.add(ZI_CRL_CHK_R_NO_NEXT_UPDATE, __LINE__);
        return absent.result();
    }
    if (rc != 0) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_TIME_ENCODING);
    const int judged = timeRule(crl, Z_CRL_INFO_NEXT_UPDATE, Z_CRL_INFO_NEXT_UPDATE_TIME, findings);
    return judged != 0 ? judged : findings.result();
}

int zi_crl_chk_authority_key_identifier(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    ListExtension aki;
    bool present = false;
    int rc = aki.read(crl, kAuthorityKeyId, &present);
    if (rc != 0) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_AUTHORITY_KEY_ID);
    // Absence is itself a finding here, unlike in the checks of optional extensions further down.
    if (!present) {
        findings.add(ZI_CRL_CHK_R_AKI_ABSENT, __LINE__);
        return findings.result();
    }
    std::int32_t count = 0;
    rc = aki.walk(&count);
    if (rc != 0) return rc;
    // Settled before going down, as there is no first child to stand on.
    if (count == 0) {
        findings.add(ZI_CRL_CHK_R_NO_KEY_IDENTIFIER, __LINE__);
        return findings.result();
    }
    Element first;
    rc = aki.walker.down();
    if (rc == 0) rc = aki.walker.element(&first);
    if (rc != 0) return rc;
    // Looking at the first child is enough, because the key identifier [0] precedes the other
    // fields of the sequence. A value that starts with [1] therefore has none. The class is tested
    // first so that a universal tag is reported as malformed, not as a missing identifier.
    if (!first.isContextClass())
        findings.add(ZI_CRL_CHK_R_MALFORMED, __LINE__);
    else if (!first.isContext(0))
        findings.add(ZI_CRL_CHK_R_NO_KEY_IDENTIFIER, __LINE__);
    return findings.result();
}

int zi_crl_chk_crl_number(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    ListExtension number;
    bool present = false;
    int rc = number.read(crl, kCrlNumber, &present);
    if (rc != 0) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_CRL_NUMBER);
    if (!present) {
        findings.add(ZI_CRL_CHK_R_NUMBER_ABSENT, __LINE__);
        return findings.result();
    }
    // The flag and the value are judged separately, so a critical number that is also too long
    // gives two records.
    if (number.extension.critical) findings.add(ZI_CRL_CHK_R_NUMBER_CRITICAL, __LINE__);
    std::int32_t count = 0;
    Element value;
    // The walk is wanted for its cursor, which then stands on the INTEGER itself; `count` is not
    // used.
    rc = number.walk(&count);
    if (rc == 0) rc = number.walker.element(&value);
    if (rc != 0) return rc;
    // The length is looked at once the tag is known to be INTEGER, so one value gives at most one
    // of these two findings.
    if (!value.isUniversal(kIntegerTag))
        findings.add(ZI_CRL_CHK_R_MALFORMED, __LINE__);
    else if (value.node.node.contentLength > kMaxNumberOctets)
        findings.add(ZI_CRL_CHK_R_NUMBER_TOO_LONG, __LINE__);
    return findings.result();
}

int zi_crl_chk_delta_crl_indicator(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    ListExtension delta;
    bool present = false;
    const int rc = delta.read(crl, kDeltaIndicator, &present);
    // A list without the indicator is not a delta list, and passes.
    if (rc != 0 || !present) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_DELTA_INDICATOR);
    if (!delta.extension.critical) findings.add(ZI_CRL_CHK_R_DELTA_NOT_CRITICAL, __LINE__);
    return findings.result();
}

int zi_crl_chk_issuing_distribution_point(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    ListExtension point;
    bool present = false;
    int rc = point.read(crl, kIssuingPoint, &present);
    if (rc != 0 || !present) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_ISSUING_POINT);
    if (!point.extension.critical) findings.add(ZI_CRL_CHK_R_ISSUING_POINT_NOT_CRITICAL, __LINE__);
    std::int32_t count = 0;
    rc = point.walk(&count);
    if (rc != 0) return rc;
    // eachChild would accept an empty sequence without a word, so it is recorded here.
    if (count == 0) {
        findings.add(ZI_CRL_CHK_R_ISSUING_POINT_EMPTY, __LINE__);
        return findings.result();
    }
    Walk& walk = point.walker;
    // A visitor can stop eachChild early by returning a non-zero code, which would read as a
    // failure. This flag turns the remaining visits into no-ops instead, and the cursor still ends
    // where it started.
    bool ended = false;
    rc = walk.eachChild([&](std::int32_t) {
        if (ended) return 0;
        Element field;
        const int read = walk.element(&field);
        if (read != 0) return read;
        // A field of another class is recorded but does not end the scan, so a later [4] is still
        // judged.
        if (!field.isContextClass()) {
            findings.add(ZI_CRL_CHK_R_MALFORMED, __LINE__);
        } else if (field.isContext(kIndirectCrl)) {
            // A BOOLEAN has one content byte. FF is recorded as indirect, 00 passes and the scan
            // goes on, and a length of 0 or 2 is recorded as malformed. The length is tested
            // before content[0] is read.
            const bool oneByte = field.node.node.contentLength == 1;
            if (oneByte && field.node.node.content[0] != 0) {
                findings.add(ZI_CRL_CHK_R_INDIRECT, __LINE__);
                ended = true;
            } else if (!oneByte) {
                findings.add(ZI_CRL_CHK_R_MALFORMED, __LINE__);
                ended = true;
            }
        }
        return 0;
    });
    return rc != 0 ? rc : findings.result();
}

int zi_crl_chk_freshest_crl(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    ListExtension freshest;
    bool present = false;
    int rc = freshest.read(crl, kFreshestCrl, &present);
    if (rc != 0 || !present) return rc;
    // A second extension object, because `freshest` is still needed for its flag and value.
    ListExtension delta;
    bool isDelta = false;
    rc = delta.read(crl, kDeltaIndicator, &isDelta);
    if (rc != 0) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_FRESHEST_CRL);
    // Presence in a delta list, the critical flag and the fields of the points are judged
    // independently, so one list can collect findings from all three.
    if (isDelta) findings.add(ZI_CRL_CHK_R_FRESHEST_IN_DELTA, __LINE__);
    if (freshest.extension.critical) findings.add(ZI_CRL_CHK_R_FRESHEST_CRITICAL, __LINE__);
    std::int32_t count = 0;
    rc = freshest.walk(&count);
    if (rc == 0) rc = onlyPointNames(freshest.walker, findings, ZI_CRL_CHK_R_FRESHEST_FIELD, ZI_CRL_CHK_R_MALFORMED);
    return rc != 0 ? rc : findings.result();
}

int zi_crl_chk_authority_info_access(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    ListExtension access;
    bool present = false;
    int rc = access.read(crl, kAuthorityInfoAccess, &present);
    if (rc != 0 || !present) return rc;
    Findings findings = crlFindings(crl, ZI_CRL_CHK_F_AUTHORITY_INFO_ACCESS);
    if (access.extension.critical) findings.add(ZI_CRL_CHK_R_AIA_CRITICAL, __LINE__);
    std::int32_t count = 0;
    rc = access.walk(&count);
    if (rc != 0) return rc;
    // Set by any matching entry and judged after the loop, since the CA issuers entry may stand
    // anywhere in the sequence.
    bool caIssuers = false;
    Walk& walk = access.walker;
    rc = walk.eachChild([&](std::int32_t) {
        std::int32_t parts = 0;
        int step = walk.children(&parts);
        // An access description without parts is passed over. The cursor has not moved yet, so
        // returning 0 here keeps eachChild's position right.
        if (step != 0 || parts == 0) return step;
        Element method;
        step = walk.down();
        if (step == 0) step = walk.element(&method);
        if (step != 0) return step;
        // Each other method is recorded even when CA issuers is also present: OCSP beside CA
        // issuers gives one finding, OCSP alone gives two, the second after the loop.
        if (method.contentIs(kCaIssuers, sizeof kCaIssuers))
            caIssuers = true;
        else
            findings.add(ZI_CRL_CHK_R_AIA_OTHER_METHOD, __LINE__);
        // Undoes the down() above; without it eachChild would step through the parts of this
        // description instead of to the next one.
        return walk.up();
    });
    if (rc != 0) return rc;
    // An empty sequence ends up here too, as no visit has set the flag.
    if (!caIssuers) findings.add(ZI_CRL_CHK_R_AIA_NO_CA_ISSUERS, __LINE__);
    return findings.result();
}

namespace {

using CrlCheck = int (*)(Z_CRL*);
// The order shows in the result, because a code other than 10022 ends the run. If the issuer is
// empty and thisUpdate then fails with 10021, the run answers 10022 and the checks from nextUpdate
// on are not called.
constexpr CrlCheck kRunOrder[] = {
    zi_crl_chk_signature_algorithm_match,
    zi_crl_chk_issuer_not_empty,
    zi_crl_chk_this_update_encoding,
    zi_crl_chk_next_update,
    zi_crl_chk_authority_key_identifier,
    zi_crl_chk_crl_number,
    zi_crl_chk_delta_crl_indicator,
    zi_crl_chk_issuing_distribution_point,
    zi_crl_chk_freshest_crl,
    zi_crl_chk_authority_info_access,
};

// The version and critical-extension checks are entries of their own and not part of the run, so a
// caller who wants everything calls all three.
constexpr ZI_CRL_CHECKS kChecks = {zi_crl_chk_version, zi_crl_chk_critical_extensions, zi_crl_chk_run};

}  // namespace

int zi_crl_chk_run(Z_CRL* crl) {
    // Tested once for the whole run; the ten checks themselves test no more than a null list.
    const int rc = encoded(crl);
    return rc != 0 ? rc : runInOrder(crl, kRunOrder, std::size(kRunOrder));
}

// The table is a constant with static lifetime, so the caller may keep the pointer and must not
// free it.
const ZI_CRL_CHECKS* zi_crl_checks() { return &kChecks; }
