// The extended-validation module: the per-certificate and per-chain functions, the order of the
// checks, and the dates they read.

#include "ev_module.h"

#include "cert/cert_queries.h"
#include "cert/extensions/cert_ext.h"
#include "z_err.h"
#include "z_time.h"

namespace {

constexpr std::uint32_t kEvBit = 0;
constexpr std::int32_t kMaxMonths = 27;
constexpr std::int32_t kMonthsPerYear = 12;
constexpr std::int32_t kSecondsPerMinute = 60;
constexpr std::int32_t kMinutesPerHour = 60;
constexpr std::int32_t kHoursPerDay = 24;
constexpr std::int32_t kGeneralizedDigits = 14;
constexpr std::int32_t kTimeText = 32;
constexpr std::int32_t kYear2006 = 2006;
constexpr std::int32_t kOctober = 10;
constexpr std::int32_t kSanDnsName = ZI_EXT_INFO_SAN_FIRST + 2;

// A time context and one time object, freed on every path.
struct Time {
    // The time object is made from the context, so the destructor frees it first. Copying is
    // deleted because two copies would free the same pair twice.
    Z_TIME_CTX* ctx = nullptr;
    Z_TIME* time = nullptr;
    Time() = default;
    Time(const Time&) = delete;
    Time& operator=(const Time&) = delete;
    ~Time() {
        Z_TIME_free(time);
        Z_TIME_CTX_free(ctx);
    }
    // If the context cannot be made, the time object is not attempted and the first error is
    // returned.
    [[nodiscard]] int make(Z_LIB_CTX* lib, Z_MEM* mem) {
        int rc = Z_TIME_CTX_new(lib, mem, &ctx);
        return rc != 0 ? rc : Z_TIME_new(ctx, mem, 0, &time);
    }
};

// Reads count decimal digits starting at from: in "20061001000000", from 4 and count 2 give 10.
// The caller must have checked that these characters are digits.
std::int32_t digits(const std::uint8_t* text, std::int32_t from, std::int32_t count) {
    std::int32_t value = 0;
    for (std::int32_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

bool leapYear(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days of the month before the given month (1-12): December's for January.
std::int32_t daysOfPreviousMonth(std::int32_t month, std::int32_t year) {
    // The table is shifted by one place: index 0 is December, so March (3) reads index 2,
    // February, which is 28 or 29 by the year.
    static constexpr std::int32_t kDays[] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
    // zi_ev_time_fields checks digits but not ranges, so a month such as 13 can arrive here; it
    // falls back to index 0 and 31 days instead of reading past the table.
    const std::int32_t index = month >= 1 && month <= 12 ? month - 1 : 0;
    if (index == 2) return leapYear(year) ? 29 : 28;
    return kDays[index];
}

// Step 1: a subscriber's validity period is at most 27 months.
bool periodFits(const ZI_EV_CHECK* check) {
    // The dates must have been read already. From 2007-01-15 to 2009-04-15 is 2 years and 3
    // months, 27 months with nothing left over, and fits; one second more does not.
    ZI_EV_FIELDS period{};
    if (zi_ev_period(check, &period) != 0) return false;
    const std::int32_t months = kMonthsPerYear * period.year + period.month;
    if (months > kMaxMonths) return false;
    if (months < kMaxMonths) return true;
    return period.day <= 0 && period.hour == 0 && period.minute == 0 && period.second == 0;
}

}  // namespace

// Takes the first 14 characters as YYYYMMDDHHMMSS and ignores what follows. "20061001000000Z"
// gives year 2006, month 10, day 1 and a time of zero.
int zi_ev_time_fields(const Z_TIME* time, ZI_EV_FIELDS* out) {
    if (time == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    std::uint8_t text[kTimeText] = {};
    std::int32_t length = 0;
    int rc = Z_TIME_to_string(time, Z_TIME_FORM_GENERALIZED, text, &length, kTimeText);
    if (rc != 0) return rc;
    if (length < kGeneralizedDigits || length > kTimeText) return Z_ERR_BAD_DATA;
    for (std::int32_t i = 0; i < kGeneralizedDigits; ++i) {
        if (text[i] < '0' || text[i] > '9') return Z_ERR_BAD_DATA;
    }
    *out = ZI_EV_FIELDS{digits(text, 0, 4),  digits(text, 4, 2),  digits(text, 6, 2),
                        digits(text, 8, 2),  digits(text, 10, 2), digits(text, 12, 2)};
    return 0;
}

// One time object serves both dates, so notBefore must be split into fields before notAfter
// overwrites it. The first failure skips the remaining steps and is kept in status; the return
// value only says whether both dates are usable.
int zi_ev_read_dates(ZI_EV_CHECK* check) {
    if (check == nullptr || check->entry == nullptr) return 0;
    Z_CERT* certificate = check->entry->certificate;
    Time time;
    int rc = time.make(check->lib, check->entry->mem);
    if (rc == 0) rc = Z_CERT_get_not_before(certificate, time.time);
    if (rc == 0) rc = zi_ev_time_fields(time.time, &check->notBefore);
    if (rc == 0) rc = Z_CERT_get_not_after(certificate, time.time);
    if (rc == 0) rc = zi_ev_time_fields(time.time, &check->notAfter);
    check->status = rc;
    if (rc != 0) return 0;
    const ZI_EV_FIELDS& from = check->notBefore;
    // A notBefore of 30 September 2006 sets the flag, 1 October 2006 does not. The key usage and
    // basic constraints checks are milder on a root that carries it.
    if (from.year < kYear2006 || (from.year == kYear2006 && from.month < kOctober)) {
        check->state |= ZI_EV_BEFORE_OCTOBER_2006;
    }
    return 1;
}

int zi_ev_period(const ZI_EV_CHECK* check, ZI_EV_FIELDS* out) {
    if (check == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_EV_FIELDS& from = check->notBefore;
    const ZI_EV_FIELDS& to = check->notAfter;
    ZI_EV_FIELDS d{to.year - from.year, to.month - from.month, to.day - from.day,
                   to.hour - from.hour, to.minute - from.minute, to.second - from.second};
    // The borrows must run from seconds up to years, since each one can push the next field below
    // zero.
    if (d.second < 0) {
        d.second += kSecondsPerMinute;
        --d.minute;
    }
    if (d.minute < 0) {
        d.minute += kMinutesPerHour;
        --d.hour;
    }
    if (d.hour < 0) {
        d.hour += kHoursPerDay;
        --d.day;
    }
    // From 2007-01-15 to 2009-04-14 the day is -1 and borrows the 31 days of December, the month
    // before notBefore's: 30 days, and the months drop from 3 to 2.
    if (d.day < 0) {
        d.day += daysOfPreviousMonth(from.month, from.year);
        --d.month;
    }
    if (d.month < 0) {
        d.month += kMonthsPerYear;
        --d.year;
    }
    // Years are still negative only when notAfter lies before notBefore. periodFits takes this
    // error as a period that does not fit.
    if (d.year < 0) return Z_ERR_BAD_RANGE;
    *out = d;
    return 0;
}

// Stops at the first sub-check that does not pass. Period, subject and DNS name are checked for
// subscribers only, revocation pointers for CAs only.
int zi_ev_check(ZI_EV_CHECK* check) {
    if (check == nullptr || check->entry == nullptr) return 0;
    const bool subscriber = check->level == ZI_EV_SUBSCRIBER;
    if (subscriber) {
        if (!periodFits(check)) return 0;
        // Must come before the name test below, because it sets the common name flag that the test
        // reads.
        if (zi_ev_check_subject(check) != 1) return 0;
        Z_DATA dnsName{};
        // A DNS name that cannot be read counts as absent. One with a '*' anywhere fails the
        // certificate.
        if (Z_CERT_get_info(check->entry->certificate, kSanDnsName, &dnsName) == 0 && dnsName.data != nullptr) {
            check->state |= ZI_EV_HAS_DNS_NAME;
            for (std::uint32_t i = 0; i < dnsName.length; ++i) {
                if (dnsName.data[i] == '*') return 0;
            }
        }
        // A subscriber needs a common name or a DNS name; either is enough.
        if ((check->state & (ZI_EV_HAS_COMMON_NAME | ZI_EV_HAS_DNS_NAME)) == 0) return 0;
    }
    if (zi_ev_check_algorithms(check) != 1) return 0;
    if (zi_ev_check_key_usage(check) != 1) return 0;
    if (zi_ev_check_basic_constraints(check) != 1) return 0;
    if (zi_ev_check_policy(check) != 1) return 0;
    if (!subscriber) {
        if (zi_ev_check_crl_points(check) != 1) return 0;
        if (zi_ev_check_ocsp_access(check) != 1) return 0;
        // Each of the two checks passes when its extension is absent and only records what it
        // found, so the demand for at least one pointer is made here.
        if ((check->state & (ZI_EV_HAS_CRL_POINTS | ZI_EV_HAS_OCSP)) == 0) return 0;
    }
    return 1;
}

// Always returns 0: the verdict travels in the entry's flags, where zi_ev_stat_chain picks it up.
int zi_ev_stat_cert(void*, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY*, std::int32_t depth) {
    if (ctx == nullptr || entry == nullptr || entry->certificate == nullptr) return 0;
    const std::uint32_t flags = zi_verify_composite(ctx->params);
    if ((entry->done & Z_CHAIN_DONE_EV) != 0 || (flags & Z_VERIFY_F_EV_ENFORCED) == 0) return 0;
    // Clears an earlier mark first, so a check that stops halfway cannot leave the entry marked as
    // passed.
    entry->flags &= ~Z_CHAIN_EV_PASSED;
    ZI_EV_CHECK check{};
    check.options = ctx->params->extOptions;
    check.depth = depth;
    check.lib = ctx->params->lib;
    check.params = ctx->params;
    check.ctx = ctx;
    check.entry = entry;
    if ((entry->flags & Z_CHAIN_SELF_SIGNED) != 0) check.state |= ZI_EV_SELF_SIGNED;
    if (zi_ev_read_dates(&check) == 1) {
        if (Z_CERT_get_info(entry->certificate, Z_CERT_INFO_VERSION, &check.version) != 0) return 0;
        // Position decides before signature: a self-signed certificate at depth 0 is a subscriber,
        // and only one higher up is a root.
        check.level = depth == 0 ? ZI_EV_SUBSCRIBER
                      : (entry->flags & Z_CHAIN_SELF_SIGNED) != 0 ? ZI_EV_ROOT
                                                                  : ZI_EV_SUBORDINATE;
        if (zi_ev_check(&check) == 1) entry->flags |= Z_CHAIN_EV_PASSED;
    }
    // A failed read left its code in status, so the entry is not marked done and a later call can
    // check it again. A plain failure of the profile is final.
    if (check.status == 0) entry->done |= Z_CHAIN_DONE_EV;
    return 0;
}

int zi_ev_stat_chain(void*, Z_VERIFY_CTX* ctx, Z_STACK* walked) {
    if (ctx == nullptr || walked == nullptr) return 0;
    const std::uint32_t flags = zi_verify_composite(ctx->params);
    // An EV-root mark alone makes no EV chain: the checks must have run on the certificates
    // below the anchor and every one of them passed.
    if ((flags & Z_VERIFY_F_EV_ENFORCED) == 0) return 0;
    // With this flag the walk does not stop at a trusted entry, and trusted entries must then have
    // passed the checks too.
    const bool throughAnchors = (flags & Z_VERIFY_F_KEEP_GOING) != 0;
    bool rootMark = false;
    std::int32_t checked = 0;
    for (std::int32_t i = 0; i < walked->count; ++i) {
        const auto* entry = static_cast<const Z_CHAIN_ENTRY*>(walked->data[i]);
        if (entry == nullptr) return 0;
        // Read before the break below, so that the mark on the anchor itself still counts.
        if ((entry->flags & Z_CHAIN_EV_ROOT) != 0) rootMark = true;
        if ((entry->flags & Z_CHAIN_TRUSTED) != 0 && !throughAnchors) break;
        if ((entry->flags & Z_CHAIN_EV_PASSED) == 0) return 0;
        ++checked;
    }
    // Two passed certificates under a marked anchor give checked = 2 and set the bit. An anchor
    // standing alone breaks out with checked = 0 and does not.
    if (rootMark && checked > 0) return zi_verify_ctx_set_result_bit(ctx, kEvBit, 1);
    return 0;
}
