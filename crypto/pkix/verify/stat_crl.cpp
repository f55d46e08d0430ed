// The CRL module: a certificate is looked up in the CRL stored with its issuer's entry. A list
// is used only when it verifies with the issuer's key, names the issuer, is current (thisUpdate
// <= reference time <= nextUpdate) and carries no critical extension this module does not
// process, on the list or on an entry; without such a list the status is undetermined (11).

#include "verify_internal.h"

#include "cert/cert_methods.h"
#include "cert/cert_queries.h"
#include "cert/extensions/cert_ext.h"
#include "pkix/conform/chk_common.h"
#include "pkix/conform/crl_chk.h"
#include "z_err.h"
#include "z_time.h"

#include <cstring>

namespace {

constexpr const char* kSource = "common/verify/stat_crl";
constexpr std::uint32_t kLibrary = 35;
constexpr std::uint32_t kFunction = 132;
// Reason recorded on the issuer's certificate when it has a key-usage extension that does not
// allow CRL signing.
constexpr std::uint32_t kNoCrlSign = 111;
// cRLSign is bit 6 of KeyUsage, counted from the top of the first octet: 0x80 >> 6 = 0x02.
constexpr std::int32_t kCrlSign = 0x2;

// Extensions this module processes, by OID content: CRL number and authority key identifier on
// the list; reason code and invalidity date on an entry.
constexpr std::uint8_t kCrlNumber[] = {0x55, 0x1D, 0x14};
// The first octet packs two arcs, 2 * 40 + 5 = 0x55; then 0x1D is 29 and 0x23 is 35, giving
// 2.5.29.35.
constexpr std::uint8_t kAuthorityKeyId[] = {0x55, 0x1D, 0x23};
constexpr std::uint8_t kReasonCode[] = {0x55, 0x1D, 0x15};
constexpr std::uint8_t kInvalidityDate[] = {0x55, 0x1D, 0x18};

// The length is compared first, so memcmp reads three octets only from an OID that has exactly
// three.
bool oidIs(const Z_DATA& oid, const std::uint8_t (&wanted)[3]) {
    return oid.length == sizeof wanted && std::memcmp(oid.data, wanted, sizeof wanted) == 0;
}

// Whether every critical extension among `count` read by `read` is one of the two processed.
template <typename Read>
[[nodiscard]] int criticalProcessed(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t count, Read read,
                                    const std::uint8_t (&first)[3], const std::uint8_t (&second)[3], bool* processed) {
    // With a count of 0 the loop is skipped and the answer is true. An error returns before
    // `processed` is written, so callers look at the status first.
    for (std::int32_t i = 0; i < count; ++i) {
        zi_chk::Extension extension;
        int rc = extension.make(lib, mem);
        // The index is stored in the extension object before the read, because the callback
        // receives nothing else that says which extension is wanted.
        if (rc == 0) rc = Z_EXT_set_info(extension.get(), ZI_EXT_INFO_INDEX, &i);
        if (rc == 0) rc = read(extension.get());
        if (rc == 0) rc = extension.load();
        Z_DATA oid{};
        if (rc == 0) rc = Z_EXT_get_info(extension.get(), ZI_EXT_INFO_OID, &oid);
        if (rc != 0) return rc;
        // One unknown critical extension settles the question, so the loop stops here. That is an
        // answer and not an error, hence status 0. Unknown extensions that are not critical are
        // passed over.
        if (extension.critical && !oidIs(oid, first) && !oidIs(oid, second)) {
            *processed = false;
            return 0;
        }
    }
    *processed = true;
    return 0;
}

// Runs criticalProcessed over the list's own extensions and then over those of each revoked entry,
// with a different pair of accepted OIDs for each. The entries are read only if the list itself
// passed.
[[nodiscard]] int noUnknownCritical(Z_CRL* crl, Z_LIB_CTX* lib, Z_MEM* mem, bool* usable) {
    std::int32_t count = 0;
    int rc = Z_CRL_get_info(crl, Z_CRL_INFO_EXTENSION_COUNT, &count);
    if (rc == 0) {
        rc = criticalProcessed(
            lib, mem, count, [&](Z_EXT* extension) { return Z_CRL_get_info(crl, Z_CRL_INFO_EXTENSION_AT, extension); },
            kCrlNumber, kAuthorityKeyId, usable);
    }
    std::int32_t entries = 0;
    if (rc == 0 && *usable) rc = Z_CRL_get_info(crl, Z_CRL_INFO_REVOKED_COUNT, &entries);
    // Ends at the first error or at the first entry with an unknown critical extension. One such
    // entry makes the whole list unusable, even if it concerns another certificate.
    for (std::int32_t i = 0; rc == 0 && *usable && i < entries; ++i) {
        Zi_CRL_ENTRY record{};
        record.mem = mem;
        std::int32_t extensions = 0;
        rc = zi_crl_get_entry(crl, i, &record);
        if (rc == 0) rc = zi_crl_entry_get_info(&record, Z_CRL_ENTRY_EXTENSION_COUNT, &extensions);
        if (rc == 0) {
            rc = criticalProcessed(
                lib, mem, extensions,
                [&](Z_EXT* extension) { return zi_crl_entry_get_info(&record, Z_CRL_ENTRY_EXTENSION_AT, extension); },
                kReasonCode, kInvalidityDate, usable);
        }
        // Runs on every pass, also when reading the entry failed, so that nothing held by the
        // record is carried past its iteration. The status is dropped to keep the one in `rc`.
        static_cast<void>(zi_crl_entry_clear(&record));
    }
    return rc;
}

// Compares the two names byte for byte, with no normalisation: names that differ only in letter
// case or string type do not match. A name that cannot be read counts as a mismatch, not as an
// error.
bool sameIssuer(Z_CRL* crl, Z_CERT* issuer) {
    Z_CERT_ITEM subject{};
    Z_DATA name{};
    return Z_CERT_get_info(issuer, Z_CERT_INFO_SUBJECT, &subject) == 0 &&
           Z_CRL_get_info(crl, Z_CRL_INFO_ISSUER, &name) == 0 && subject.data != nullptr && name.data != nullptr &&
           subject.length == name.length && std::memcmp(subject.data, name.data, name.length) == 0;
}

struct Times {
    Z_TIME_CTX* ctx = nullptr;
    Z_TIME* now = nullptr;
    Z_TIME* field = nullptr;
    Times() = default;
    // Copying is deleted because two copies would free the same handles.
    Times(const Times&) = delete;
    Times& operator=(const Times&) = delete;
    ~Times() {
        // The times are freed before the context they were created from.
        Z_TIME_free(field);
        Z_TIME_free(now);
        Z_TIME_CTX_free(ctx);
    }
};

// thisUpdate <= reference time <= nextUpdate; a list without nextUpdate is never current.
[[nodiscard]] int current(Z_VERIFY_CTX* ctx, Z_CRL* crl, bool* usable) {
    Times times;
    int rc = Z_TIME_CTX_new(ctx->params->lib, ctx->mem, &times.ctx);
    if (rc == 0) rc = Z_TIME_new(times.ctx, ctx->mem, 0, &times.now);
    if (rc == 0) rc = Z_TIME_new(times.ctx, ctx->mem, 0, &times.field);
    if (rc == 0) rc = zi_verify_reference_time(ctx, times.now);
    if (rc != 0) return rc;
    std::int32_t order = 0;
    *usable = false;
    // A thisUpdate that cannot be read makes the list unusable but is not an error, so the caller
    // reports an undetermined status instead of stopping.
    if (Z_CRL_get_info(crl, Z_CRL_INFO_THIS_UPDATE_TIME, times.field) != 0) return 0;
    rc = Z_TIME_compare(times.now, times.field, &order);
    // `order` is negative when the reference time is the earlier one. With a reference of 12:00
    // and a thisUpdate of 13:00 the function returns 0 and `usable` stays false; equal times give
    // 0 and pass.
    if (rc != 0 || order < 0) return rc;
    // The same time object is reused, as thisUpdate is no longer needed once compared.
    if (Z_CRL_get_info(crl, Z_CRL_INFO_NEXT_UPDATE_TIME, times.field) != 0) return 0;
    rc = Z_TIME_compare(times.now, times.field, &order);
    if (rc != 0 || order > 0) return rc;
    *usable = true;
    return 0;
}

// Applies the tests in turn: name, signature, time, extensions. Status 0 with `usable` false means
// the list must not be consulted; a nonzero status means a test could not be carried out.
// current() may raise `usable` to true and noUnknownCritical() may take it back, so the flag
// counts only after the last step.
[[nodiscard]] int usableList(Z_VERIFY_CTX* ctx, Z_CRL* crl, Z_CERT* issuer, bool* usable) {
    *usable = false;
    if (!sameIssuer(crl, issuer)) return 0;
    if (!zi_crl_signed_by(crl, issuer)) return 0;
    int rc = current(ctx, crl, usable);
    if (rc != 0 || !*usable) return rc;
    return noUnknownCritical(crl, ctx->params->lib, ctx->mem, usable);
}

}  // namespace

int zi_crl_check_by_flags(Z_CRL* crl, std::uint32_t flags) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    const ZI_CRL_CHECKS* checks = zi_crl_checks();
    using Check = int (*)(Z_CRL*);
    const bool all = (flags & Z_VERIFY_F_CRL_ALL) != 0;
    const Check selected[] = {all || (flags & Z_VERIFY_F_CRL_VERSION) != 0 ? checks->version : nullptr,
                              all || (flags & Z_VERIFY_F_CRL_CRITICAL) != 0 ? checks->criticalExtensions : nullptr,
                              all ? checks->run : nullptr};
    // Kept apart from `selected` so that a check nobody asked for (skipped) differs from one that
    // was asked for but has no function in the table (not supported).
    const bool wanted[] = {all || (flags & Z_VERIFY_F_CRL_VERSION) != 0, all || (flags & Z_VERIFY_F_CRL_CRITICAL) != 0,
                           all};
    int kept = 0;
    int last = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!wanted[i]) continue;
        last = selected[i] != nullptr ? selected[i](crl) : Z_ERR_NOT_SUPPORTED;
        // Bad data is remembered while the remaining checks still run; any other error ends the
        // loop at once. If the version check gives bad data and the critical-extension check gives
        // 0, the result is still bad data.
        if (last == Z_ERR_BAD_DATA) {
            kept = last;
        } else if (last != 0) {
            return last;
        }
    }
    return kept != 0 ? kept : last;
}

// Sets the state of `entry` from the CRL held by `next`, its issuer's entry. Problems of the CRL
// or of the issuer are recorded against `next` at depth + 1; the certificate looked up gets its
// own state.
int zi_verify_stat_crl(void*, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next, std::int32_t depth) {
    if (ctx == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    if (next == nullptr) return 0;  // the topmost entry is not tested
    // Cleared first, so that a bit left from earlier does not survive the returns below that never
    // set it.
    entry->flags &= ~Z_CHAIN_REVOCATION_TESTED;
    if (entry->certificate == nullptr) return 0;
    Z_CRL* crl = next->crl;
    if (crl == nullptr) return zi_chain_entry_set_state(entry, Z_VERIFY_UNDETERMINED);
    int rc = 0;
    // A CRL failing the selected checks is charged to the issuer's entry. If recording that
    // succeeds, control goes on to the tests below, which still decide the state of `entry`.
    if (zi_crl_check_by_flags(crl, zi_verify_composite(ctx->params) & Z_VERIFY_F_CRL_CHECKS) != 0) {
        rc = zi_chain_entry_set_state(next, Z_VERIFY_BAD_CRL);
        if (rc == 0) rc = zi_verify_ctx_set_error(ctx, Z_VERIFY_BAD_CRL, depth + 1);
        if (rc != 0) return rc;
    }
    // The usage bit is demanded only when the issuer carries extension 0x4001; an issuer without
    // it passes.
    if (Z_CERT_has_extension(next->certificate, 0x4001) != 0 &&
        Z_CERT_has_key_usage(next->certificate, kCrlSign) == 0) {
        static_cast<void>(zi_cert_put_error(next->certificate, kLibrary, kFunction, kNoCrlSign, kSource, __LINE__));
        rc = zi_chain_entry_set_state(next, Z_VERIFY_BAD_EXTENSION);
        if (rc == 0) rc = zi_verify_ctx_set_error(ctx, Z_VERIFY_BAD_EXTENSION, depth + 1);
        entry->flags |= Z_CHAIN_REVOCATION_TESTED;
        if (rc == 0) rc = zi_chain_entry_set_state(entry, Z_VERIFY_UNDETERMINED);
        return rc;
    }
    bool usable = false;
    rc = usableList(ctx, crl, next->certificate, &usable);
    if (rc != 0) return rc;
    if (!usable) return zi_chain_entry_set_state(entry, Z_VERIFY_UNDETERMINED);
    // Status 0 means the certificate was found among the revoked ones. Not found is the good
    // outcome; any other status leaves the question open.
    rc = zi_crl_find_revoked(crl, entry->certificate, nullptr);
    if (rc == 0) return zi_chain_entry_set_state(entry, Z_VERIFY_REVOKED);
    if (rc == Z_ERR_NOT_FOUND) {
        entry->flags |= Z_CHAIN_REVOCATION_TESTED;
        return zi_chain_entry_set_state(entry, Z_VERIFY_OK);
    }
    // The entry is marked before the lookup's own error is returned, so its state does not suggest
    // an answer.
    static_cast<void>(zi_chain_entry_set_state(entry, Z_VERIFY_UNDETERMINED));
    return rc;
}
