#pragma once

// The PKCS #12 codec module (resource type 4500, subtype 1): PKCS #12 files held in memory as
// a list of entries (keys, certificates, key-and-certificate pairs, secrets) with their
// attributes, the settings an encoding uses (scheme, MAC digest, iteration count, four
// passwords) and the conversion to and from the PFX's DER. Results are 0 or a library code;
// the PKCS #12 layer's own codes are in p12_pbe.h.

#include "p12_pbe.h"

#include "base/mem.h"
#include "base/object_model.h"
#include "dispatch/res_item.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

struct Z_LIB_CTX;
struct Z_CMS_CTX;
struct Z_CR;
struct Z_CR_CTX;
struct Z_CERT;
struct Z_CERT_CTX;
struct Z_PKEY;
struct Z_PKEY_CTX;

inline constexpr std::int32_t ZI_RES_PKCS12 = 4500;
inline constexpr std::int32_t ZI_PKCS12_MODULE = 1;

// Entry types.
enum : std::int32_t {
    ZI_P12_ENTRY_NONE = 0,
    ZI_P12_ENTRY_KEY = 1,
    ZI_P12_ENTRY_CERT = 2,
    ZI_P12_ENTRY_PAIR = 3,
    ZI_P12_ENTRY_SECRET = 4,
};

// Attribute kinds.
enum : std::int32_t {
    ZI_P12_ATTR_RAW = 0,            // the whole Attribute as DER
    ZI_P12_ATTR_FRIENDLY_NAME = 1,  // BMPString contents: big-endian UTF-16, no terminator
    ZI_P12_ATTR_LOCAL_KEY_ID = 2,   // OCTET STRING contents
};

struct Z_P12_ATTR {
    std::int32_t kind;
    std::uint32_t length;
    std::uint8_t* bytes;
};

struct Z_P12_ATTR_LIST {
    std::uint32_t count;
    Z_P12_ATTR* items;
};

// An entry: the key of types 1 and 3, the certificate of types 2 and 3, the secret's type OID
// (content octets) and value (DER) of type 4, and the attribute list (may be null).
struct Z_P12_ENTRY {
    std::int32_t type;
    Z_PKEY* key;
    Z_CERT* cert;
    Z_DATA secretType;
    Z_DATA secretValue;
    Z_P12_ATTR_LIST* attributes;
};

// Option flags.
inline constexpr std::uint32_t ZI_P12_OPT_NO_MAC = 0x01;
inline constexpr std::uint32_t ZI_P12_OPT_KEEP_PKCS8 = 0x02;
inline constexpr std::uint32_t ZI_P12_OPT_KEEP_SHROUDED = 0x08;
inline constexpr std::uint32_t ZI_P12_OPT_PLAIN_KEYS = 0x10;
inline constexpr std::uint32_t ZI_P12_OPT_NO_MERGE = 0x80;

// Object info ids.
enum : std::int32_t {
    ZI_P12_INFO_MODULE = 1,
    ZI_P12_INFO_COUNT = 2,
    ZI_P12_INFO_GENERAL_BYTES = 3,   // get: (length, bytes); set: byte item
    ZI_P12_INFO_GENERAL_TEXT = 4,    // set: NUL-terminated 7-bit text, as BMPString
    ZI_P12_INFO_ITERATIONS = 5,
    ZI_P12_INFO_SCHEME = 6,
    ZI_P12_INFO_MEM = 7,
    ZI_P12_INFO_MAC_DIGEST = 8,
    ZI_P12_INFO_PASSWORD = 100,      // 100 general, 101 integrity, 102 privacy, 103 key
    ZI_P12_INFO_INTEGRITY = 101,
    ZI_P12_INFO_PRIVACY = 102,
    ZI_P12_INFO_KEY_PASSWORD = 103,
    ZI_P12_INFO_STATUS = 104,
    ZI_P12_INFO_OPTIONS = 105,
};

// Module info ids.
enum : std::int32_t {
    ZI_P12_MODULE_LIB = 1,
    ZI_P12_MODULE_CMS = 2,
    ZI_P12_MODULE_CRYPTO = 3,
    ZI_P12_MODULE_CERTS = 4,
    ZI_P12_MODULE_KEYS = 5,
    ZI_P12_MODULE_RANDOM = 6,
    ZI_P12_MODULE_SEED = 7,
    ZI_P12_MODULE_MEM = 8,
};

// Lock kinds.
inline constexpr std::int32_t ZI_P12_LOCK_READ = 4;
inline constexpr std::int32_t ZI_P12_LOCK_WRITE = 8;

struct Z_P12_CODEC;
struct Z_P12_OBJ;

// The module's table: {version 1, kind 0} and 18 operations.
struct ZI_P12_CODEC_METHOD {
    Z_METHOD_HEADER header;
    int (*newModule)(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_P12_CODEC** out);
    int (*freeModule)(Z_P12_CODEC* module);
    int (*lock)(Z_P12_CODEC* module, std::int32_t kind);
    int (*unlock)(Z_P12_CODEC* module, std::int32_t kind);
    int (*getInfo)(Z_P12_CODEC* module, std::int32_t id, void* out);
    int (*setInfo)(Z_P12_CODEC* module, std::int32_t id, void* value);
    int (*newObject)(Z_P12_CODEC* module, Z_MEM* mem, Z_P12_OBJ** out);
    int (*freeObject)(Z_P12_OBJ* object);
    int (*addReference)(Z_P12_OBJ* object);
    int (*objectGetInfo)(Z_P12_OBJ* object, std::int32_t id, void* out);
    int (*objectSetInfo)(Z_P12_OBJ* object, std::int32_t id, void* value);
    int (*addEntry)(Z_P12_OBJ* object, const Z_P12_ENTRY* entry);
    int (*getEntry)(Z_P12_OBJ* object, std::int32_t index, Z_P12_ENTRY** out);
    int (*deleteEntry)(Z_P12_OBJ* object, std::int32_t index);
    int (*decode)(Z_P12_OBJ* object, std::int32_t reference, std::uint32_t options, std::uint32_t length,
                  const std::uint8_t* bytes, std::uint32_t* consumed);
    int (*readFile)(Z_P12_OBJ* object, std::uint32_t options, const char* path);
    int (*encode)(Z_P12_OBJ* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
    int (*writeFile)(Z_P12_OBJ* object, const char* path);
};

struct Z_P12_CODEC {
    const ZI_P12_CODEC_METHOD* method;
    Z_LIB_CTX* lib;
    Z_CMS_CTX* cms;
    Z_PKEY_CTX* keysA;
    Z_PKEY_CTX* keysB;
    Z_CR_CTX* crypto;  // the CMS context's
    Z_CR* random;
    Z_MEM* mem;
    std::shared_mutex* rw;
};

// An entry the object owns, with the storage its record points into.
struct ZiP12HeldEntry {
    Z_P12_ENTRY record{};
    ZiP12Bytes secretType;
    ZiP12Bytes secretValue;
    std::vector<ZiP12Bytes> attrBytes;
    std::vector<Z_P12_ATTR> attrs;
    Z_P12_ATTR_LIST list{};
    ~ZiP12HeldEntry();
};

// A password held as its own, self-wiping copy.
struct ZiP12Password {
    bool set = false;
    std::int32_t type = ZI_P12_PASSWORD_BYTES;
    ZiP12Bytes bytes;
    ZI_P12_PASSWORD view() const {
        return {type, static_cast<std::uint32_t>(bytes.size()), set ? (bytes.empty() ? kEmpty : bytes.data()) : nullptr};
    }
    static const std::uint8_t kEmpty[1];
};

struct Z_P12_OBJ {
    Z_P12_CODEC* module;
    std::vector<std::unique_ptr<ZiP12HeldEntry>> entries;
    std::atomic<std::int32_t> references{1};
    Z_CMS_CTX* cms;
    Z_CERT_CTX* certs;
    Z_PKEY_CTX* keys;
    Z_CR_CTX* crypto;
    Z_MEM* mem;
    ZiP12Bytes cache;  // the last encoding; empty when none
    bool cached = false;
    ZiP12Bytes scheme;
    ZiP12Bytes macDigest;
    Z_DATA scratch{};
    std::int32_t iterations = 2000;
    ZiP12Password passwords[4];  // 100 general, 101 integrity, 102 privacy, 103 key
    bool noPassword = false;
    std::int32_t status = 0;
    std::uint32_t options = 0;
};

// The default settings.
inline constexpr std::int32_t ZI_P12_DEFAULT_ITERATIONS = 2000;

// The module's table and its resource items.
const ZI_P12_CODEC_METHOD* zi_p12_codec_method();
const Z_RES_ITEM* zi_p12_codec_item();

// Operations (as in the table).
[[nodiscard]] int zi_p12_module_new(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_P12_CODEC** out);
int zi_p12_module_free(Z_P12_CODEC* module);
[[nodiscard]] int zi_p12_obj_new(Z_P12_CODEC* module, Z_MEM* mem, Z_P12_OBJ** out);
int zi_p12_obj_free(Z_P12_OBJ* object);
[[nodiscard]] int zi_p12_obj_get_info(Z_P12_OBJ* object, std::int32_t id, void* out);
[[nodiscard]] int zi_p12_obj_set_info(Z_P12_OBJ* object, std::int32_t id, void* value);
[[nodiscard]] int zi_p12_entry_add(Z_P12_OBJ* object, const Z_P12_ENTRY* entry);
[[nodiscard]] int zi_p12_entry_get(Z_P12_OBJ* object, std::int32_t index, Z_P12_ENTRY** out);
[[nodiscard]] int zi_p12_entry_delete(Z_P12_OBJ* object, std::int32_t index);
[[nodiscard]] int zi_p12_decode(Z_P12_OBJ* object, std::int32_t reference, std::uint32_t options, std::uint32_t length,
                                const std::uint8_t* bytes, std::uint32_t* consumed);
[[nodiscard]] int zi_p12_encode(Z_P12_OBJ* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
[[nodiscard]] int zi_p12_read_file(Z_P12_OBJ* object, std::uint32_t options, const char* path);
[[nodiscard]] int zi_p12_write_file(Z_P12_OBJ* object, const char* path);

// Which password serves where; null when none is known.
bool zi_p12_integrity_password(const Z_P12_OBJ* object, ZI_P12_PASSWORD* out);
bool zi_p12_privacy_password(const Z_P12_OBJ* object, ZI_P12_PASSWORD* out);
bool zi_p12_key_password(const Z_P12_OBJ* object, ZI_P12_PASSWORD* out);
// True when the key holds PKCS #8 DER waiting to be decoded; *encrypted when that DER is an
// EncryptedPrivateKeyInfo (its first element is no INTEGER version).
bool zi_p12_key_holds_pkcs8(Z_PKEY* key, Z_DATA* held, bool* encrypted);
// Empties the cached encoding (wiped).
void zi_p12_drop_cache(Z_P12_OBJ* object);
// Scheme OID -> OID-table id (213 to 218, 221 to 226); 10011 for another OID.
[[nodiscard]] int zi_p12_scheme_id_from_oid(const ZiP12Bytes& oid, std::int32_t* id);
// The other way round: false for an id outside the twelve.
bool zi_p12_scheme_oid_from_id(std::int32_t id, Z_DATA* oid);

// Bag and attribute OIDs (content octets).
inline constexpr std::uint8_t ZI_P12_OID_DATA[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
inline constexpr std::uint8_t ZI_P12_OID_ENCRYPTED_DATA[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x06};
inline constexpr std::uint8_t ZI_P12_OID_FRIENDLY_NAME[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x14};
inline constexpr std::uint8_t ZI_P12_OID_LOCAL_KEY_ID[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x15};
inline constexpr std::uint8_t ZI_P12_OID_X509_CERT[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16, 0x01};
inline constexpr std::uint8_t ZI_P12_OID_KEY_BAG[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x01};
inline constexpr std::uint8_t ZI_P12_OID_SHROUDED_BAG[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x02};
inline constexpr std::uint8_t ZI_P12_OID_CERT_BAG[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x03};
inline constexpr std::uint8_t ZI_P12_OID_SECRET_BAG[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x05};
inline constexpr std::uint8_t ZI_P12_OID_CONTENTS_BAG[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x06};
inline constexpr std::uint8_t ZI_P12_OID_3DES[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x03};
inline constexpr std::uint8_t ZI_P12_OID_SHA1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
