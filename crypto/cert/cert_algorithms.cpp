/*
 * Translates between the OID bytes found in certificates and the library's numeric ids, using two
 * constant tables: one for signature algorithms, one for public keys. Lookups by OID walk a table
 * and compare whole byte strings, while lookups by id find a row first and read the digest, the
 * NULL rule or the written OID from it. The key type of a signature id comes from a switch
 * instead, so a new DSA or ECDSA row needs a case there too. OID pointers handed out point into
 * the tables and must not be freed.
 */
#include "cert_algorithms.h"

#include "z_alg.h"
#include "z_oid.h"
#include "z_pkey.h"

#include <cstring>
#include <iterator>

namespace {

// The longest OID the table reads; anything longer is no signature algorithm of ours.
constexpr std::uint32_t kLongestOid = 20;

// Content bytes only, without tag and length octets. A length of 0 marks an unused slot, which is
// what rows with fewer than three OIDs leave behind.
struct OidBytes {
    std::uint8_t length;
    std::uint8_t bytes[10];
};

// One row: the id, its digest, whether its AlgorithmIdentifier carries NULL, and its OIDs (the
// first is the one written).
struct SignatureRow {
    std::int32_t algorithm;
    std::int32_t digest;
    bool nullParameters;
    OidBytes oids[3];
};

// 1.2.840.113549.1.1.n, 1.3.14.3.2.n, 1.2.840.10040.4.3, 1.2.840.10045.4.1 and 4.3.n.
#define PKCS1(n) {9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, n}}
// The first two arcs share one byte, 40 * 1 + 3 = 43 = 0x2B. Arcs above 127 take several bytes in
// base 128: 840 = 6 * 128 + 72 becomes 0x86, 0x48 in the other macros.
#define OIW(n) {5, {0x2B, 0x0E, 0x03, 0x02, n}}
#define X962_SIG(n) {8, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, n}}

// No OID stands in two rows, so the row order does not affect a search. SHA-1 with RSA, for
// example, is read from 1.2.840.113549.1.1.5, 1.3.14.3.2.15 and 1.3.14.3.2.29 but written as the
// first.
constexpr SignatureRow kSignatures[] = {
    {Z_ALG_MD2_RSA, Z_OID_MD2, true, {PKCS1(0x02)}},
    {Z_ALG_MD5_RSA, Z_OID_MD5, true, {PKCS1(0x04), OIW(0x03)}},
    {Z_ALG_SHA1_RSA, Z_OID_SHA1, true, {PKCS1(0x05), OIW(0x0F), OIW(0x1D)}},
    {Z_ALG_SHA224_RSA, Z_OID_SHA224, true, {PKCS1(0x0E)}},
    {Z_ALG_SHA256_RSA, Z_OID_SHA256, true, {PKCS1(0x0B)}},
    {Z_ALG_SHA384_RSA, Z_OID_SHA384, true, {PKCS1(0x0C)}},
    {Z_ALG_SHA512_RSA, Z_OID_SHA512, true, {PKCS1(0x0D)}},
    {Z_ALG_SHA1_DSA, Z_OID_SHA1, false, {{7, {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x03}}, OIW(0x0D), OIW(0x1B)}},
    {Z_ALG_SHA1_ECDSA, Z_OID_SHA1, false, {{7, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x01}}}},
    {Z_ALG_SHA224_ECDSA, Z_OID_SHA224, false, {X962_SIG(0x01)}},
    {Z_ALG_SHA256_ECDSA, Z_OID_SHA256, false, {X962_SIG(0x02)}},
    {Z_ALG_SHA384_ECDSA, Z_OID_SHA384, false, {X962_SIG(0x03)}},
    {Z_ALG_SHA512_ECDSA, Z_OID_SHA512, false, {X962_SIG(0x04)}},
};

struct KeyRow {
    std::int32_t keyType;
    OidBytes oid;
};

constexpr KeyRow kKeyAlgorithms[] = {
    {Z_PKEY_RSA, PKCS1(0x01)},
    {Z_PKEY_DSA, {7, {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01}}},
    {Z_PKEY_DSA, OIW(0x0C)},
    {Z_PKEY_DH, {9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x03, 0x01}}},
    {Z_PKEY_DH, {7, {0x2A, 0x86, 0x48, 0xCE, 0x3E, 0x02, 0x01}}},
    {Z_PKEY_EC, {7, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01}}},
    {Z_PKEY_EC, {5, {0x2B, 0x81, 0x04, 0x01, 0x0C}}},
};
// Rows 5 and 6 are picked by position, so a row inserted above them must move both indexes.
constexpr const OidBytes& kEcPublicKey = kKeyAlgorithms[5].oid;
constexpr const OidBytes& kEcAlias = kKeyAlgorithms[6].oid;

#undef PKCS1
#undef OIW
#undef X962_SIG

// The lengths are compared before the bytes, so memcmp stays inside both buffers, and the zero
// test keeps an empty input from matching an unused slot.
bool same(const OidBytes& oid, const std::uint8_t* bytes, std::uint32_t length) {
    return oid.length != 0 && oid.length == length && std::memcmp(oid.bytes, bytes, length) == 0;
}

const SignatureRow* rowOf(std::int32_t algorithm) {
    for (const SignatureRow& row : kSignatures) {
        if (row.algorithm == algorithm) return &row;
    }
    return nullptr;
}

}  // namespace

std::int32_t zi_cert_sig_alg_from_oid(const std::uint8_t* oid, std::uint32_t length) {
    if (oid == nullptr || length == 0 || length > kLongestOid) return 0;
    for (const SignatureRow& row : kSignatures) {
        for (const OidBytes& candidate : row.oids) {
            if (same(candidate, oid, length)) return row.algorithm;
        }
    }
    return 0;
}

bool zi_cert_sig_alg_oid(std::int32_t algorithm, const std::uint8_t** oid, std::uint32_t* length) {
    const SignatureRow* row = rowOf(algorithm);
    // For an unknown id both outputs are left as they were.
    if (row == nullptr) return false;
    *oid = row->oids[0].bytes;
    *length = row->oids[0].length;
    return true;
}

std::int32_t zi_cert_sig_alg_digest(std::int32_t algorithm) {
    const SignatureRow* row = rowOf(algorithm);
    return row != nullptr ? row->digest : 0;
}

bool zi_cert_sig_alg_has_null(std::int32_t algorithm) {
    const SignatureRow* row = rowOf(algorithm);
    return row != nullptr && row->nullParameters;
}

// The default also takes ids that are in no row, so an RSA answer does not show that the id is
// known.
std::int32_t zi_cert_sig_alg_key_type(std::int32_t algorithm) {
    switch (algorithm) {
    case Z_ALG_SHA1_DSA: return Z_PKEY_DSA;
    case Z_ALG_SHA1_ECDSA:
    case Z_ALG_SHA224_ECDSA:
    case Z_ALG_SHA256_ECDSA:
    case Z_ALG_SHA384_ECDSA:
    case Z_ALG_SHA512_ECDSA: return Z_PKEY_EC;
    default: return Z_PKEY_RSA;
    }
}

// No length limit is needed here, since a length that differs from the row's ends the comparison
// before a byte is read.
std::int32_t zi_cert_spki_key_type(const std::uint8_t* oid, std::uint32_t length) {
    if (oid == nullptr) return 0;
    for (const KeyRow& row : kKeyAlgorithms) {
        if (same(row.oid, oid, length)) return row.keyType;
    }
    return 0;
}

bool zi_cert_spki_is_ec_alias(const std::uint8_t* oid, std::uint32_t length) {
    return oid != nullptr && same(kEcAlias, oid, length);
}

void zi_cert_ec_public_key_oid(const std::uint8_t** oid, std::uint32_t* length) {
    *oid = kEcPublicKey.bytes;
    *length = kEcPublicKey.length;
}
