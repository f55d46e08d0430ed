#pragma once

// Moving certificate-world objects and revocation lists between streams and objects: reading
// one object in DER, base64 or PEM form, writing it in those forms, comparing by DER, and a
// certificate's names and validity times as objects of their own. Every call returns 0 or a
// library code, except the comparisons.

#include "z_cert.h"

#include <cstdint>

struct Z_BIO;
struct Z_CRL;
struct Z_TIME;

// Stream formats.
enum : std::int32_t {
    Z_CERT_FORMAT_DER = 0,
    Z_CERT_FORMAT_BASE64 = 256,
    Z_CERT_FORMAT_TEXT = 4096,  // 4096 to 4100: the text listings, written only
    Z_CERT_FORMAT_TEXT_LAST = 4100,
    Z_CERT_FORMAT_PEM = 4352,
};

[[nodiscard]] int zi_cert_read_bio(Z_CERT_CTX* ctx, Z_MEM* mem, Z_BIO* stream, std::int32_t type, std::int32_t format,
                                   Z_CERT** out);
[[nodiscard]] int zi_crl_read_bio(Z_LIB_CTX* lib, Z_MEM* mem, Z_BIO* stream, std::int32_t format, std::int32_t reserved,
                                  Z_CRL** out);
[[nodiscard]] int Z_CERT_read_file(Z_CERT_CTX* ctx, Z_MEM* mem, const char* path, std::int32_t type,
                                   std::int32_t format, Z_CERT** out);
[[nodiscard]] int Z_CRL_read_file(Z_LIB_CTX* lib, Z_MEM* mem, const char* path, std::int32_t format,
                                  std::int32_t flags, Z_CRL** out);

// Writes the object in a format; option is base64's line mode (2 when null); the text
// listings and C-source forms are written with their default prefix and names.
[[nodiscard]] int zi_item_write_bio(Z_CERT* object, Z_BIO* stream, std::int32_t format, const std::int32_t* option);
// The same for a revocation list: DER and PEM.
[[nodiscard]] int zi_crl_write_bio(Z_CRL* crl, Z_BIO* stream, std::int32_t format);
// The text listing or C-source form of the object's kind (method 9); text is the listing's line
// prefix, the C function's name or the arrays' name prefix, null for their defaults.
[[nodiscard]] int zi_cert_write_bio(Z_CERT* object, std::int32_t format, const char* text, Z_BIO* stream);
// The PEM label of an object kind (only certificates have one).
[[nodiscard]] int zi_pem_label_for_kind(std::int32_t kind, std::uint32_t size, char* buffer);
// The DER in new memory from the object's memory object, which the caller frees it through.
[[nodiscard]] int zi_obj_to_binary_alloc(Z_CERT* object, std::uint8_t** data, std::uint32_t* length);

// Three-way comparisons by DER: the shorter encoding first, then byte by byte.
int zi_cert_cmp(Z_CERT* a, Z_CERT* b);
int zi_cert_name_cmp(Z_CERT_NAME* a, Z_CERT_NAME* b);
// 1 when the DER encodings are identical, else 0.
int Z_CERT_is_equal(Z_CERT* a, Z_CERT* b);
int Z_CERT_NAME_is_equal(Z_CERT_NAME* a, Z_CERT_NAME* b);
// Field 4 (issuer) or 7 (subject) as a new name the caller frees with Z_CERT_free.
[[nodiscard]] int zi_cert_get_name(Z_CERT* object, Z_MEM* mem, std::int32_t field, std::int32_t flags,
                                   Z_CERT_NAME** out);
// An access description's location: a directory name (decoded into a name object, which the
// caller frees with Z_CERT_free, when a certificate context was given), an email address or a URI.
enum : std::int32_t {
    Z_ACCESS_DIRECTORY = 0,
    Z_ACCESS_RFC822 = 1,
    Z_ACCESS_URI = 2,
};
struct Z_ACCESS_LOCATION {
    std::int32_t kind;
    std::int32_t length;
    void* data;
};
// The first access description whose method is the OID (content bytes), in an extension whose
// value is a SEQUENCE OF SEQUENCE { OID, location }; 10008 when none, 10022 when malformed.
[[nodiscard]] int zi_ext_seq_find_oid(Z_EXT* extension, Z_CERT_CTX* ctx, const std::uint8_t* oid, std::uint32_t length,
                                      Z_ACCESS_LOCATION* out);
// The same over the certificate's authority information access.
[[nodiscard]] int zi_cert_find_access_location(Z_CERT* certificate, const std::uint8_t* oid, std::uint32_t length,
                                               Z_ACCESS_LOCATION* out);
// Field 5 (notBefore) or 6 (notAfter) set into the caller's time.
[[nodiscard]] int zi_cert_get_time(Z_CERT* object, std::int32_t field, Z_TIME* time);
