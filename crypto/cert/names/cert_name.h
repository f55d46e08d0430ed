#pragma once

// Distinguished names and their entries: the name object over its entries tree, its DER form,
// its text forms, editing and hashing (methods 10 to 13, 15, 16 and 27 of the module).

#include "cert/cert_internal.h"

#include <cstdint>

struct Z_CERT_NAME;
struct Z_CERT_NAME_ENTRY;

// The entries tree: parent 104; node 14 the DER while it is valid, 15 the count, then three
// nodes per entry i: 16 + 3i the type OID, 17 + 3i the value (its identifier octet as the
// item's tag), 18 + 3i the number of the RDN that holds it.
enum : std::int32_t {
    ZI_NAME_NODES = 104,
    ZI_NAME_DER = 14,
    ZI_NAME_COUNT = 15,
    ZI_NAME_FIRST_TYPE = 16,
};
inline std::int32_t zi_name_type_id(std::int32_t i) { return ZI_NAME_FIRST_TYPE + 3 * i; }
inline std::int32_t zi_name_value_id(std::int32_t i) { return ZI_NAME_FIRST_TYPE + 1 + 3 * i; }
inline std::int32_t zi_name_rdn_id(std::int32_t i) { return ZI_NAME_FIRST_TYPE + 2 + 3 * i; }

inline constexpr std::int32_t ZI_NAME_MODIFIED = 0x1;

// Name info ids.
enum : std::int32_t {
    ZI_NAME_INFO_TYPE = 1,
    ZI_NAME_INFO_CTX = 2,
    ZI_NAME_INFO_COUNT = 10,
    ZI_NAME_INFO_ENTRY = 11,
    ZI_NAME_INFO_HASH_SHA1 = 80,
    ZI_NAME_INFO_HASH_SHA1_ALT = 82,
    ZI_NAME_INFO_HASH_MD5 = 83,
    ZI_NAME_INFO_MEM = 84,
};
// Entry info ids.
enum : std::int32_t {
    ZI_NAME_ENTRY_TYPE = 1,
    ZI_NAME_ENTRY_VALUE = 2,
    ZI_NAME_ENTRY_MEM = 3,
};

// {index, entry}: the argument of name info 11 and of set-info 11.
struct ZI_NAME_ENTRY_AT {
    std::int32_t index;
    Z_CERT_NAME_ENTRY* entry;
};

struct ZI_CERT_NAME_METHOD {
    Z_METHOD_HEADER header;
    int (*free)(void* name);
    int (*duplicate)(Z_CERT_NAME* name, Z_MEM* mem, std::int32_t share, Z_CERT_NAME** out);
    int (*control)(void* name, std::int32_t command);
    int (*getInfo)(void* name, std::int32_t id, void* out);
    int (*setInfo)(void* name, std::int32_t id, void* value);
    int (*count)(Z_CERT_NAME* name, std::int32_t* out);
    int (*entry)(Z_CERT_NAME* name, std::int32_t index, Z_CERT_NAME_ENTRY** out);
    int (*newEntry)(Z_CERT_NAME* name, Z_MEM* mem, Z_CERT_NAME_ENTRY** out);
};
ZI_SLOT_AT(ZI_CERT_NAME_METHOD, getInfo, 4);

struct ZI_CERT_NAME_ENTRY_METHOD {
    Z_METHOD_HEADER header;
    int (*free)(void* entry);
    int (*getInfo)(Z_CERT_NAME_ENTRY* entry, std::int32_t id, void* out);
    int (*setInfo)(Z_CERT_NAME_ENTRY* entry, std::int32_t id, const Z_CERT_ITEM* value);
};

struct Z_CERT_NAME {
    const ZI_CERT_NAME_METHOD* method;
    Z_CERT_CTX* ctx;
    Z_NODE_TREE* entries;
    std::int32_t flags;
    Z_MEM* mem;
};

struct Z_CERT_NAME_ENTRY {
    const ZI_CERT_NAME_ENTRY_METHOD* method;
    Z_CERT_CTX* ctx;
    Z_ITEM type;
    Z_ITEM value;
    std::int32_t rdn;
    Z_MEM* mem;
};

const ZI_CERT_NAME_METHOD* zi_cert_name_table();
const ZI_CERT_NAME_ENTRY_METHOD* zi_cert_name_entry_table();

// The context's new-name operation: an empty name.
[[nodiscard]] int zi_cert_name_new(Z_CERT_CTX* ctx, Z_MEM* mem, void** out);
// Method 10: a name decoded from DER (flags 1 keep pointing into the caller's bytes);
// Z_ERR_BAD_DATA for input that is not a Name in DER.
[[nodiscard]] int zi_cert_name_from_der(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t flags, std::uint32_t length,
                          const std::uint8_t* der, std::uint32_t* consumed, Z_CERT_NAME** out);
// Method 11: the name's DER; a null buffer asks the length. Z_ERR_BAD_DATA for an entry whose
// value could not be read back once written (end of contents, or constructed but not elements).
[[nodiscard]] int zi_cert_name_to_der(Z_CERT_NAME* name, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
// Method 12: one line of text, form 2 the semicolon form, any other the standard form.
[[nodiscard]] int zi_cert_name_to_text(Z_CERT_NAME* name, std::int32_t form, std::uint32_t size, char* buffer);
// Method 13: a name parsed from text.
[[nodiscard]] int zi_cert_name_from_text(Z_CERT_CTX* ctx, Z_MEM* mem, const char* text, Z_CERT_NAME** out);
// Method 27: insert a copy of the entry at the index; remove the entry at the index.
[[nodiscard]] int zi_cert_name_insert(Z_CERT_NAME* name, std::int32_t index, Z_CERT_NAME_ENTRY* entry);
[[nodiscard]] int zi_cert_name_remove(Z_CERT_NAME* name, std::int32_t index);

// A name's tree item, or null.
Z_ITEM* zi_cert_name_node(const Z_CERT_NAME* name, std::int32_t id);
std::int32_t zi_cert_name_count(const Z_CERT_NAME* name);

// Public-facing helpers that certificates use: the DER of a field as a name sharing its bytes.
[[nodiscard]] int zi_cert_name_over(Z_CERT_CTX* ctx, Z_MEM* mem, const Z_ITEM* field, Z_CERT_NAME** out);
// One value as the standard text form writes it: strings converted with escapes, other tags
// as '#' and the hex of their DER.
[[nodiscard]] int zi_cert_name_value_to_text(std::int32_t tag, const std::uint8_t* data, std::uint32_t length, std::uint32_t size,
                               char* buffer);
// The subject as a new name in the object's memory.
[[nodiscard]] int zi_cert_get_subject_name(Z_CERT* object, std::int32_t flags, Z_CERT_NAME** out);
