#pragma once

// The Suite B state module: every certificate of the chain fits the Suite B certificate profile
// (P-256 or P-384 keys, ECDSA with SHA-256 or SHA-384, version 3, critical key usage, key
// identifiers, CA certificates with critical basic constraints and no path length) and no issuer
// is weaker than its subject. Failures are outcome 21, written into the context's reason.

#include "verify_internal.h"

int zi_suiteb_stat_cert(void* userData, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next,
                        std::int32_t depth);
int zi_suiteb_stat_chain(void* userData, Z_VERIFY_CTX* ctx, Z_STACK* walked);

// The checks of one certificate at a depth: a failed test sets the entry's state to 21; an entry
// whose check reached its end carries Z_CHAIN_SUITE_B_DONE and gives its curve. Missing subject
// or authority key identifiers or basic constraints (where needed) answer 10008.
[[nodiscard]] int zi_suiteb_check_entry(Z_CHAIN_ENTRY* entry, std::int32_t depth, std::int32_t* curve);
// The issuer-side tests of a CA certificate that is not self-signed; *state becomes 21 on a
// failed test.
[[nodiscard]] int zi_suiteb_check_issuer_fields(Z_CERT* certificate, std::int32_t* state);
// The tests of the target certificate; *state becomes 21 on a failed test.
[[nodiscard]] int zi_suiteb_check_end_entity(Z_CERT* certificate, std::int32_t* state);
