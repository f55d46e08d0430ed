#pragma once

// Small questions path validation and the stores ask a certificate: whether it has an extension
// and whether that is critical, its key-usage bits, its validity times as time objects, whether
// a key type fits a signature algorithm, and the CPS pointer of one of its policies.

#include "z_cert.h"
#include "z_data.h"

#include <cstdint>

struct Z_TIME;

// The extension ids these answer for: 0x4000, 0x4001, 0x4003, 0x4004, 0x4005, 0x4010, 0x4011,
// 0x4015, and 32784 (the key-usage bits). Any other id answers 0, as does a null certificate.
int Z_CERT_has_extension(Z_CERT* certificate, std::int32_t id);
int Z_CERT_is_extension_critical(Z_CERT* certificate, std::int32_t id);

// The key-usage BIT STRING's first content octet (after the unused-bits octet) in bits 0-7 and
// its second in bits 8-15: 10008 without the extension, 10022 for a value shorter than 4 octets.
[[nodiscard]] int zi_cert_get_key_usage(Z_CERT* certificate, std::int32_t* bits);
// 1 when the bits can be read and hold every bit of the mask, else 0.
int Z_CERT_has_key_usage(Z_CERT* certificate, std::int32_t mask);

// Field 5 (notBefore) or 6 (notAfter) into the caller's time object.
[[nodiscard]] int zi_cert_time_field(Z_CERT* certificate, std::int32_t field, Z_TIME* time);
// notBefore and notAfter into the caller's time object.
[[nodiscard]] int Z_CERT_get_not_before(Z_CERT* certificate, Z_TIME* time);
[[nodiscard]] int Z_CERT_get_not_after(Z_CERT* certificate, Z_TIME* time);

// 0 when a key of the type can make signatures of the public-key algorithm (116 DSA keys for
// DSA, 178 EC keys for ECDSA, 6 RSA keys for everything else), else 10018.
[[nodiscard]] int zi_cert_check_key_type(std::int32_t keyType, std::int32_t algorithm);

// The certificatePolicies value (DER of its SEQUENCE) searched for the PolicyInformation whose
// identifier has the content bytes `policy`: its policyQualifiers element, or an empty one when it
// has none. 10008 when no policy matches, 10022 for a malformed value.
[[nodiscard]] int zi_policy_seq_find(const Z_DATA* value, const Z_DATA* policy, Z_DATA* qualifiers);
// The IA5String content of the first id-qt-cps qualifier in a policyQualifiers element: 10008
// when there is none, 10022 for a malformed one.
[[nodiscard]] int zi_policy_qualifiers_find_cps(const Z_DATA* qualifiers, Z_DATA* cps);
// Both over the certificate's certificatePolicies: the CPS pointer of the policy, empty when the
// policy carries no qualifiers.
[[nodiscard]] int zi_cert_find_policy_cps(Z_CERT* certificate, const Z_DATA* policy, Z_DATA* cps);
