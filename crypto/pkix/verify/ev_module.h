#pragma once

// The extended-validation state module: each certificate is checked against the EV certificate
// profile (version 1.0 of the guidelines) and marked when it conforms; the chain is EV when the
// checks ran and every certificate below the anchor passed them, and the store marks the
// anchor as an EV root. The module never sets an outcome code.

#include "verify_internal.h"

struct Z_TIME;

// A broken-down UTC time.
struct ZI_EV_FIELDS {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
    std::int32_t hour;
    std::int32_t minute;
    std::int32_t second;
};

// Levels of a certificate in the chain.
enum : std::int32_t {
    ZI_EV_ROOT = 0,
    ZI_EV_SUBORDINATE = 1,
    ZI_EV_SUBSCRIBER = 2,
};

// State flags of a check.
enum : std::uint32_t {
    ZI_EV_SELF_SIGNED = 0x1,
    ZI_EV_BEFORE_OCTOBER_2006 = 0x2,
    ZI_EV_HAS_COMMON_NAME = 0x100,
    ZI_EV_HAS_DNS_NAME = 0x200,
    ZI_EV_HAS_CRL_POINTS = 0x1000,
    ZI_EV_HAS_OCSP = 0x2000,
};

// Options word bits (the parameters' extension options, default 127).
enum : std::int32_t {
    ZI_EV_OPT_NO_BUSINESS_CATEGORY = 0x1,
    ZI_EV_OPT_CA_KEY_USAGE_EXTRA = 0x2,
    ZI_EV_OPT_POLICY_WITHOUT_CPS = 0x4,
    ZI_EV_OPT_SMALL_RSA = 0x8,
    ZI_EV_OPT_NON_CRITICAL_KEY_USAGE = 0x10,
    ZI_EV_OPT_NO_ANY_POLICY = 0x20,
};

// One certificate check.
struct ZI_EV_CHECK {
    std::int32_t status;  // of the last step
    std::uint32_t state;
    std::int32_t options;
    std::int32_t depth;
    std::int32_t level;
    std::int32_t version;
    Z_LIB_CTX* lib;
    Z_VERIFY_PARAMS* params;
    Z_VERIFY_CTX* ctx;
    Z_CHAIN_ENTRY* entry;
    ZI_EV_FIELDS notBefore;
    ZI_EV_FIELDS notAfter;
};

int zi_ev_stat_cert(void* userData, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next, std::int32_t depth);
int zi_ev_stat_chain(void* userData, Z_VERIFY_CTX* ctx, Z_STACK* walked);

// 1 when the certificate conforms.
int zi_ev_check(ZI_EV_CHECK* check);
// The sub-checks: 1 passes, 0 fails.
int zi_ev_check_subject(ZI_EV_CHECK* check);
int zi_ev_check_jurisdiction(ZI_EV_CHECK* check, Z_CERT_NAME* subject);
int zi_ev_check_business_category(ZI_EV_CHECK* check, Z_CERT_NAME* subject);
int zi_ev_check_algorithms(ZI_EV_CHECK* check);
int zi_ev_check_policy(ZI_EV_CHECK* check);
int zi_ev_check_basic_constraints(ZI_EV_CHECK* check);
int zi_ev_check_crl_points(ZI_EV_CHECK* check);
int zi_ev_check_ocsp_access(ZI_EV_CHECK* check);
int zi_ev_check_key_usage(ZI_EV_CHECK* check);

// notBefore and notAfter into the record (state flag 0x2 for a notBefore before October 2006);
// 1 on success.
int zi_ev_read_dates(ZI_EV_CHECK* check);
// The time as GeneralizedTime fields; 10022 for a text shorter than 14 characters.
[[nodiscard]] int zi_ev_time_fields(const Z_TIME* time, ZI_EV_FIELDS* out);
// notAfter minus notBefore, field by field with borrows; 10019 when the years come out negative.
[[nodiscard]] int zi_ev_period(const ZI_EV_CHECK* check, ZI_EV_FIELDS* out);
