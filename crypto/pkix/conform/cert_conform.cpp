// The version-field and extension-list checks, the conformance run and the selector.

#include "cert_conform.h"

#include "cert_chk.h"
#include "chk_common.h"

#include "cert/extensions/cert_ext.h"
#include "cert/cert_methods.h"
#include "dispatch/providers.h"
#include "z_err.h"

#include <cstring>
#include <vector>

namespace {

// Judges the version against the fields present, judges the extension list as a whole, and
// publishes these two checks with the full conformance run as three operations of one method
// record. zi_cert_check_by_flags fetches such a record through the certificate, and
// zi_cert_check_with_record calls the operations its flags select. Throughout, Z_ERR_BAD_DATA
// means that a finding was recorded: it is remembered while work goes on, and other codes mean
// that the work itself failed.
constexpr const char* kSource = "zi_cert_chk";

// The extensions the list check recognises: OID content and the identifier repetitions are
// told by. authorityInfoAccess is not among them: RFC 5280 has conforming CAs mark it
// non-critical, and no validation step reads it. Nor are its access methods (id-ad-ocsp,
// id-ad-caIssuers): they name no extension, so an extension carrying one of them as its OID is
// one nothing here processes, and marked critical it must be refused (RFC 5280 section 4.2).
struct Recognised {
    std::uint8_t oid[3];
    std::uint32_t length;
    std::int32_t id;
};
// No entry may use id 0, because recognisedId answers 0 for an OID that is not in the table.
constexpr Recognised kRecognised[] = {
    {{0x55, 0x1D, 0x09}, 3, 277}, {{0x55, 0x1D, 0x0E}, 3, 82},  {{0x55, 0x1D, 0x0F}, 3, 83},
    {{0x55, 0x1D, 0x10}, 3, 84},  {{0x55, 0x1D, 0x11}, 3, 85},  {{0x55, 0x1D, 0x12}, 3, 86},
    {{0x55, 0x1D, 0x13}, 3, 87},  {{0x55, 0x1D, 0x1E}, 3, 177}, {{0x55, 0x1D, 0x1F}, 3, 103},
    {{0x55, 0x1D, 0x20}, 3, 89},  {{0x55, 0x1D, 0x21}, 3, 257}, {{0x55, 0x1D, 0x23}, 3, 90},
    {{0x55, 0x1D, 0x24}, 3, 258}, {{0x55, 0x1D, 0x25}, 3, 126}, {{0x55, 0x1D, 0x36}, 3, 259},
};

std::int32_t recognisedId(const std::uint8_t* oid, std::uint32_t length) {
    for (const Recognised& r : kRecognised) {
        // The length is compared first, so memcmp never reads beyond the three octets an entry
        // holds.
        if (r.length == length && std::memcmp(r.oid, oid, length) == 0) return r.id;
    }
    return 0;
}

// An extension seen: a recognised identifier, or an unrecognised one's OID.
struct Seen {
    std::int32_t id;
    std::vector<std::uint8_t> oid;
    // Recognised extensions are equal by id alone and keep no OID. Unrecognised ones all share id
    // 0, so without the OID comparison two different ones would count as a repeat.
    bool operator==(const Seen& other) const { return id == other.id && (id != 0 || oid == other.oid); }
};

// Answers Z_ERR_BAD_DATA once the finding is stored, so callers treat another code as a failure to
// record it and stop.
[[nodiscard]] int finding(Z_CERT* certificate, std::uint32_t function, std::uint32_t reason) {
    const int rc = zi_cert_put_error(certificate, ZI_CHK_LIBRARY, function, reason, kSource, __LINE__);
    return rc == 0 ? Z_ERR_BAD_DATA : rc;
}

[[nodiscard]] int usable(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    if (certificate->encodedLength <= 0) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
    return 0;
}

// An absent field is not an error here: status becomes 0 and the answer is false. An item of
// length 0 counts as absent too.
bool present(Z_CERT* certificate, std::int32_t id, int* status) {
    Z_CERT_ITEM item{};
    *status = Z_CERT_get_info(certificate, id, &item);
    if (*status == Z_ERR_NOT_FOUND) *status = 0;
    return *status == 0 && item.data != nullptr && item.length > 0;
}

// A missing record and an empty slot give the same answer, Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int callOperation(const ZI_CERT_METHOD* record, int n, Z_CERT* certificate) {
    const auto operation = record != nullptr ? zi_cert_op<ZiCertCheckFn>(record, n) : nullptr;
    return operation != nullptr ? operation(certificate) : Z_ERR_NOT_SUPPORTED;
}

// The record of method 29: version fields, extension list, conformance run.
const ZI_CERT_METHOD kRecord = {ZI_METHOD_HEADER_V1, reinterpret_cast<ZI_SLOT>(zi_cert_check_version_fields),
                                reinterpret_cast<ZI_SLOT>(zi_cert_check_extension_list),
                                reinterpret_cast<ZI_SLOT>(zi_cert_chk_run)};
const Z_RES_ITEM kItem = {ZI_RES_CERT, ZI_CERT_M_CONFORMANCE, ZI_CERT_BIT_X509, &ZI_PROVIDER_DEFAULT,
                          zi_res_get_plain, nullptr, &kRecord};
// The null pointer marks the end of the list. The items are static, so the list handed out by
// zi_conform_items stays valid while the program runs.
const Z_RES_ITEM* const kItems[] = {&kItem, nullptr};

}  // namespace

int zi_cert_check_version_fields(Z_CERT* certificate) {
    int rc = usable(certificate);
    if (rc != 0) return rc;
    std::int32_t version = 0;
    rc = Z_CERT_get_info(certificate, Z_CERT_INFO_VERSION, &version);
    if (rc != 0) return rc;
    std::int32_t extensions = 0;
    rc = Z_CERT_get_info(certificate, Z_CERT_INFO_EXTENSION_COUNT, &extensions);
    if (rc == Z_ERR_NOT_FOUND) extensions = 0;
    else if (rc != 0) return rc;
    bool remembered = false;
    // Versions count from 1 here, so v3 is 3. A v1 certificate with extensions and a subject
    // unique id gets both findings but a single Z_ERR_BAD_DATA.
    if (extensions > 0 && version < 3) {
        rc = finding(certificate, ZI_CHK_F_VERSION, ZI_CHK_R_EXTENSIONS_BEFORE_V3);
        if (rc != Z_ERR_BAD_DATA) return rc;
        remembered = true;
    }
    if (version < 2) {
        for (std::int32_t id : {Z_CERT_INFO_SUBJECT_UID, Z_CERT_INFO_ISSUER_UID}) {
            int status = 0;
            const bool has = present(certificate, id, &status);
            // A finding already recorded outweighs a later read failure, so the caller still
            // learns that the certificate broke a rule.
            if (status != 0) return remembered ? Z_ERR_BAD_DATA : status;
            // Ends at the first unique id found, so a certificate with both gets one finding.
            if (has) return finding(certificate, ZI_CHK_F_VERSION, ZI_CHK_R_UNIQUE_ID_IN_V1);
        }
    }
    return remembered ? Z_ERR_BAD_DATA : 0;
}

int zi_cert_check_extension_list(Z_CERT* certificate) {
    int rc = usable(certificate);
    if (rc != 0) return rc;
    Z_CERT_CTX* ctx = nullptr;
    Z_LIB_CTX* lib = nullptr;
    rc = Z_CERT_get_info(certificate, Z_CERT_INFO_CTX, &ctx);
    if (rc == 0) rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, &lib);
    if (rc != 0) return rc;
    std::vector<Seen> seen;
    bool remembered = false;
    for (std::int32_t index = 0;; ++index) {
        // Each round gets a fresh extension object, which the guard releases on every way out of
        // the round, including the break at the end of the list.
        ZEL::UniquePtr<Z_EXT> guard;
        if (Z_EXT_new(lib, certificate->mem, 0, guard.out()) != 0) return Z_ERR_ALLOC_FAILURE;
        rc = Z_EXT_set_info(guard.get(), ZI_EXT_INFO_INDEX, &index);
        if (rc != 0) return remembered ? Z_ERR_BAD_DATA : rc;
        // Past the last extension the certificate answers 10008; any other failure is a read
        // that went wrong, not the end of the list.
        rc = Z_CERT_get_info(certificate, Z_CERT_INFO_EXTENSION_AT, guard.get());
        if (rc == Z_ERR_NOT_FOUND) break;
        if (rc != 0) return remembered ? Z_ERR_BAD_DATA : rc;
        std::int32_t critical = 0;
        Z_DATA oid{};
        rc = Z_EXT_get_info(guard.get(), ZI_EXT_INFO_CRITICAL, &critical);
        if (rc == 0) rc = Z_EXT_get_info(guard.get(), ZI_EXT_INFO_OID, &oid);
        if (rc != 0) return remembered ? Z_ERR_BAD_DATA : rc;
        Seen entry{recognisedId(oid.data, oid.length), {}};
        // The bytes are copied because the entry outlives the extension object they were read
        // from.
        if (entry.id == 0) entry.oid.assign(oid.data, oid.data + oid.length);
        if (entry.id == 0 && critical != 0) {
            rc = finding(certificate, ZI_CHK_F_EXTENSION_LIST, ZI_CHK_R_UNKNOWN_CRITICAL);
            if (rc != Z_ERR_BAD_DATA) return rc;
            remembered = true;
        }
        bool repeated = false;
        // Only first occurrences are kept in the list, so an extension that appears three times
        // gives two repeat findings. An unrecognised critical one is also reported as unknown each
        // time it appears.
        for (const Seen& earlier : seen) repeated = repeated || earlier == entry;
        if (repeated) {
            rc = finding(certificate, ZI_CHK_F_EXTENSION_LIST, ZI_CHK_R_REPEATED);
            if (rc != Z_ERR_BAD_DATA) return rc;
            remembered = true;
        } else {
            seen.push_back(std::move(entry));
        }
    }
    return remembered ? Z_ERR_BAD_DATA : 0;
}

int zi_cert_conformance_run(Z_CERT* certificate, const ZiCertCheckFn* checks, std::size_t count) {
    const int rc = usable(certificate);
    return rc != 0 ? rc : zi_chk::runInOrder(certificate, checks, count);
}

int zi_cert_check_with_record(Z_CERT* certificate, const ZI_CERT_METHOD* record, std::int32_t flags) {
    const bool all = (flags & ZI_CERT_CHECK_ALL) != 0;
    // The numbers are slots of the method record: 0 for version fields, 1 for the extension list,
    // 2 for the conformance run. The version flag alone gives {0, -1, -1}, and only the all flag
    // reaches slot 2.
    const int selected[] = {(flags & ZI_CERT_CHECK_VERSION) != 0 || all ? 0 : -1,
                            (flags & ZI_CERT_CHECK_EXTENSIONS) != 0 || all ? 1 : -1, all ? 2 : -1};
    bool remembered = false;
    bool first = true;
    int status = 0;
    for (int operation : selected) {
        if (operation < 0) continue;
        status = callOperation(record, operation, certificate);
        // A finding lets the remaining operations run, whereas another failure stops the loop. If
        // slot 0 answers Z_ERR_BAD_DATA and the others answer 0, the result is still
        // Z_ERR_BAD_DATA.
        if (status == Z_ERR_BAD_DATA) {
            remembered = true;
        } else if (status != 0) {
            if (first) return status;
            return remembered ? Z_ERR_BAD_DATA : status;
        }
        first = false;
    }
    // With no operation selected the loop does nothing and the answer is 0.
    return remembered ? Z_ERR_BAD_DATA : status;
}

int zi_cert_check_by_flags(Z_CERT* certificate, std::int32_t flags) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    const void* record = nullptr;
    const int rc = zi_cert_get_method(certificate, ZI_CERT_M_CONFORMANCE, &record);
    if (rc != 0) return rc;
    return zi_cert_check_with_record(certificate, static_cast<const ZI_CERT_METHOD*>(record), flags);
}

Z_RES_LIST zi_conform_items() { return kItems; }
