// Password forms, EncryptedData and the password MAC of PKCS #12 files. Encryption itself is
// the toolkit's one scheme routine (zi_key_pbe_crypt); it receives the password already in the
// form the scheme derives from, as octets.

#include "p12_pbe.h"

#include "base/secure_mem.h"
#include "objects/pbe/key_pbe.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>
#include <iterator>

namespace {

// This and the digest OIDs below are content octets only, without tag and length. zi_p12_put adds
// those on writing, and the lookup compares against element content, which lacks them too.
constexpr std::uint8_t kDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
constexpr std::uint8_t kMd5[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05};
constexpr std::uint8_t kSha1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
constexpr std::uint8_t kSha224[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04};
constexpr std::uint8_t kSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr std::uint8_t kSha384[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
constexpr std::uint8_t kSha512[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};

// Each row ties a digest's OID to its digest and HMAC algorithms and its size in bytes. That size
// is both the length of the derived MAC key and the length the finished MAC must have. The lookups
// return pointers into this static table, so callers do not free them.
const ZI_P12_MAC_DIGEST kMacDigests[] = {
    {kMd5, sizeof kMd5, Z_ALG_MD5, Z_ALG_HMAC_MD5, 16},
    {kSha1, sizeof kSha1, Z_ALG_SHA1, Z_ALG_HMAC_SHA1, 20},
    {kSha224, sizeof kSha224, Z_ALG_SHA224, Z_ALG_HMAC_SHA224, 28},
    {kSha256, sizeof kSha256, Z_ALG_SHA256, Z_ALG_HMAC_SHA256, 32},
    {kSha384, sizeof kSha384, Z_ALG_SHA384, Z_ALG_HMAC_SHA384, 48},
    {kSha512, sizeof kSha512, Z_ALG_SHA512, Z_ALG_HMAC_SHA512, 64},
};

constexpr std::uint8_t kEncryptedContent = ZI_DER_CONTEXT;  // [0] IMPLICIT OCTET STRING, primitive
constexpr std::uint8_t kEncryptedContentPieces = ZI_DER_CONTEXT_CONSTRUCTED;
constexpr std::int32_t kMacOnCompute = 0x80;  // a MAC object made for computing

// Makes a view and copies nothing, so the memory behind it must outlive the item. The const_cast
// is there because Z_ITEM has no const form; in this file only crypt's output item is meant to be
// written.
Z_ITEM itemOf(const std::uint8_t* data, std::uint32_t length, std::int32_t tag = 0) {
    Z_ITEM item{};
    item.tag = tag;
    item.data = const_cast<std::uint8_t*>(data);
    item.length = static_cast<std::int32_t>(length);
    return item;
}

// The password in the form the scheme derives from: the PKCS #12 rows always take the
// BMPString; the PKCS #5 rows too unless the options ask for the bytes as they are.
[[nodiscard]] int schemePassword(const ZI_KEY_PBE_SCHEME& row, std::uint32_t options, const ZI_P12_PASSWORD* password,
                                 ZiP12Bytes* out) {
    // Either flag is enough in both directions, since this function is not told whether it serves
    // reading or writing. For the text "ab" the scheme then receives 61 62 in place of 00 61 00 62
    // 00 00.
    const bool asIs = row.family == ZI_PBE_FAMILY_PKCS5 &&
                      (options & (ZI_P12_OPT_PKCS5_RAW_WRITE | ZI_P12_OPT_PKCS5_RAW_READ)) != 0;
    return zi_pbe_password_encode(password, asIs ? ZI_P12_ENCODE_AS_IS : ZI_P12_ENCODE_BMP, out);
}

// Shared by writing (direction 1) and reading (direction 0), so both derive from the same password
// form. out is assigned only on success.
[[nodiscard]] int crypt(Z_CR_CTX* ctx, std::uint32_t options, const Z_DATA* input, const Z_DATA* oid,
                        const ZI_P12_PASSWORD* password, const Z_DATA* salt, std::int32_t iterations,
                        std::int32_t direction, ZiP12Bytes* out) {
    const Z_ITEM oidItem = itemOf(oid->data, oid->length);
    const ZI_KEY_PBE_SCHEME* row = zi_key_pbe_lookup(&oidItem);
    if (row == nullptr) return Z_ERR_FAILED;
    if (iterations < 0 || iterations > ZI_P12_MAX_ITERATIONS) return Z_ERR_BAD_FORMAT;
    ZiP12Bytes secret;
    int rc = schemePassword(*row, options, password, &secret);
    if (rc != 0) return rc;
    std::int32_t capacity = 0;
    rc = zi_key_pbe_output_length(&oidItem, static_cast<std::int32_t>(input->length), &capacity);
    if (rc != 0) return rc;
    // At least one byte is allocated so that data() is not null when the capacity is 0; the output
    // item below still states the true capacity.
    ZiP12Bytes buffer(static_cast<std::size_t>(capacity > 0 ? capacity : 1));
    Z_ITEM output = itemOf(buffer.data(), static_cast<std::uint32_t>(capacity));
    const Z_ITEM in = itemOf(input->data, input->length);
    const Z_ITEM pw = itemOf(secret.data(), static_cast<std::uint32_t>(secret.size()), ZI_PBE_PASSWORD_OCTETS);
    const Z_ITEM saltItem = itemOf(salt->data, salt->length);
    rc = zi_key_pbe_crypt(ctx, &output, &in, &oidItem, &pw, &saltItem, iterations, direction);
    // A wrong password usually surfaces as bad padding or some other cipher error, so decryption
    // failures are merged into one code. Z_ERR_NOT_AVAILABLE passes through, because it does not
    // speak about the password.
    if (rc != 0) return direction == 0 && rc != Z_ERR_NOT_AVAILABLE ? ZI_P12_ERR_DECRYPT : rc;
    // The capacity is only an upper bound; the call leaves the real length in output.length, which
    // is shorter once padding is removed.
    buffer.resize(static_cast<std::size_t>(output.length));
    *out = std::move(buffer);
    return 0;
}

// The [0] encrypted content: primitive, or constructed from OCTET STRING pieces.
[[nodiscard]] int encryptedContent(const ZiDerElement& tagged, ZiP12Bytes* out) {
    // Pieces are appended in order, so two of 8 and 16 bytes give 24 bytes of ciphertext. A
    // constructed element with no pieces gives empty ciphertext and no error. Any tag other than
    // the primitive one is read as constructed, so the caller must have checked it.
    out->clear();
    if (tagged.identifier == kEncryptedContent) {
        zi_p12_put_raw(*out, tagged.content, tagged.contentLength);
        return 0;
    }
    ZiDerCursor pieces(tagged);
    while (!pieces.atEnd()) {
        ZiDerElement piece;
        if (pieces.expect(ZI_DER_OCTET_STRING, &piece) != 0) return Z_ERR_BAD_FORMAT;
        zi_p12_put_raw(*out, piece.content, piece.contentLength);
    }
    return 0;
}

// PBE parameters: SEQUENCE { salt OCTET STRING, iterations INTEGER }, consumed exactly.
[[nodiscard]] int pbeParameters(const ZiDerElement& parameters, Z_DATA* salt, std::int32_t* iterations) {
    // A field that is absent gives Z_ERR_NOT_FOUND, one that is malformed gives Z_ERR_BAD_FORMAT.
    // The salt returned points into the DER being parsed and lives no longer than it.
    if (parameters.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_FORMAT;
    ZiDerCursor c(parameters);
    ZiDerElement saltElement;
    ZiDerElement count;
    if (c.atEnd()) return Z_ERR_NOT_FOUND;
    if (c.expect(ZI_DER_OCTET_STRING, &saltElement) != 0) return Z_ERR_BAD_FORMAT;
    if (c.atEnd()) return Z_ERR_NOT_FOUND;
    if (c.next(&count) != 0 || zi_p12_read_count(count, iterations) != 0 || !c.atEnd()) return Z_ERR_BAD_FORMAT;
    // The count comes from the file and sets how much work key derivation does, so it is capped
    // before anything is derived.
    if (*iterations > ZI_P12_MAX_ITERATIONS) return Z_ERR_BAD_FORMAT;
    *salt = {saltElement.contentLength, const_cast<std::uint8_t*>(saltElement.content)};
    return 0;
}

// Decrypts under the scheme an AlgorithmIdentifier names, with its PBE parameters.
[[nodiscard]] int decryptUnder(Z_CR_CTX* ctx, std::uint32_t options, const ZiDerElement& algorithm,
                               const ZiP12Bytes& ciphertext, const ZI_P12_PASSWORD* password, ZiP12Bytes* plain) {
    // Common end of EncryptedData and encrypted key decoding. Its errors are kept apart:
    // Z_ERR_NOT_FOUND for an empty AlgorithmIdentifier, Z_ERR_FAILED for missing parameters,
    // Z_ERR_BAD_DATA for a scheme the table does not know.
    ZiDerCursor ai(algorithm);
    ZiDerElement scheme;
    ZiDerElement parameters;
    if (ai.atEnd()) return Z_ERR_NOT_FOUND;
    if (ai.expect(ZI_DER_OID, &scheme) != 0) return Z_ERR_BAD_FORMAT;
    const bool hasParameters = !ai.atEnd();
    if (hasParameters && (ai.next(&parameters) != 0 || !ai.atEnd())) return Z_ERR_BAD_FORMAT;
    if (!hasParameters) return Z_ERR_FAILED;
    const Z_DATA oid{scheme.contentLength, const_cast<std::uint8_t*>(scheme.content)};
    const Z_ITEM oidItem = itemOf(oid.data, oid.length);
    // Checked ahead of the parameters, because an unknown scheme need not use the salt and count
    // layout. It also gives that case its own code, where crypt would return Z_ERR_FAILED.
    if (zi_key_pbe_lookup(&oidItem) == nullptr) return Z_ERR_BAD_DATA;
    Z_DATA salt{};
    std::int32_t iterations = 0;
    int rc = pbeParameters(parameters, &salt, &iterations);
    if (rc != 0) return rc;
    const Z_DATA input{static_cast<std::uint32_t>(ciphertext.size()), const_cast<std::uint8_t*>(ciphertext.data())};
    return crypt(ctx, options, &input, &oid, password, &salt, iterations, 0, plain);
}

}  // namespace

// mode matters only for the text type; the other types come out the same in both modes. An empty
// or null password gives empty output, not a closing zero unit, so it derives a different key from
// the two-byte 00 00 form.
int zi_pbe_password_encode(const ZI_P12_PASSWORD* value, std::int32_t mode, ZiP12Bytes* out) {
    if (value == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    out->clear();
    if (value->bytes == nullptr || value->length == 0) return 0;
    const std::uint8_t* bytes = value->bytes;
    const std::uint32_t length = value->length;
    // Two zero bytes are already the empty BMPString and pass unchanged whatever the type. Without
    // this, text would widen them to 2 * 2 + 2 = 6 bytes, and the BMP type would refuse them for
    // lacking a byte order mark.
    if (length == 2 && bytes[0] == 0 && bytes[1] == 0) {
        out->assign(2, 0);
        return 0;
    }
    switch (value->type) {
    case ZI_P12_PASSWORD_TEXT:
        if (mode != ZI_P12_ENCODE_BMP) {
            zi_p12_put_raw(*out, bytes, length);
            return 0;
        }
        // Keeps 2 * length + 2 within 32 bits, the width in which lengths are passed on. The
        // largest length let through is 2147483646, which gives 4294967294.
        if (length > (UINT32_MAX - 2) / 2) return Z_ERR_BAD_LENGTH;
        out->assign(2 * static_cast<std::size_t>(length) + 2, 0);
        // Every byte becomes the low half of a big-endian unit, and the last two zeros close the
        // string: "ab" gives 00 61 00 62 00 00. Bytes above 7F are taken too, unlike in the
        // general text setting.
        for (std::uint32_t i = 0; i < length; ++i) (*out)[2 * i + 1] = bytes[i];
        return 0;
    case ZI_P12_PASSWORD_BMP: {
        // Both bytes of the mark are read next, so a single byte has to be turned away first.
        if (length < 2) return Z_ERR_BAD_DATA;
        const bool little = bytes[0] == 0xFF && bytes[1] == 0xFE;
        const bool big = bytes[0] == 0xFE && bytes[1] == 0xFF;
        if (!little && !big) return Z_ERR_BAD_DATA;
        // Half a code unit is no character: cut off, two passwords would derive one key.
        if (length % 2 != 0) return Z_ERR_BAD_DATA;
        // Same length: the mark's two octets become the closing zeros.
        out->assign(length, 0);
        // Each unit moves two places down and is put in big-endian order. FF FE 61 00 is
        // little-endian: i = 2 writes 00 61 at the front, and the two bytes left over stay zero,
        // giving 00 61 00 00.
        for (std::uint32_t i = 2; i + 1 < length; i += 2) {
            (*out)[i - 2] = little ? bytes[i + 1] : bytes[i];
            (*out)[i - 1] = little ? bytes[i] : bytes[i + 1];
        }
        return 0;
    }
    // Taken as they are in both modes, so the caller must already have put them in the form the
    // scheme needs, closing zeros included.
    case ZI_P12_PASSWORD_BYTES: zi_p12_put_raw(*out, bytes, length); return 0;
    default: return Z_ERR_BAD_FORMAT;
    }
}

const ZI_P12_MAC_DIGEST* zi_p12_mac_digest_by_oid(const std::uint8_t* oid, std::uint32_t length) {
    if (oid == nullptr) return nullptr;
    for (const ZI_P12_MAC_DIGEST& row : kMacDigests) {
        // The length test comes first, so memcmp never reads beyond the row's OID.
        if (row.oidLength == length && std::memcmp(row.oid, oid, length) == 0) return &row;
    }
    return nullptr;
}

const ZI_P12_MAC_DIGEST* zi_p12_mac_digest_by_id(std::int32_t digest) {
    for (const ZI_P12_MAC_DIGEST& row : kMacDigests) {
        if (row.digest == digest) return &row;
    }
    return nullptr;
}

int zi_pkcs12_encrypted_data_encode(Z_CR_CTX* ctx, std::uint32_t options, const Z_DATA* plain, const Z_DATA* oid,
                                    const ZI_P12_PASSWORD* password, const Z_DATA* salt, std::int32_t iterations,
                                    ZiP12Bytes* out) {
    if (ctx == nullptr || plain == nullptr || oid == nullptr || password == nullptr || salt == nullptr ||
        out == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    ZiP12Bytes ciphertext;
    // Encrypting first means a failure returns before out is touched. crypt also refuses a count
    // below 0 or above the maximum, so the unsigned cast below cannot change its value.
    int rc = crypt(ctx, options, plain, oid, password, salt, iterations, 1, &ciphertext);
    if (rc != 0) return rc;
    ZiP12Bytes parameters;
    // The DER is built from the inside out, because each wrapper needs the finished length of its
    // content. Salt and count go into the parameters, those into the algorithm, that into the
    // content info, and this follows the version in the outer SEQUENCE.
    zi_p12_put(parameters, ZI_DER_OCTET_STRING, salt->data, salt->length);
    zi_p12_put_integer(parameters, static_cast<std::uint32_t>(iterations));
    ZiP12Bytes algorithm;
    zi_p12_put(algorithm, ZI_DER_OID, oid->data, oid->length);
    zi_p12_put(algorithm, ZI_DER_SEQUENCE, parameters);
    ZiP12Bytes contentInfo;
    zi_p12_put(contentInfo, ZI_DER_OID, kDataOid, sizeof kDataOid);
    zi_p12_put(contentInfo, ZI_DER_SEQUENCE, algorithm);
    // Written as one primitive element; the decoder accepts this form and the constructed one.
    zi_p12_put(contentInfo, kEncryptedContent, ciphertext);
    ZiP12Bytes body;
    zi_p12_put_integer(body, 0);
    zi_p12_put(body, ZI_DER_SEQUENCE, contentInfo);
    out->clear();
    zi_p12_put(*out, ZI_DER_SEQUENCE, body);
    return 0;
}

int zi_pkcs12_encrypted_data_decode(Z_CR_CTX* ctx, std::uint32_t options, const std::uint8_t* der,
                                    std::uint32_t length, const ZI_P12_PASSWORD* password, ZiP12Bytes* plain) {
    if (ctx == nullptr || der == nullptr || password == nullptr || plain == nullptr) return Z_ERR_NULL_ARG;
    ZiDerElement outer;
    // total() has to equal length, so bytes after the outer SEQUENCE are refused and not ignored.
    if (zi_der_read(der, length, &outer) != 0 || outer.total() != length || outer.identifier != ZI_DER_SEQUENCE) {
        return Z_ERR_BAD_FORMAT;
    }
    // Version and content type are read, not judged.
    ZiDerCursor c(outer);
    ZiDerElement version;
    ZiDerElement info;
    // Nothing may follow the content info, so the optional unprotected attributes that CMS allows
    // in EncryptedData are refused as well.
    if (c.expect(ZI_DER_INTEGER, &version) != 0 || c.expect(ZI_DER_SEQUENCE, &info) != 0 || !c.atEnd()) {
        return Z_ERR_BAD_FORMAT;
    }
    ZiDerCursor ci(info);
    ZiDerElement contentType;
    ZiDerElement algorithm;
    ZiDerElement content;
    if (ci.expect(ZI_DER_OID, &contentType) != 0 || ci.expect(ZI_DER_SEQUENCE, &algorithm) != 0) {
        return Z_ERR_BAD_FORMAT;
    }
    // At most one of the two forms is taken, because || stops at the first match. Anything left
    // after it fails the atEnd() test. Content that is absent altogether is well-formed but cannot
    // be decrypted, hence the separate Z_ERR_FAILED.
    const bool hasContent = ci.nextIs(kEncryptedContent, &content) || ci.nextIs(kEncryptedContentPieces, &content);
    if (!ci.atEnd()) return Z_ERR_BAD_FORMAT;
    if (!hasContent) return Z_ERR_FAILED;
    ZiP12Bytes ciphertext;
    const int rc = encryptedContent(content, &ciphertext);
    if (rc != 0) return rc;
    return decryptUnder(ctx, options, algorithm, ciphertext, password, plain);
}

// Yields the same octets crypt would derive from for this scheme and these options, as both go
// through schemePassword.
int zi_p12_scheme_password(const Z_DATA* oid, std::uint32_t options, const ZI_P12_PASSWORD* password, ZiP12Bytes* out) {
    if (oid == nullptr || password == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM oidItem = itemOf(oid->data, oid->length);
    const ZI_KEY_PBE_SCHEME* row = zi_key_pbe_lookup(&oidItem);
    if (row == nullptr) return Z_ERR_BAD_DATA;
    return schemePassword(*row, options, password, out);
}

// Reads an EncryptedPrivateKeyInfo, which is an algorithm followed by an OCTET STRING, and shares
// decryptUnder with EncryptedData. The result is the decrypted bytes; whether they form a key is
// for the caller to find out.
int zi_p12_epki_decrypt(Z_CR_CTX* ctx, std::uint32_t options, const std::uint8_t* der, std::uint32_t length,
                        const ZI_P12_PASSWORD* password, ZiP12Bytes* plain) {
    if (ctx == nullptr || der == nullptr || password == nullptr || plain == nullptr) return Z_ERR_NULL_ARG;
    ZiDerElement outer;
    if (zi_der_read(der, length, &outer) != 0 || outer.total() != length || outer.identifier != ZI_DER_SEQUENCE) {
        return Z_ERR_BAD_FORMAT;
    }
    ZiDerCursor c(outer);
    ZiDerElement algorithm;
    ZiDerElement octets;
    if (c.expect(ZI_DER_SEQUENCE, &algorithm) != 0 || c.expect(ZI_DER_OCTET_STRING, &octets) != 0 || !c.atEnd()) {
        return Z_ERR_BAD_FORMAT;
    }
    const ZiP12Bytes ciphertext(octets.content, octets.content + octets.contentLength);
    return decryptUnder(ctx, options, algorithm, ciphertext, password, plain);
}

// Widens the password, derives a key with the PKCS #12 KDF under the MAC purpose id, then runs
// HMAC over data. There is no options argument: the raw password flags do not reach the MAC. mac
// is assigned only when everything has succeeded.
int zi_pkcs12_mac_compute(Z_CR_CTX* ctx, const ZI_P12_MAC_DIGEST* digest, const Z_DATA* data,
                          const ZI_P12_PASSWORD* password, const Z_DATA* salt, std::int32_t iterations,
                          ZiP12Bytes* mac) {
    if (ctx == nullptr || digest == nullptr || data == nullptr || password == nullptr || salt == nullptr ||
        mac == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    if (iterations > ZI_P12_MAX_ITERATIONS) return Z_ERR_BAD_FORMAT;
    ZiP12Bytes bmp;
    int rc = zi_pbe_password_encode(password, ZI_P12_ENCODE_BMP, &bmp);
    if (rc != 0) return rc;
    // The MAC key is as long as the digest output, for instance 20 bytes for SHA-1 and 32 for
    // SHA-256.
    ZiP12Bytes key(digest->length);
    const Z_DATA pw{static_cast<std::uint32_t>(bmp.size()), bmp.data()};
    rc = zi_key_pkcs12_kdf(ctx, key.data(), &pw, salt, iterations, static_cast<std::int32_t>(key.size()),
                           ZI_PKCS12_ID_MAC, digest->digest);
    if (rc != 0) return rc;
    Z_LIB_CTX* lib = nullptr;
    Z_MEM* mem = nullptr;
    rc = Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_LIB_CTX, &lib);
    if (rc == 0) rc = Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_MEM, &mem);
    if (rc != 0) return rc;
    // The owning pointers release key and HMAC object on every early return. hmac is declared
    // later, so it is destroyed first, while the key it was initialized with still exists.
    ZEL::UniquePtr<Z_SKEY> secretKey;
    const Z_DATA keyBytes{static_cast<std::uint32_t>(key.size()), key.data()};
    rc = Z_SKEY_new_mem(lib, mem, 0, &keyBytes, secretKey.out());
    if (rc != 0) return rc;
    ZEL::UniquePtr<Z_CR> hmac;
    rc = Z_CR_new(ctx, Z_CR_KIND_MAC, digest->hmac, kMacOnCompute, hmac.out());
    if (rc == 0) rc = Z_CR_mac_init(hmac.get(), secretKey.get());
    // Empty data skips the update, and the result is the MAC of the empty message.
    if (rc == 0 && data->length != 0) rc = Z_CR_mac_update(hmac.get(), data->data, data->length);
    if (rc != 0) return rc;
    ZiP12Bytes out(digest->length);
    // Goes in as the room available and comes back as the bytes written; any count other than the
    // digest length is treated as a failure.
    std::uint32_t produced = digest->length;
    if (Z_CR_mac_final(hmac.get(), out.data(), &produced) != 0 || produced != digest->length) return Z_ERR_BAD_DATA;
    *mac = std::move(out);
    return 0;
}

// The OID, MAC and salt in out are views into the parsed DER, which must outlive them. They are
// filled in only after everything has parsed, so after a format error zi_pkcs12_mac_check finds no
// OID and returns Z_ERR_NOT_FOUND.
int zi_p12_mac_data_decode(const ZiDerElement& macData, ZI_P12_MAC_DATA* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = {};
    // PKCS #12 gives the count a default of 1 and lets the file leave it out; the value stays when
    // no element follows the salt.
    out->iterations = 1;
    if (macData.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_FORMAT;
    ZiDerCursor c(macData);
    ZiDerElement digestInfo;
    ZiDerElement salt;
    ZiDerElement count;
    if (c.expect(ZI_DER_SEQUENCE, &digestInfo) != 0 || c.expect(ZI_DER_OCTET_STRING, &salt) != 0) {
        return Z_ERR_BAD_FORMAT;
    }
    if (!c.atEnd() && (c.next(&count) != 0 || zi_p12_read_count(count, &out->iterations) != 0)) {
        return Z_ERR_BAD_FORMAT;
    }
    if (!c.atEnd() || out->iterations > ZI_P12_MAX_ITERATIONS) return Z_ERR_BAD_FORMAT;
    ZiDerCursor di(digestInfo);
    ZiDerElement algorithm;
    ZiDerElement digest;
    if (di.expect(ZI_DER_SEQUENCE, &algorithm) != 0 || di.expect(ZI_DER_OCTET_STRING, &digest) != 0 || !di.atEnd()) {
        return Z_ERR_BAD_FORMAT;
    }
    ZiDerCursor ai(algorithm);
    ZiDerElement oid;
    ZiDerElement parameters;
    if (ai.expect(ZI_DER_OID, &oid) != 0) return Z_ERR_BAD_FORMAT;
    // Digest parameters may be absent or a single element of any type; their value is not used.
    if (!ai.atEnd() && (ai.next(&parameters) != 0 || !ai.atEnd())) return Z_ERR_BAD_FORMAT;
    out->digestOid = {oid.contentLength, const_cast<std::uint8_t*>(oid.content)};
    out->mac = {digest.contentLength, const_cast<std::uint8_t*>(digest.content)};
    out->salt = {salt.contentLength, const_cast<std::uint8_t*>(salt.content)};
    return 0;
}

// A return of 0 says only that the comparison was made, so callers must look at mismatch too. On
// an error mismatch is not written.
int zi_pkcs12_mac_check(Z_CR_CTX* ctx, const ZI_P12_MAC_DATA* macData, const ZI_P12_PASSWORD* password,
                        const Z_DATA* data, std::int32_t* mismatch) {
    if (ctx == nullptr || macData == nullptr || password == nullptr || data == nullptr || mismatch == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    if (macData->digestOid.data == nullptr || macData->digestOid.length == 0) return Z_ERR_NOT_FOUND;
    const ZI_P12_MAC_DIGEST* digest = zi_p12_mac_digest_by_oid(macData->digestOid.data, macData->digestOid.length);
    // An OID that is missing gives Z_ERR_NOT_FOUND above, while one that is present but not in the
    // digest table gives Z_ERR_BAD_FORMAT.
    if (digest == nullptr) return Z_ERR_BAD_FORMAT;
    if (macData->mac.data == nullptr || macData->salt.data == nullptr) return Z_ERR_NOT_FOUND;
    // A password that has no PKCS #12 form is refused as such, not as a failed computation.
    ZiP12Bytes form;
    // The encoded form is not used afterwards; zi_pkcs12_mac_compute encodes again. Running it
    // here keeps the encoder's own error code, which the call below would fold into
    // ZI_P12_ERR_DECRYPT.
    const int rc = zi_pbe_password_encode(password, ZI_P12_ENCODE_BMP, &form);
    if (rc != 0) return rc;
    ZiP12Bytes computed;
    if (zi_pkcs12_mac_compute(ctx, digest, data, password, &macData->salt, macData->iterations, &computed) != 0) {
        return ZI_P12_ERR_DECRYPT;
    }
    // A stored MAC of another length is simply different; equal lengths compare in constant time.
    *mismatch = computed.size() == macData->mac.length &&
                        zi_mem_equal_ct(computed.data(), macData->mac.data, computed.size())
                    ? 0
                    : 1;
    return 0;
}
