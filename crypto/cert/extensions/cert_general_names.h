#pragma once

// General-names records: a list of GeneralName values kept as the DER of its elements (or of
// one RelativeDistinguishedName) and as a table of entries, each produced from the other when
// asked; their printer and the printers of names in DER form it uses.

#include "streams/z_bio.h"
#include "z_data.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;

// Entry types: GeneralName choice [n] is type n + 1; 10 a whole RelativeDistinguishedName.
enum : std::int32_t {
    ZI_GN_OTHER_NAME = 1,
    ZI_GN_RFC822 = 2,
    ZI_GN_DNS = 3,
    ZI_GN_X400 = 4,
    ZI_GN_DIRECTORY = 5,
    ZI_GN_EDI_PARTY = 6,
    ZI_GN_URI = 7,
    ZI_GN_IP = 8,
    ZI_GN_REGISTERED_ID = 9,
    ZI_GN_RDN = 10,
};

// What the encoding holds.
enum : std::int32_t {
    ZI_GN_STATE_NONE = 0,
    ZI_GN_STATE_NAMES = 1,
    ZI_GN_STATE_RDN = 2,
};

// Info ids.
enum : std::int32_t {
    ZI_GN_INFO_COUNT = 100001,
    ZI_GN_INFO_STATE = 100002,
    ZI_GN_INFO_ENCODING = 100003,
    ZI_GN_INFO_ENTRY = 100004,
};

inline constexpr std::int32_t ZI_GN_ENTRY_SHARED = 0x1;  // points into the record's encoding

struct Zi_GENERAL_NAME {
    std::int32_t type;
    std::int32_t flags;
    std::uint32_t length;
    std::uint8_t* data;
};

struct Zi_GENERAL_NAMES {
    Z_LIB_CTX* lib;
    Z_MEM* mem;
    Z_DATA encoding;
    std::int32_t state;
    std::int32_t count;
    Zi_GENERAL_NAME* entries;
};

// The record of set-info and get-info 100004: {index (written back when appending, read when
// getting), data, length, type}.
struct ZI_GN_ENTRY_RECORD {
    std::int32_t index;
    std::uint8_t* data;
    std::uint32_t length;
    std::int32_t type;
};

[[nodiscard]] int zi_general_names_new(Z_LIB_CTX* lib, Z_MEM* mem, Zi_GENERAL_NAMES** out);
int zi_general_names_free(Zi_GENERAL_NAMES* record);
ZEL_DELETER(Zi_GENERAL_NAMES, zi_general_names_free);
[[nodiscard]] int zi_general_names_set_info(Zi_GENERAL_NAMES* record, std::int32_t id, void* value);
[[nodiscard]] int zi_general_name_get_info(Zi_GENERAL_NAMES* record, std::int32_t id, void* out);
[[nodiscard]] int zi_general_names_print(Zi_GENERAL_NAMES* record, Z_BIO* stream, std::int32_t indent);
[[nodiscard]] int zi_name_print_der(const std::uint8_t* der, std::uint32_t length, std::uint32_t* consumed,
                                    Z_BIO* stream);
[[nodiscard]] int zi_rdn_print_der(const std::uint8_t* der, std::uint32_t length, std::uint32_t* consumed,
                                   Z_BIO* stream);

// The OID of a name attribute id (its index in the OID table) from the name attribute table:
// 10018 for an id not in it.
[[nodiscard]] int zi_name_attr_oid(Z_DATA* out, std::int32_t attribute);
