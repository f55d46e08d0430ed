#pragma once

// Certificate revocation lists (X.509 v1 and v2): decoded from DER and written back, read field
// by field, filled with revoked entries and extensions, signed with an issuer's key, verified
// with the issuer's certificate and searched for a certificate's entry. Every call returns 0 or
// a library code.

#include "z_data.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;
struct Z_PKEY;
struct Z_CERT;
struct Z_CRL;
struct Z_BIO;
struct Z_NODE_TREE;

// Field ids of a list (get and set info); entry i has 3i + 32 (serial), 3i + 33 (date) and
// 3i + 34 (its extensions).
enum : std::int32_t {
    Z_CRL_INFO_VERSION_FIELD = 1,
    Z_CRL_INFO_SIGNATURE_ALG = 3,
    Z_CRL_INFO_ISSUER = 4,
    Z_CRL_INFO_THIS_UPDATE = 5,
    Z_CRL_INFO_NEXT_UPDATE = 6,
    Z_CRL_INFO_OUTER_SIGNATURE_ALG = 13,
    Z_CRL_INFO_SIGNATURE = 14,
    Z_CRL_INFO_EXTENSIONS = 16,
    Z_CRL_INFO_SIGNATURE_PARAMS = 19,
    Z_CRL_INFO_TO_BE_SIGNED = 24,
    Z_CRL_INFO_OUTER_SIGNATURE_PARAMS = 29,
    Z_CRL_INFO_REVOKED_COUNT = 31,
    Z_CRL_INFO_FIRST_ENTRY = 32,
    Z_CRL_INFO_LIB_CTX = 32769,
    Z_CRL_INFO_CR_CTX = 32770,
    Z_CRL_INFO_VERSION = 32771,
    Z_CRL_INFO_ENTRY = 32772,
    Z_CRL_INFO_EXTENSION_AT = 32773,
    Z_CRL_INFO_EXTENSION_COUNT = 32774,
    Z_CRL_INFO_MEM = 32778,
    Z_CRL_INFO_THIS_UPDATE_TIME = 65541,
    Z_CRL_INFO_NEXT_UPDATE_TIME = 65542,
};

// Entry info ids (zi_crl_entry_get_info).
enum : std::int32_t {
    Z_CRL_ENTRY_REASON = 16391,
    Z_CRL_ENTRY_HOLD_INSTRUCTION = 16392,
    Z_CRL_ENTRY_INVALIDITY_DATE = 16393,
    Z_CRL_ENTRY_CERTIFICATE_ISSUER = 16396,
    Z_CRL_ENTRY_EXTENSION_AT = 32773,
    Z_CRL_ENTRY_EXTENSION_COUNT = 32774,
    Z_CRL_ENTRY_SERIAL = 32775,
    Z_CRL_ENTRY_DATE = 32776,
    Z_CRL_ENTRY_SET_INDEX = 32777,
    Z_CRL_ENTRY_MEM = 32779,
    Z_CRL_ENTRY_DATE_TIME = 98312,
};

// A time field: {universal tag 23 UTCTime or 24 GeneralizedTime, content length, content}.
struct Z_CRL_TIME_ITEM {
    std::int32_t tag;
    std::uint32_t length;
    std::uint8_t* data;
};

// Entry flags.
inline constexpr std::uint32_t Z_CRL_ENTRY_MADE = 0x1;        // freed by zi_crl_entry_clear
inline constexpr std::uint32_t Z_CRL_ENTRY_OWNS_DATE = 0x2;
inline constexpr std::uint32_t Z_CRL_ENTRY_OWNS_ALL = 0x4;    // serial and date bytes

// One revoked certificate: read from a list (pointing into its bytes) or filled to be appended.
struct Zi_CRL_ENTRY {
    std::uint32_t flags;
    std::int32_t index;
    std::uint32_t serialLength;
    std::uint8_t* serial;
    std::int32_t dateTag;
    std::uint32_t dateLength;
    std::uint8_t* date;
    Z_NODE_TREE* extensions;
    Z_MEM* mem;
};

// Signature verifier's flag written by zi_crl_verify: 0 only when the signature verified.
inline constexpr std::int32_t Z_CRL_SIGNATURE_MISMATCH = 1;

[[nodiscard]] int zi_crl_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t reserved, Z_CRL** out);
// keep 0 copies the bytes; 1 keeps pointing into them (they must outlive the list).
[[nodiscard]] int zi_crl_from_der(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t keep, std::uint32_t length,
                                  const std::uint8_t* data, std::uint32_t* consumed, Z_CRL** out);
int Z_CRL_free(Z_CRL* crl);
ZEL_DELETER(Z_CRL, Z_CRL_free);
// One more reference (slot 3 of the list's table, under the toolkit lock): the list goes at
// the last Z_CRL_free. 10017 for a null list, 10011 when the table has no such operation.
[[nodiscard]] int Z_CRL_reference(Z_CRL* crl);
[[nodiscard]] int zi_crl_reference(Z_CRL* crl);  // the same, under the name the stores call
// Records a finding on the list's own errors and posts it to the thread's error queue.
[[nodiscard]] int zi_crl_put_error(Z_CRL* crl, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                                   const char* file, std::int32_t line);
[[nodiscard]] int Z_CRL_get_info(Z_CRL* crl, std::int32_t id, void* out);
[[nodiscard]] int Z_CRL_set_info(Z_CRL* crl, std::int32_t id, void* value);
// The DER; a null buffer asks for its length.
[[nodiscard]] int zi_crl_encode(Z_CRL* crl, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
[[nodiscard]] int zi_crl_sign(Z_CRL* crl, Z_CERT* issuer, Z_PKEY* key, std::int32_t algorithm);
[[nodiscard]] int zi_crl_verify(Z_CRL* crl, Z_CERT* issuer, std::int32_t* result);
// Whether the list's signature verifies with the issuer certificate's key; a key that cannot be
// taken, or a call that fails, verifies nothing.
[[nodiscard]] bool zi_crl_signed_by(Z_CRL* crl, Z_CERT* issuer);
[[nodiscard]] int zi_crl_duplicate(Z_CRL* crl, Z_MEM* mem, std::int32_t keep, Z_CRL** out);
// 0 and the entry (when a record is given) for a revoked certificate; 10008 otherwise.
[[nodiscard]] int zi_crl_find_revoked(Z_CRL* crl, Z_CERT* certificate, Zi_CRL_ENTRY* entry);
// The list as text.
[[nodiscard]] int zi_crl_print(Z_CRL* crl, Z_BIO* stream);
[[nodiscard]] int zi_crl_get_revoked_count(Z_CRL* crl, std::int32_t* count);
[[nodiscard]] int zi_crl_get_entry(Z_CRL* crl, std::int32_t index, Zi_CRL_ENTRY* entry);
[[nodiscard]] int zi_crl_get_issuer_der(Z_CRL* crl, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);

[[nodiscard]] int zi_crl_entry_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t reserved, Zi_CRL_ENTRY** out);
[[nodiscard]] int zi_crl_entry_get_info(Zi_CRL_ENTRY* entry, std::int32_t id, void* out);
int zi_crl_entry_clear(Zi_CRL_ENTRY* entry);
