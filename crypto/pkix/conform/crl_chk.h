#pragma once

// The conformance checks of a decoded revocation list against the CRL profile: each records
// every departure as a finding on the list (library 45, its function code, a reason) and
// answers 0, 10022 (findings recorded), 10017 (null list) or the code of a read that failed.
// The version check, the critical-extension check and the run also answer 10014 for a list
// that holds no encoding.

#include <cstdint>

struct Z_CRL;

inline constexpr std::uint32_t ZI_CRL_CHK_LIBRARY = 45;

// Function codes.
enum : std::uint32_t {
    ZI_CRL_CHK_F_VERSION = 101,
    ZI_CRL_CHK_F_CRITICAL_EXTENSIONS = 102,
    ZI_CRL_CHK_F_SIGNATURE_ALGORITHM = 103,
    ZI_CRL_CHK_F_ISSUER = 104,
    ZI_CRL_CHK_F_TIME_ENCODING = 105,
    ZI_CRL_CHK_F_NEXT_UPDATE = 106,
    ZI_CRL_CHK_F_AUTHORITY_KEY_ID = 107,
    ZI_CRL_CHK_F_CRL_NUMBER = 108,
    ZI_CRL_CHK_F_DELTA_INDICATOR = 109,
    ZI_CRL_CHK_F_ISSUING_POINT = 110,
    ZI_CRL_CHK_F_FRESHEST_CRL = 111,
    ZI_CRL_CHK_F_AUTHORITY_INFO_ACCESS = 112,
};

// Reasons.
enum : std::uint32_t {
    ZI_CRL_CHK_R_MALFORMED = 100,
    ZI_CRL_CHK_R_NOT_V2 = 101,
    ZI_CRL_CHK_R_NUMBER_ABSENT = 102,
    ZI_CRL_CHK_R_AKI_ABSENT = 103,
    ZI_CRL_CHK_R_ALGORITHM_MISMATCH = 104,
    ZI_CRL_CHK_R_ISSUER_EMPTY = 105,
    ZI_CRL_CHK_R_TIME_ENCODING = 106,
    ZI_CRL_CHK_R_NO_NEXT_UPDATE = 107,
    ZI_CRL_CHK_R_NUMBER_CRITICAL = 108,
    ZI_CRL_CHK_R_NUMBER_TOO_LONG = 109,
    ZI_CRL_CHK_R_ISSUING_POINT_EMPTY = 110,
    ZI_CRL_CHK_R_UNKNOWN_CRITICAL = 111,
    ZI_CRL_CHK_R_DELTA_NOT_CRITICAL = 112,
    ZI_CRL_CHK_R_ISSUING_POINT_NOT_CRITICAL = 113,
    ZI_CRL_CHK_R_INDIRECT = 114,
    ZI_CRL_CHK_R_FRESHEST_CRITICAL = 115,
    ZI_CRL_CHK_R_FRESHEST_IN_DELTA = 116,
    ZI_CRL_CHK_R_FRESHEST_FIELD = 117,
    ZI_CRL_CHK_R_AIA_CRITICAL = 118,
    ZI_CRL_CHK_R_AIA_NO_CA_ISSUERS = 119,
    ZI_CRL_CHK_R_AIA_OTHER_METHOD = 120,
    ZI_CRL_CHK_R_NO_KEY_IDENTIFIER = 121,
};

[[nodiscard]] int zi_crl_chk_version(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_critical_extensions(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_signature_algorithm_match(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_issuer_not_empty(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_this_update_encoding(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_next_update(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_authority_key_identifier(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_crl_number(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_delta_crl_indicator(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_issuing_distribution_point(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_freshest_crl(Z_CRL* crl);
[[nodiscard]] int zi_crl_chk_authority_info_access(Z_CRL* crl);
// The ten single checks in order, going on after 10022 and stopping at any other code: 10022 when
// any recorded a finding, else the stopping code, else 0.
[[nodiscard]] int zi_crl_chk_run(Z_CRL* crl);

// The three entry points the revocation-list module reaches the checks through.
struct ZI_CRL_CHECKS {
    int (*version)(Z_CRL* crl);
    int (*criticalExtensions)(Z_CRL* crl);
    int (*run)(Z_CRL* crl);
};
const ZI_CRL_CHECKS* zi_crl_checks();
