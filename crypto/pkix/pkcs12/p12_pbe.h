#pragma once

// Password-based encryption as PKCS #12 files use it, on the toolkit's one scheme table and
// crypt routine (objects/pbe): passwords in the form each scheme derives from, the PKCS #7
// EncryptedData around encrypted safe contents, and the password MAC of the file. Results are
// 0 or a library code; no output survives a failure.

#include "p12_der.h"

#include "z_data.h"

#include <cstdint>

struct Z_CR_CTX;

// Password value types.
enum : std::int32_t {
    ZI_P12_PASSWORD_TEXT = 0,   // 8-bit text
    ZI_P12_PASSWORD_BMP = 1,    // UTF-16 text that begins with a byte-order mark
    ZI_P12_PASSWORD_BYTES = 2,  // bytes used as they are
};

// A password value; bytes null means "not set". Laid out as the key objects' password record.
struct ZI_P12_PASSWORD {
    std::int32_t type;
    std::uint32_t length;
    const std::uint8_t* bytes;
};

// Results of the PKCS #12 layer beyond the library's named codes.
inline constexpr int ZI_P12_ERR_NO_PASSWORD = 10029;   // no password known for the MAC, privacy or a key
inline constexpr int ZI_P12_ERR_DECRYPT = 10030;       // decryption or MAC verification step failed
inline constexpr int ZI_P12_ERR_KEY_LOCKED = 10034;    // an encrypted key lacking its password, to be re-encrypted
inline constexpr int ZI_P12_ERR_MAC_MISMATCH = 10039;  // the MAC differs from the stored one
inline constexpr int ZI_P12_ERR_ENTRY_TYPE = 64;       // an entry of an unknown type while encoding

// Option flags that reach this layer: PKCS #5 schemes take the password bytes as they are.
inline constexpr std::uint32_t ZI_P12_OPT_PKCS5_RAW_WRITE = 0x20;
inline constexpr std::uint32_t ZI_P12_OPT_PKCS5_RAW_READ = 0x40;

// Work refused before it starts: iteration counts past this are not a file anyone made.
inline constexpr std::int32_t ZI_P12_MAX_ITERATIONS = 10000000;

// Password encoding modes.
inline constexpr std::int32_t ZI_P12_ENCODE_BMP = 1;  // RFC 7292 B.1: BMPString with two closing zero octets
inline constexpr std::int32_t ZI_P12_ENCODE_AS_IS = 0;

// Encodes a password value (mode 1: the PKCS #12 form). 10017 null value, 10020 unknown type,
// 10022 UTF-16 without a byte-order mark or of an odd length.
[[nodiscard]] int zi_pbe_password_encode(const ZI_P12_PASSWORD* value, std::int32_t mode, ZiP12Bytes* out);

// The six MAC digests.
struct ZI_P12_MAC_DIGEST {
    const std::uint8_t* oid;
    std::uint32_t oidLength;
    std::int32_t digest;
    std::int32_t hmac;
    std::uint32_t length;  // the digest's output length
};
const ZI_P12_MAC_DIGEST* zi_p12_mac_digest_by_oid(const std::uint8_t* oid, std::uint32_t length);
const ZI_P12_MAC_DIGEST* zi_p12_mac_digest_by_id(std::int32_t digest);

// EncryptedData (version 0, content type data) of `plain` under the scheme `oid` with `salt` and
// `iterations`; `options` chooses the PKCS #5 password form.
[[nodiscard]] int zi_pkcs12_encrypted_data_encode(Z_CR_CTX* ctx, std::uint32_t options, const Z_DATA* plain,
                                                  const Z_DATA* oid, const ZI_P12_PASSWORD* password,
                                                  const Z_DATA* salt, std::int32_t iterations, ZiP12Bytes* out);
// Decrypts the EncryptedData `der` (the whole of it). 10020 malformed, 10008 no algorithm, 10001
// no parameters or content, 10022 a scheme outside the table, 10030 a failed decryption.
[[nodiscard]] int zi_pkcs12_encrypted_data_decode(Z_CR_CTX* ctx, std::uint32_t options, const std::uint8_t* der,
                                                  std::uint32_t length, const ZI_P12_PASSWORD* password,
                                                  ZiP12Bytes* plain);

// The octets the scheme `oid` derives its key from: the form every bag of a file takes the
// password in. 10022 for a scheme outside the table.
[[nodiscard]] int zi_p12_scheme_password(const Z_DATA* oid, std::uint32_t options, const ZI_P12_PASSWORD* password,
                                         ZiP12Bytes* out);

// Decrypts an EncryptedPrivateKeyInfo under one of the twelve schemes into its PrivateKeyInfo.
[[nodiscard]] int zi_p12_epki_decrypt(Z_CR_CTX* ctx, std::uint32_t options, const std::uint8_t* der,
                                      std::uint32_t length, const ZI_P12_PASSWORD* password, ZiP12Bytes* plain);

// The MAC of `data`: key from the password (ID 3, u octets), then HMAC.
[[nodiscard]] int zi_pkcs12_mac_compute(Z_CR_CTX* ctx, const ZI_P12_MAC_DIGEST* digest, const Z_DATA* data,
                                        const ZI_P12_PASSWORD* password, const Z_DATA* salt,
                                        std::int32_t iterations, ZiP12Bytes* mac);

// A decoded MacData: the parts refer into the file's bytes.
struct ZI_P12_MAC_DATA {
    Z_DATA digestOid;
    Z_DATA mac;
    Z_DATA salt;
    std::int32_t iterations;  // 1 when absent
};
// Reads MacData (the whole element); 10020 malformed or an absurd iteration count.
[[nodiscard]] int zi_p12_mac_data_decode(const ZiDerElement& macData, ZI_P12_MAC_DATA* out);
// Checks the MAC in constant time; *mismatch is 0 when equal. 10008 missing parts, 10020 unknown
// digest, the password form's own code (10022) for a password without one, 10030 when the
// computation itself fails.
[[nodiscard]] int zi_pkcs12_mac_check(Z_CR_CTX* ctx, const ZI_P12_MAC_DATA* macData, const ZI_P12_PASSWORD* password,
                                      const Z_DATA* data, std::int32_t* mismatch);
