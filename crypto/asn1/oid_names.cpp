// Fixed display names of the signature and digest algorithm numbers.

#include "asn1/oid.h"

#include "z_alg.h"
#include "z_err.h"

#include <cstring>

namespace {

// Pairs an algorithm number with a literal, so a table needs no set-up at run time.
struct DisplayName {
    std::int32_t algorithm;
    const char* text;
};

// Searched from the top by copyName, so the order of rows matters only if two share a number: the
// first would win. A new algorithm needs just a new row.
constexpr DisplayName kSignatureNames[] = {
    {Z_OID_RSA_MD2, "MD2 with RSA Encryption"},
    {Z_OID_RSA_MD5, "MD5 with RSA Encryption"},
    {Z_OID_RSA_SHA1, "SHA1 with RSA Encryption"},
    {Z_OID_DSA_SHA1, "SHA1 with DSA Encryption"},
    {Z_OID_RSA_SHA256, "SHA256 with RSA Encryption"},
    {Z_OID_RSA_SHA384, "SHA384 with RSA Encryption"},
    {Z_OID_RSA_SHA512, "SHA512 with RSA Encryption"},
    {Z_OID_RSA_SHA224, "SHA224 with RSA Encryption"},
    {Z_OID_ECDSA_SHA1, "SHA1 with ECDSA Encryption"},
    {Z_OID_ECDSA_SHA224, "SHA-224 with ECDSA Encryption"},
    {Z_OID_ECDSA_SHA256, "SHA-256 with ECDSA Encryption"},
    {Z_OID_ECDSA_SHA384, "SHA-384 with ECDSA Encryption"},
    {Z_OID_ECDSA_SHA512, "SHA-512 with ECDSA Encryption"},
    {Z_OID_DSA_SHA224, "SHA224 with DSA Encryption"},
    {Z_OID_DSA_SHA256, "SHA256 with DSA Encryption"},
    {Z_OID_DSA_SHA384, "SHA384 with DSA Encryption"},
    {Z_OID_DSA_SHA512, "SHA512 with DSA Encryption"},
    {Z_ALG_SHA1_RSA_X931, "SHA1 with X9.31 RSA Encryption"},
    {Z_ALG_SHA256_RSA_X931, "SHA256 with X9.31 RSA Encryption"},
    {Z_ALG_SHA384_RSA_X931, "SHA384 with X9.31 RSA Encryption"},
    {Z_ALG_SHA512_RSA_X931, "SHA512 with X9.31 RSA Encryption"},
    {Z_ALG_SHA256_RSA_PSS, "SHA256 with RSA PSS Encryption"},
    {Z_ALG_SHA1_RSA_PSS, "SHA1 with RSA PSS Encryption"},
    {Z_ALG_SHA384_RSA_PSS, "SHA384 with RSA PSS Encryption"},
    {Z_ALG_SHA512_RSA_PSS, "SHA512 with RSA PSS Encryption"},
    {Z_ALG_SHA224_RSA_PSS, "SHA224 with RSA PSS Encryption"},
};

// Kept apart from the signature names, so a digest number passed to the signature lookup is
// refused unless that table lists it too.
constexpr DisplayName kDigestNames[] = {
    {Z_OID_MD2, "MD2"},       {Z_OID_MD5, "MD5"},       {Z_OID_SHA1, "SHA1"},     {Z_OID_SHA256, "SHA256"},
    {Z_OID_SHA384, "SHA384"}, {Z_OID_SHA512, "SHA512"}, {Z_OID_SHA224, "SHA224"},
};

// Copies what fits; a cut text still ends with a zero in the buffer's last byte.
template <std::size_t N>
[[nodiscard]] int copyName(const DisplayName (&table)[N], std::int32_t algorithm, std::int32_t size, char* buffer) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    for (const DisplayName& row : table) {
        if (row.algorithm != algorithm) continue;
        // Checked only once the number is found, so an unknown number is reported as a bad value
        // whatever the size. It also keeps `size - 1` below from going negative.
        if (size <= 0) return Z_ERR_BUFFER_TOO_SMALL;
        const std::size_t length = std::strlen(row.text);
        // The extra one is the closing zero, which is copied along with the text.
        if (length + 1 <= static_cast<std::size_t>(size)) {
            std::memcpy(buffer, row.text, length + 1);
            return Z_OK;
        }
        // With size 5, "SHA256" becomes "SHA2" and a zero. With size 1 nothing is copied and the
        // result is an empty string.
        std::memcpy(buffer, row.text, static_cast<std::size_t>(size) - 1);
        buffer[size - 1] = 0;
        return Z_ERR_BUFFER_TOO_SMALL;
    }
    // No row matched; the buffer has not been touched.
    return Z_ERR_BAD_VALUE;
}

}  // namespace

// Callers can show the text even after Z_ERR_BUFFER_TOO_SMALL if size was positive, as it is cut
// but terminated.
int zi_sigalg_to_string(std::int32_t algorithm, std::int32_t size, char* buffer) {
    return copyName(kSignatureNames, algorithm, size, buffer);
}

// Follows the same truncation rules as the signature names, over the digest table.
int zi_digest_alg_to_string(std::int32_t algorithm, std::int32_t size, char* buffer) {
    return copyName(kDigestNames, algorithm, size, buffer);
}
