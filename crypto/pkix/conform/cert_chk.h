#pragma once

// The field and extension checks of the conformance run: each judges one rule of the
// certificate profile on a decoded certificate, records every departure as a finding (library
// 35, its function code, a reason) and answers 0 (the rule holds, or the extension it looks at
// is absent), 10022 (findings recorded, the run goes on), 10017 (null certificate) or the code
// of a read or decode that failed (the run stops).

#include "z_cert.h"

#include <cstdint>

// Function codes, one per check.
enum : std::uint32_t {
    ZI_CHK_F_SIGNATURE_ALGORITHM = 103,
    ZI_CHK_F_SERIAL_NUMBER = 104,
    ZI_CHK_F_TIME_ENCODING = 105,
    ZI_CHK_F_ISSUER = 107,
    ZI_CHK_F_AUTHORITY_KEY_ID = 108,
    ZI_CHK_F_SUBJECT_KEY_ID = 109,
    ZI_CHK_F_KEY_USAGE = 110,
    ZI_CHK_F_CERTIFICATE_POLICIES = 112,
    ZI_CHK_F_SUBJECT_ALT_NAME = 113,
    ZI_CHK_F_DIRECTORY_ATTRIBUTES = 114,
    ZI_CHK_F_BASIC_CONSTRAINTS = 115,
    ZI_CHK_F_NAME_CONSTRAINTS = 116,
    ZI_CHK_F_POLICY_CONSTRAINTS = 117,
    ZI_CHK_F_CRL_DISTRIBUTION_POINTS = 118,
    ZI_CHK_F_AUTHORITY_INFO_ACCESS = 119,
    ZI_CHK_F_INHIBIT_ANY_POLICY = 120,
    ZI_CHK_F_FRESHEST_CRL = 121,
};

// Reasons.
enum : std::uint32_t {
    ZI_CHK_R_UNEXPECTED_TAG = 99,
    ZI_CHK_R_ALGORITHM_MISMATCH = 100,
    ZI_CHK_R_SERIAL_TOO_LONG = 101,
    ZI_CHK_R_ISSUER_EMPTY = 102,
    ZI_CHK_R_NOT_UTC_TIME = 103,
    ZI_CHK_R_NOT_GENERALIZED_TIME = 104,
    ZI_CHK_R_NO_KEY_IDENTIFIER = 106,
    ZI_CHK_R_AKI_CRITICAL = 107,
    ZI_CHK_R_CA_WITHOUT_SKI = 108,
    ZI_CHK_R_SKI_CRITICAL = 109,
    ZI_CHK_R_CERT_SIGN_NOT_CA = 110,
    ZI_CHK_R_KEY_USAGE_EMPTY = 112,
    ZI_CHK_R_POLICY_REPEATED = 113,
    ZI_CHK_R_ANY_POLICY_QUALIFIER = 114,
    ZI_CHK_R_NO_SUBJECT_NO_SAN = 115,
    ZI_CHK_R_NO_SUBJECT_SAN_NOT_CRITICAL = 116,
    ZI_CHK_R_DIRECTORY_ATTRIBUTES_CRITICAL = 117,
    ZI_CHK_R_PATH_LENGTH_NOT_CA = 119,
    ZI_CHK_R_SIGNING_CA_NOT_CRITICAL = 120,
    ZI_CHK_R_NAME_CONSTRAINTS_NOT_CA = 121,
    ZI_CHK_R_NAME_CONSTRAINTS_NOT_CRITICAL = 122,
    ZI_CHK_R_NAME_CONSTRAINTS_EMPTY = 123,
    ZI_CHK_R_SUBTREE_BOUNDS = 124,
    ZI_CHK_R_POLICY_CONSTRAINTS_EMPTY = 126,
    ZI_CHK_R_POLICY_CONSTRAINTS_NOT_CRITICAL = 127,
    ZI_CHK_R_POINT_WITHOUT_NAME = 128,
    ZI_CHK_R_RELATIVE_NAME_ISSUERS = 129,
    ZI_CHK_R_INHIBIT_NOT_CRITICAL = 131,
    ZI_CHK_R_AIA_CRITICAL = 132,
    ZI_CHK_R_POLICY_EMPTY = 136,
    ZI_CHK_R_NOTICE_ELEMENT = 138,
    ZI_CHK_R_SAN_EMPTY = 139,
    ZI_CHK_R_PATH_LENGTH_NEGATIVE = 140,
    ZI_CHK_R_SUBTREES_EMPTY = 141,
    ZI_CHK_R_POINTS_EMPTY = 142,
    ZI_CHK_R_POINT_NAME_EMPTY = 143,
    ZI_CHK_R_FRESHEST_CRITICAL = 146,
    ZI_CHK_R_FRESHEST_FIELD = 147,
};

// Fields and flags.
[[nodiscard]] int zi_cert_chk_signature_algorithm_match(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_serial_number_length(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_issuer_not_empty(Z_CERT* certificate);
// info 5 (notBefore) or 6 (notAfter).
[[nodiscard]] int zi_cert_chk_time_encoding(Z_CERT* certificate, std::int32_t field);
[[nodiscard]] int zi_cert_chk_not_before_encoding(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_not_after_encoding(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_inhibit_any_policy(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_authority_key_identifier(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_subject_key_identifier(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_key_usage(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_subject_alt_name(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_subject_directory_attributes(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_basic_constraints(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_policy_constraints(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_authority_info_access(Z_CERT* certificate);

// Structured extensions, walked element by element.
[[nodiscard]] int zi_cert_chk_certificate_policies(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_name_constraints(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_crl_distribution_points(Z_CERT* certificate);
[[nodiscard]] int zi_cert_chk_freshest_crl(Z_CERT* certificate);

// The eighteen checks in the run's order: 10017 null, 10014 a certificate without encoding; 10022
// when any check recorded a finding, else the first other non-zero code, else 0.
[[nodiscard]] int zi_cert_chk_run(Z_CERT* certificate);
