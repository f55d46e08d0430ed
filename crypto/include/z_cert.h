#pragma once

// Certificate-world objects: X.509 public-key certificates, attribute certificates and
// certificate requests (one object type, Z_CERT, told apart by its kind), made in a
// certificate context. Every call is a thin dispatcher into the certificate module, the
// resource items of type 900 of the library context; each returns 0 or a library code.

#include "z_data.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;
struct Z_PKEY;
struct Z_CERT_CTX;
struct Z_CERT;

// Object kinds (the certificate type of every object).
enum : std::int32_t {
    Z_CERT_TYPE_NONE = 0,       // names, name entries, the context itself
    Z_CERT_TYPE_X509 = 1,       // public-key certificate
    Z_CERT_TYPE_ATTRIBUTE = 4,  // attribute certificate
    Z_CERT_TYPE_REQUEST = 10,   // certificate request
};

// How a field is read out: {tag of its value or 0, length, bytes}. The bytes belong to the
// object and live as long as it does unchanged.
struct Z_CERT_ITEM {
    std::int32_t type;
    std::uint32_t length;
    std::uint8_t* data;
};

// Certificate-context info ids.
enum : std::int32_t {
    Z_CERT_CTX_INFO_LIB_CTX = 0,
    Z_CERT_CTX_INFO_TYPE = 1,
    Z_CERT_CTX_INFO_CR_CTX = 2,
    Z_CERT_CTX_INFO_PKEY_CTX = 3,
    Z_CERT_CTX_INFO_FLAGS = 4,
    Z_CERT_CTX_INFO_MEM = 5,
};

// Object info ids: fields of the encoding, then the object's own values.
enum : std::int32_t {
    Z_CERT_INFO_VERSION = 1,
    Z_CERT_INFO_SERIAL = 2,
    Z_CERT_INFO_INNER_SIGNATURE_ALG = 3,
    Z_CERT_INFO_ISSUER = 4,
    Z_CERT_INFO_NOT_BEFORE = 5,
    Z_CERT_INFO_NOT_AFTER = 6,
    Z_CERT_INFO_SUBJECT = 7,
    Z_CERT_INFO_PUBLIC_KEY_INFO = 9,
    Z_CERT_INFO_ISSUER_UID = 10,
    Z_CERT_INFO_SUBJECT_UID = 11,
    Z_CERT_INFO_EXTENSIONS = 12,
    Z_CERT_INFO_SIGNATURE_ALG = 13,
    Z_CERT_INFO_SIGNATURE = 14,
    Z_CERT_INFO_ATTRIBUTES = 16,
    Z_CERT_INFO_HOLDER_ISSUER = 17,
    Z_CERT_INFO_HOLDER_SERIAL = 18,
    Z_CERT_INFO_HOLDER_ISSUER_UID = 19,
    Z_CERT_INFO_HOLDER_ENTITY = 20,
    Z_CERT_INFO_DIGESTED_OBJECT_TYPE = 21,
    Z_CERT_INFO_DIGEST_OID = 22,
    Z_CERT_INFO_OBJECT_DIGEST = 23,
    Z_CERT_INFO_DIGEST_PARAMETERS = 24,
    Z_CERT_INFO_DIGEST_ALG = 25,
    Z_CERT_INFO_TO_BE_SIGNED = 64,
    Z_CERT_INFO_SIGNATURE_PART = 65,
    Z_CERT_INFO_ENCODING = 127,
    Z_CERT_INFO_OWN_FIRST = 18176,  // 18176..18447: values of the caller's own, never encoded
    Z_CERT_INFO_OWN_LAST = 18447,
    Z_CERT_INFO_REMOVE_FIELD = 18688,
    Z_CERT_INFO_EXTENSION_COUNT = 32768,
    Z_CERT_INFO_EXTENSION_AT = 32769,
    Z_CERT_INFO_EXTENSION = 32770,
    Z_CERT_INFO_TYPE = 32772,
    Z_CERT_INFO_CTX = 32773,
    Z_CERT_INFO_VERSION_TEXT = 32774,
    Z_CERT_INFO_SIGNATURE_ALG_ID = 32775,
    Z_CERT_INFO_SIGNATURE_DIGEST = 32776,
    Z_CERT_INFO_PKEY = 32777,
    Z_CERT_INFO_ISSUER_NAME = 32778,
    Z_CERT_INFO_SUBJECT_NAME = 32779,
    Z_CERT_INFO_MANY = 32780,
    Z_CERT_INFO_METHOD = 32781,
    Z_CERT_INFO_TYPE_CHECK = 32782,
    Z_CERT_INFO_KEY_USAGE = 32784,
    Z_CERT_INFO_ATTRIBUTE_COUNT = 32785,
    Z_CERT_INFO_ATTRIBUTE = 32786,
    Z_CERT_INFO_DIGESTED_TYPE_NUMBER = 32787,
    Z_CERT_INFO_FLAGS = 32788,
    Z_CERT_INFO_SIGNATURE_ALG_OID = 32789,
    Z_CERT_INFO_MEM = 32790,
    Z_CERT_INFO_INNER_ALG_ID = 32792,
    Z_CERT_INFO_INNER_DIGEST = 32793,
    Z_CERT_INFO_INNER_ALG_OID = 32794,
    Z_CERT_INFO_OWN_EXTRA_FIRST = 32799,  // 32799..32801: more values of the caller's own
    Z_CERT_INFO_OWN_EXTRA_LAST = 32801,
    Z_CERT_INFO_ATTACHED = 32802,
    Z_CERT_INFO_REQUEST_POINTER = 36864,
};

// One record of Z_CERT_INFO_MANY: the id and where its value goes (or comes from); the
// array ends with id 0.
struct Z_CERT_INFO_RECORD {
    std::int32_t id;
    void* value;
};

// Attribute n of an attribute certificate (Z_CERT_INFO_ATTRIBUTE); n = -1 adds one.
struct Z_CERT_ATTRIBUTE {
    std::int32_t index;
    std::uint8_t* data;
    std::uint32_t length;
};

// ---- certificate contexts ------------------------------------------------------------------

[[nodiscard]] int Z_CERT_CTX_new(Z_LIB_CTX* lib, std::int32_t reserved1, std::int32_t reserved2, Z_CERT_CTX** out);
[[nodiscard]] int Z_CERT_CTX_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, Z_CERT_CTX** out);
int Z_CERT_CTX_free(Z_CERT_CTX* ctx);
ZEL_DELETER(Z_CERT_CTX, Z_CERT_CTX_free);

// ---- objects --------------------------------------------------------------------------------

// An empty object of the kind, to be filled through Z_CERT_set_info and signed.
[[nodiscard]] int Z_CERT_new(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t type, Z_CERT** out);
// Decodes DER of the kind. Z_CERT_from_binary copies the bytes; the _mem form keeps pointing
// into the caller's bytes when `share` is non-zero (they must then outlive the object).
[[nodiscard]] int Z_CERT_from_binary(Z_CERT_CTX* ctx, std::int32_t flags, std::int32_t type, std::uint32_t length,
                                     const std::uint8_t* data, std::uint32_t* consumed, Z_CERT** out);
[[nodiscard]] int Z_CERT_from_binary_mem(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t share, std::int32_t type,
                                         std::uint32_t length, const std::uint8_t* data, std::uint32_t* consumed,
                                         Z_CERT** out);
// The DER encoding; a null buffer asks for its length.
[[nodiscard]] int Z_CERT_to_binary(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
// Any certificate-world object (the context included): its get-info and set-info.
[[nodiscard]] int Z_CERT_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int Z_CERT_set_info(void* object, std::int32_t id, void* value);
// One more reference: the object is read-only until the extra references are freed.
[[nodiscard]] int Z_CERT_reference(void* object);
int Z_CERT_free(void* object);
// Every object Z_CERT_free takes; the name is declared with its functions below.
struct Z_CERT_NAME;
struct Z_CERT_NAME_ENTRY;
ZEL_DELETER(Z_CERT, Z_CERT_free);
ZEL_DELETER(Z_CERT_NAME, Z_CERT_free);
ZEL_DELETER(Z_CERT_NAME_ENTRY, Z_CERT_free);

// ---- keys and signatures --------------------------------------------------------------------

// A new key from the subject public key; the caller frees it. copy = 1 keeps a copy unpacked.
[[nodiscard]] int Z_CERT_get_public_key(Z_CERT* object, Z_MEM* mem, std::int32_t copy, Z_PKEY** out);
// *valid = 1 only when the signature over the to-be-signed part verifies with the key.
[[nodiscard]] int Z_CERT_verify_signature(Z_CERT* object, Z_PKEY* key, std::int32_t* valid);
// Signs the to-be-signed part with the private key under a signature algorithm id (the
// RSA ids Z_ALG_MD2_RSA .. Z_ALG_SHA512_RSA, Z_ALG_SHA1_DSA, the ECDSA ids).
[[nodiscard]] int Z_CERT_sign(Z_CERT* object, Z_PKEY* key, std::int32_t algorithm);

// ---- distinguished names ----------------------------------------------------------------------

struct Z_CERT_NAME;
struct Z_CERT_NAME_ENTRY;

// A name decoded from DER in the context; flags 1 keep pointing into the caller's bytes.
[[nodiscard]] int Z_CERT_NAME_from_binary(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t flags, std::uint32_t length,
                                          const std::uint8_t* der, std::uint32_t* consumed, Z_CERT_NAME** out);
// The name's DER; a null buffer asks for its length.
[[nodiscard]] int Z_CERT_NAME_to_binary(Z_CERT_NAME* name, std::uint32_t size, std::uint8_t* buffer,
                                        std::uint32_t* length);
// The name as one line of text (last entry first, RFC 2253 escapes), zero-terminated.
[[nodiscard]] int Z_CERT_NAME_to_string(Z_CERT_NAME* name, std::uint32_t size, char* buffer);
// The n-th entry (0 the first) whose type is the OID table's attribute `attribute`.
[[nodiscard]] int Z_CERT_NAME_find_entry(Z_CERT_NAME* name, std::int32_t reserved, std::int32_t attribute,
                                         std::int32_t n, Z_CERT_NAME_ENTRY** out);
// The subject or issuer of a certificate-world object as a new name the caller frees with
// Z_CERT_free; flags 1 share the object's bytes.
[[nodiscard]] int Z_CERT_get_subject_name(Z_CERT* object, Z_MEM* mem, std::int32_t flags, Z_CERT_NAME** out);
[[nodiscard]] int Z_CERT_get_issuer_name(Z_CERT* object, Z_MEM* mem, std::int32_t flags, Z_CERT_NAME** out);
// The subject's one-line text.
[[nodiscard]] int Z_CERT_subject_to_string(Z_CERT* object, std::uint32_t size, char* buffer);

// ---- extensions -------------------------------------------------------------------------------

struct Z_EXT;

// An empty extension (no kind, not critical); freed with Z_EXT_free.
[[nodiscard]] int Z_EXT_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t reserved, Z_EXT** out);
int Z_EXT_free(Z_EXT* extension);
ZEL_DELETER(Z_EXT, Z_EXT_free);
[[nodiscard]] int Z_EXT_get_info(Z_EXT* extension, std::int32_t id, void* out);
[[nodiscard]] int Z_EXT_set_info(Z_EXT* extension, std::int32_t id, void* value);
// The cA flag of the certificate's basic constraints (0 or 255); left unchanged without them.
[[nodiscard]] int Z_CERT_is_ca(Z_CERT* object, std::int32_t* flag);
