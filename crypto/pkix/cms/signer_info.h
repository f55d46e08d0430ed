#pragma once

// One signer of a SignedData message (SignerInfo): a part object of kind 0x1000001. It holds the
// signer identifier, the digest and signature algorithms, the signed and unsigned attributes and
// the signature, decodes and encodes its DER, signs a content digest and verifies a signature.
// Whenever signed attributes are present they must hold contentType and messageDigest, and the
// signature covers their DER SET OF: a signer with signed attributes but no contentType is
// never signed or verified over the bare content digest.

#include "cms.h"
#include "cms_attr.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct Z_CMS_CTX;
struct Z_PKEY;
struct Z_CERT;
struct Z_TIME;

struct Z_CMS_SIGNER {
    const Z_CMS_METHOD* method;
    Z_MEM* mem;
    Z_CMS_CTX* ctx;  // one reference held
    std::atomic<std::int32_t> references;
    std::uint32_t flags;  // ZI_SIGNER_*
    std::int32_t version;
    std::vector<std::uint8_t> serial;     // INTEGER content
    std::vector<std::uint8_t> issuer;     // the whole Name SEQUENCE
    std::vector<std::uint8_t> keyId;      // subjectKeyIdentifier
    std::vector<std::uint8_t> signature;  // signature value
    std::vector<std::uint8_t> digest;     // digest to sign or to verify
    std::vector<std::uint8_t> attrsDer;   // the last encoding handed out by get-info 2011/2012
    std::int32_t digestAlgorithm;
    std::int32_t signatureAlgorithm;
    bool signatureParamsNull;  // the signatureAlgorithm carries NULL parameters
    Z_ATTR_LIST* signedAttrs;
    Z_ATTR_LIST* unsignedAttrs;
    Z_PKEY* privateKey;
    Z_CERT* certificate;
    void* verifyCtx;  // owned; released with its slot 2
    Z_TIME* signingTime;  // made on the first request of the signing time
    std::vector<std::uint8_t> countersignatureDer;  // the last answer of get-info 26
};

// The attribute types the signer manages itself (OID contents, all of one length).
inline constexpr std::int32_t ZI_SIGNER_ATTR_TYPE_LENGTH = 9;
inline constexpr std::uint8_t ZI_OID_CONTENT_TYPE[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
inline constexpr std::uint8_t ZI_OID_MESSAGE_DIGEST[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
inline constexpr std::uint8_t ZI_OID_SIGNING_TIME[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};
inline constexpr std::uint8_t ZI_OID_COUNTERSIGNATURE[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x06};

// Flags.
inline constexpr std::uint32_t ZI_SIGNER_BY_KEY_ID = 0x8;
inline constexpr std::uint32_t ZI_SIGNER_SORT_UNSIGNED = 0x10;
inline constexpr std::uint32_t ZI_SIGNER_SORT_SIGNED = 0x20;
inline constexpr std::uint32_t ZI_SIGNER_DIGEST_NULL = 0x40;
inline constexpr std::uint32_t ZI_SIGNER_NEW_FLAGS = 0x38;

// The digest algorithm id that asks for the choice from the key when signing.
inline constexpr std::int32_t ZI_SIGNER_DIGEST_FROM_KEY = 50001;

// Info ids.
enum : std::int32_t {
    ZI_SIGNER_CERTIFICATE = 1,
    ZI_SIGNER_KEY_ID = 3,
    ZI_SIGNER_ISSUER = 4,
    ZI_SIGNER_SERIAL = 5,
    ZI_SIGNER_SIGNATURE_ALG = 6,
    ZI_SIGNER_VERSION = 8,
    ZI_SIGNER_CERT = 9,
    ZI_SIGNER_PRIVATE_KEY = 13,
    ZI_SIGNER_DIGEST_ALG = 16,
    ZI_SIGNER_USE_KEY_ID = 17,
    ZI_SIGNER_SIGNED_AT = 18,
    ZI_SIGNER_UNSIGNED_AT = 19,
    ZI_SIGNER_ADD_SIGNED = 20,
    ZI_SIGNER_ADD_UNSIGNED = 21,
    ZI_SIGNER_ATTR_ANY = 22,
    ZI_SIGNER_CONTENT_TYPE = 23,
    ZI_SIGNER_MESSAGE_DIGEST = 24,
    ZI_SIGNER_SIGNING_TIME = 25,
    ZI_SIGNER_COUNTERSIGNATURE = 26,
    ZI_SIGNER_COUNTERSIGNATURE_COUNT = 27,
    ZI_SIGNER_SIGNED_COUNT = 28,
    ZI_SIGNER_UNSIGNED_COUNT = 29,
    ZI_SIGNER_SORT_SIGNED_INFO = 30,
    ZI_SIGNER_SORT_UNSIGNED_INFO = 31,
    ZI_SIGNER_VERIFY_CTX = 32,
    ZI_SIGNER_SIGNATURE = 34,
    ZI_SIGNER_DIGEST = 35,
    ZI_SIGNER_CTX = 36,
    ZI_SIGNER_ATTR_CONTENT_TYPE = 50,
    ZI_SIGNER_ATTR_MESSAGE_DIGEST = 51,
    ZI_SIGNER_ATTR_SIGNING_TIME = 52,
    ZI_SIGNER_ATTR_COUNTERSIGNATURE = 53,
    ZI_SIGNER_ATTR_BY_INDEX = 1037,
    ZI_SIGNER_UNSIGNED_IN_ORDER = 1052,
    ZI_SIGNER_MEM = 2002,
    ZI_SIGNER_KIND = 2003,
    ZI_SIGNER_SIGNED_DER = 2011,
    ZI_SIGNER_UNSIGNED_DER = 2012,
};
// Controls.
inline constexpr std::int32_t ZI_SIGNER_MATCH = 101;
inline constexpr std::int32_t ZI_SIGNER_SIGN = 1001;
inline constexpr std::int32_t ZI_SIGNER_VERIFY = 1002;

// The record of control 1001 (null: the stored digest).
struct ZI_SIGNER_DIGEST_REC {
    std::int32_t length;
    const std::uint8_t* bytes;
};
// The record of control 1002.
struct ZI_SIGNER_VERIFY_REC {
    Z_PKEY* key;
    std::int32_t contentTypeLength;
    const std::uint8_t* contentType;
    std::int32_t digestLength;
    const std::uint8_t* digest;
    std::int32_t result;  // 0 when the signature verifies
};
// The value of set-info 26 (a countersignature's SignerInfo DER) and the answer of get-info 26
// (the occurrence asked for).
struct ZI_SIGNER_COUNTERSIGNATURE_REC {
    std::int32_t length;
    const std::uint8_t* bytes;
    std::int32_t occurrence;
};
// The {length, bytes} value of set-info 23, 35 and the answers of get-info 3, 5, 23, 24, 34.
struct ZI_SIGNER_BYTES {
    std::int32_t length;
    const std::uint8_t* bytes;
};

const Z_CMS_METHOD* zi_cms_signer_method();
[[nodiscard]] int zi_cms_signer_new(void* ctx, const Z_RES_ITEM* item, Z_MEM* mem, void** out);
int zi_cms_signer_free(void* object);
[[nodiscard]] int zi_cms_signer_part_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_signer_part_set_info(void* object, std::int32_t id, std::int32_t flags, void* value);
[[nodiscard]] int zi_cms_signer_ctrl(void* object, std::int32_t operation, std::int32_t argument, void* data);
[[nodiscard]] int zi_cms_signer_decode_der(void* object, std::uint32_t flags, std::int32_t length,
                                           const std::uint8_t* der, std::int32_t* consumed);
[[nodiscard]] int zi_cms_signer_encode_der(void* object, std::uint32_t flags, std::uint8_t* buffer,
                                           std::int32_t* length);

// Digest ids from signature ids (SHA-1 with RSA gives SHA-1 and so on); others unchanged.
std::int32_t zi_cms_digest_of(std::int32_t algorithm);
// True for the digest ids a signer takes: MD2, MD5, SHA-1, SHA-224/256/384/512.
bool zi_cms_is_digest(std::int32_t algorithm);

// Work of the signer part done apart from its information interface.
struct ZI_CMS_FIND_PART;
// Adds an attribute record to the signed or unsigned list with the index given (-1: the list
// count), refusing the types that do not belong there; signed attributes replace their type's.
[[nodiscard]] int zi_cms_signer_add_attribute(Z_CMS_SIGNER* signer, bool signedList, std::uint32_t flags,
                                              std::int32_t index, Z_ATTR* record);
// Info ids of the well-known attributes (25 to 27, 50 to 53, 1037, 1052); 10011 for others.
[[nodiscard]] int zi_cms_signer_attr_get_info(Z_CMS_SIGNER* signer, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_signer_attr_set_info(Z_CMS_SIGNER* signer, std::int32_t id, std::int32_t flags, void* value);
[[nodiscard]] int zi_cms_signer_match(Z_CMS_SIGNER* signer, ZI_CMS_FIND_PART* record);
[[nodiscard]] int zi_cms_signer_sign(Z_CMS_SIGNER* signer, const ZI_SIGNER_DIGEST_REC* record);
[[nodiscard]] int zi_cms_signer_verify(Z_CMS_SIGNER* signer, ZI_SIGNER_VERIFY_REC* record);
// The subjectKeyIdentifier of a certificate (empty when it has none).
[[nodiscard]] int zi_cms_cert_key_id(Z_CERT* certificate, std::vector<std::uint8_t>& out);
// The certificate the signer keeps: a new reference (certificates do not change once decoded).
[[nodiscard]] int zi_cms_cert_copy(Z_CERT* certificate, Z_MEM* mem, Z_CERT** out);
// A SEQUENCE around the given content, or the bytes as they are when they already are one.
std::vector<std::uint8_t> zi_cms_der_sequence(const std::uint8_t* bytes, std::uint32_t length);
// Releases a path-validation context a signer owns.
void zi_cms_release_verify_ctx(void* verifyCtx);
