#pragma once

// The algorithms a certificate names: its signature algorithms (ids, OIDs, digests, the key type
// each needs) and the public-key algorithms of a subjectPublicKeyInfo (the key type they give).

#include <cstdint>

// The signature algorithm id of an OID's content bytes (every OID a row lists, the older
// aliases included); 0 for a longer or unlisted OID.
std::int32_t zi_cert_sig_alg_from_oid(const std::uint8_t* oid, std::uint32_t length);
// The OID content bytes written for an id (the first of its row); false for an unknown id.
bool zi_cert_sig_alg_oid(std::int32_t algorithm, const std::uint8_t** oid, std::uint32_t* length);
// The digest id of a signature algorithm id; 0 for other ids.
std::int32_t zi_cert_sig_alg_digest(std::int32_t algorithm);
// True for the RSA signature ids, whose AlgorithmIdentifier carries NULL parameters; DSA and
// ECDSA identifiers carry none.
bool zi_cert_sig_alg_has_null(std::int32_t algorithm);
// The key type the algorithm signs with: 116 DSA, 178 EC, otherwise 6 RSA.
std::int32_t zi_cert_sig_alg_key_type(std::int32_t algorithm);

// The key type of a subjectPublicKeyInfo's algorithm OID content; 0 for an unknown algorithm.
std::int32_t zi_cert_spki_key_type(const std::uint8_t* oid, std::uint32_t length);
// True for the OID of the EC algorithm's second name, 1.3.132.1.12, which is read as
// id-ecPublicKey.
bool zi_cert_spki_is_ec_alias(const std::uint8_t* oid, std::uint32_t length);
// The content bytes of id-ecPublicKey.
void zi_cert_ec_public_key_oid(const std::uint8_t** oid, std::uint32_t* length);
