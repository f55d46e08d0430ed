#pragma once

// The OCSP module (resource 4600, subtype 1): one 22-slot method table serving the module
// context, requests and responses. A message keeps its fields in a node tree (groups 120
// request, 121 response, 122 the per-certificate entries), its extensions in an extension
// list and its certificates in a slot list beside the DER nodes 512 + i.

#include "asn1/node_tree.h"
#include "base/object_model.h"
#include "cert/cert_ocsp_entry.h"
#include "z_alg.h"
#include "z_cert.h"
#include "z_data.h"

#include <cstdint>

struct Z_BIO;
struct Z_CR_CTX;
struct Z_LIB_CTX;
struct Z_PKEY;
struct Z_TIME_CTX;
struct Z_OCSP_CTX;
struct Z_OCSP_REQ;
struct Z_OCSP_RESP;

inline constexpr std::int32_t ZI_RES_OCSP = 4600;
inline constexpr std::int32_t ZI_RES_OCSP_MODULE = 1;

// Node groups and ids of the message trees.
inline constexpr std::int32_t ZI_OCSP_REQ_NODES = 120;
inline constexpr std::int32_t ZI_OCSP_RESP_NODES = 121;
inline constexpr std::int32_t ZI_OCSP_ENTRY_NODES = 122;
inline constexpr std::int32_t ZI_OCSP_ENTRY_BASE = 256;
inline constexpr std::int32_t ZI_OCSP_ENTRY_STRIDE = 16;
inline constexpr std::int32_t ZI_OCSP_ENTRY_NODE_COUNT = 11;
inline constexpr std::int32_t ZI_OCSP_CERT_BASE = 512;
constexpr std::int32_t zi_ocsp_entry_base(std::int32_t i) { return ZI_OCSP_ENTRY_BASE + ZI_OCSP_ENTRY_STRIDE * i; }

enum : std::int32_t {
    ZI_OCSP_REQ_VERSION = 1,
    ZI_OCSP_REQ_REQUESTOR = 2,
    ZI_OCSP_REQ_SIGNATURE = 3,
    ZI_OCSP_REQ_SIG_ALG = 4,
    ZI_OCSP_REQ_SIG_PARAMS = 5,  // the parameters element as read (empty: none); absent when built
    ZI_OCSP_REQ_EXTENSIONS = 6,
    ZI_OCSP_REQ_TBS = 7,
    ZI_OCSP_REQ_COUNT = 8,
    ZI_OCSP_REQ_CERT_COUNT = 9,
};
enum : std::int32_t {
    ZI_OCSP_RESP_STATUS = 1,
    ZI_OCSP_RESP_TYPE = 2,
    ZI_OCSP_RESP_BASIC = 3,
    ZI_OCSP_RESP_VERSION = 4,
    ZI_OCSP_RESP_BY_NAME = 5,
    ZI_OCSP_RESP_BY_KEY = 6,
    ZI_OCSP_RESP_PRODUCED_AT = 7,
    ZI_OCSP_RESP_COUNT = 8,
    ZI_OCSP_RESP_EXTENSIONS = 9,
    ZI_OCSP_RESP_SIG_ALG = 10,
    ZI_OCSP_RESP_SIG_PARAMS = 11,  // as the request's
    ZI_OCSP_RESP_SIGNATURE = 12,
    ZI_OCSP_RESP_TBS = 13,
    ZI_OCSP_RESP_CERT_COUNT = 14,
};
// Offsets of an entry's nodes from its base.
enum : std::int32_t {
    ZI_OCSP_E_HASH_ALG = 0,
    ZI_OCSP_E_NAME_HASH = 1,
    ZI_OCSP_E_KEY_HASH = 2,
    ZI_OCSP_E_SERIAL = 3,
    ZI_OCSP_E_EXTENSIONS = 4,
    ZI_OCSP_E_GOOD = 5,
    ZI_OCSP_E_UNKNOWN = 6,
    ZI_OCSP_E_REVOKED_AT = 7,
    ZI_OCSP_E_REASON = 8,
    ZI_OCSP_E_THIS_UPDATE = 9,
    ZI_OCSP_E_NEXT_UPDATE = 10,
    // The hash algorithm's parameters element as read (empty: none), so that a decoded message
    // goes back out as it was signed; absent for an entry written here (NULL parameters).
    ZI_OCSP_E_HASH_PARAMS = 11,
};

// Tags the nodes carry.
inline constexpr std::int32_t ZI_OCSP_TAG_INTEGER = 2;
inline constexpr std::int32_t ZI_OCSP_TAG_BIT_STRING = 3;
inline constexpr std::int32_t ZI_OCSP_TAG_OCTET_STRING = 4;
inline constexpr std::int32_t ZI_OCSP_TAG_OID = 6;
inline constexpr std::int32_t ZI_OCSP_TAG_ENUMERATED = 10;
inline constexpr std::int32_t ZI_OCSP_TAG_SEQUENCE = 16;
inline constexpr std::int32_t ZI_OCSP_TAG_GENERALIZED_TIME = 24;

// Module context info ids.
enum : std::int32_t {
    Z_OCSP_CTX_INFO_HASH_ALG = 32769,
    Z_OCSP_CTX_INFO_VALUE = 32770,
    Z_OCSP_CTX_INFO_FLAGS = 32771,
    Z_OCSP_CTX_INFO_LIB_CTX = 32772,
    Z_OCSP_CTX_INFO_CERT_CTX = 32773,
    Z_OCSP_CTX_INFO_CR_CTX = 32774,
    Z_OCSP_CTX_INFO_MEM = 32775,
};
inline constexpr std::int32_t Z_OCSP_FLAG_NO_NONCE = 0x1;

// Request info ids.
enum : std::int32_t {
    Z_OCSP_REQ_INFO_VERSION = 32869,
    Z_OCSP_REQ_INFO_EXTENSIONS = 32870,
    Z_OCSP_REQ_INFO_EXT_COUNT = 32871,
    Z_OCSP_REQ_INFO_EXT_AT = 32872,
    Z_OCSP_REQ_INFO_EXT_FIND = 32873,
    Z_OCSP_REQ_INFO_EXT_ADD = 32874,
    Z_OCSP_REQ_INFO_EXT_REMOVE = 32875,
    Z_OCSP_REQ_INFO_COUNT = 32876,
    Z_OCSP_REQ_INFO_ENTRY = 32877,
    Z_OCSP_REQ_INFO_ADD_ENTRY = 32878,
    Z_OCSP_REQ_INFO_CLEAR_ENTRIES = 32879,
    Z_OCSP_REQ_INFO_REQUESTOR = 32880,
    Z_OCSP_REQ_INFO_NONCE = 32881,
    Z_OCSP_REQ_INFO_CERT_COUNT = 32882,
    Z_OCSP_REQ_INFO_CERT = 32883,
    Z_OCSP_REQ_INFO_ADD_CERT = 32884,
    Z_OCSP_REQ_INFO_CLEAR_CERTS = 32885,
    Z_OCSP_REQ_INFO_SIGNATURE = 32886,
    Z_OCSP_REQ_INFO_SIG_ALG = 32887,
    Z_OCSP_REQ_INFO_DIGEST_ALG = 32888,
    Z_OCSP_REQ_INFO_FLAGS = 32889,
    Z_OCSP_REQ_INFO_CTX = 32890,
    Z_OCSP_REQ_INFO_MEM = 32891,
};

// Response info ids.
enum : std::int32_t {
    Z_OCSP_RESP_INFO_STATUS = 33069,
    Z_OCSP_RESP_INFO_EXTENSIONS = 33070,
    Z_OCSP_RESP_INFO_EXT_COUNT = 33071,
    Z_OCSP_RESP_INFO_EXT_AT = 33072,
    Z_OCSP_RESP_INFO_EXT_FIND = 33073,
    Z_OCSP_RESP_INFO_EXT_ADD = 33074,
    Z_OCSP_RESP_INFO_EXT_REMOVE = 33075,
    Z_OCSP_RESP_INFO_COUNT = 33076,
    Z_OCSP_RESP_INFO_ENTRY = 33077,
    Z_OCSP_RESP_INFO_ADD_ENTRY = 33078,
    Z_OCSP_RESP_INFO_CLEAR_ENTRIES = 33079,
    Z_OCSP_RESP_INFO_VERSION = 33080,
    Z_OCSP_RESP_INFO_RESPONDER = 33081,
    Z_OCSP_RESP_INFO_PRODUCED_AT = 33082,
    Z_OCSP_RESP_INFO_NONCE = 33083,
    Z_OCSP_RESP_INFO_CERT_COUNT = 33084,
    Z_OCSP_RESP_INFO_CERT = 33085,
    Z_OCSP_RESP_INFO_ADD_CERT = 33086,
    Z_OCSP_RESP_INFO_CLEAR_CERTS = 33087,
    Z_OCSP_RESP_INFO_SIGNATURE = 33088,
    Z_OCSP_RESP_INFO_SIG_ALG = 33089,
    Z_OCSP_RESP_INFO_DIGEST_ALG = 33090,
    Z_OCSP_RESP_INFO_CTX = 33091,
    Z_OCSP_RESP_INFO_FLAGS = 33092,
    Z_OCSP_RESP_INFO_MEM = 33093,
};

// General-name kinds of the requestor name.
enum : std::int32_t {
    Z_OCSP_NAME_OTHER = -1,
    Z_OCSP_NAME_RFC822 = 1,
    Z_OCSP_NAME_DNS = 2,
    Z_OCSP_NAME_DIRECTORY = 4,
    Z_OCSP_NAME_URI = 6,
};
// Responder-ID kinds.
enum : std::int32_t {
    Z_OCSP_RESPONDER_BY_NAME = 0,
    Z_OCSP_RESPONDER_BY_KEY = 1,
};
// Certificate statuses of a single response.
enum : std::int32_t {
    Z_OCSP_STATUS_GOOD = 0,
    Z_OCSP_STATUS_REVOKED = 1,
    Z_OCSP_STATUS_UNKNOWN = 2,
};
// Certificate-list kinds of the add-certificate records.
enum : std::int32_t {
    Z_OCSP_CERT_FIRST = 0,
    Z_OCSP_CERT_APPEND = 1,
};

// Records of the info ids.
struct Z_OCSP_INDEXED {
    std::int32_t index;
    void* object;
};
struct Z_OCSP_GENERAL_NAME {
    std::int32_t kind;
    std::int32_t length;
    void* value;
};
struct Z_OCSP_RESPONDER_ID {
    std::int32_t kind;
    std::int32_t length;
    void* value;
};
struct Z_OCSP_CERT_RECORD {
    std::int32_t kind;
    Z_CERT* certificate;
};
// The signature record: the first field is not read.
struct Z_OCSP_BITS {
    std::int32_t unused;
    std::uint32_t length;
    std::uint8_t* data;
};

struct ZI_OCSP_METHOD {
    int (*ctxNew)(Z_LIB_CTX* lib, const void* item, Z_MEM* mem, Z_OCSP_CTX** out);
    int (*ctxFree)(Z_OCSP_CTX* ctx);
    // Reached also through zi_obj_query, whose slot 2 has exactly this type.
    ZI_QUERY_FN ctxGetInfo;
    int (*ctxSetInfo)(Z_OCSP_CTX* ctx, std::int32_t id, void* value);
    int (*reqNew)(Z_OCSP_CTX* ctx, Z_MEM* mem, void* argument, Z_OCSP_REQ** out);
    int (*reqFree)(void* message);
    // The information slots take the message untyped: the certificate layer's dispatchers call
    // them with exactly this type.
    int (*reqGetInfo)(void* request, std::int32_t id, void* out);
    int (*reqSetInfo)(void* request, std::int32_t id, void* value);
    int (*reqSign)(Z_OCSP_REQ* request, Z_CERT* signer, Z_PKEY* key, std::int32_t algorithm);
    int (*reqVerify)(Z_OCSP_REQ* request, Z_PKEY* key, std::int32_t* valid);
    int (*reqDecode)(Z_OCSP_REQ* request, std::int32_t keep, std::uint32_t length, const std::uint8_t* data,
                     std::uint32_t* consumed);
    int (*reqEncode)(Z_OCSP_REQ* request, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
    int (*reqPrint)(Z_OCSP_REQ* request, Z_BIO* stream);
    int (*respNew)(Z_OCSP_CTX* ctx, Z_MEM* mem, void* argument, Z_OCSP_RESP** out);
    int (*respFree)(void* message);
    int (*respGetInfo)(void* response, std::int32_t id, void* out);
    int (*respSetInfo)(void* response, std::int32_t id, void* value);
    int (*respSign)(Z_OCSP_RESP* response, Z_CERT* signer, Z_PKEY* key, std::int32_t algorithm);
    int (*respVerify)(Z_OCSP_RESP* response, Z_PKEY* key, std::int32_t* valid);
    int (*respDecode)(Z_OCSP_RESP* response, std::int32_t keep, std::uint32_t length, const std::uint8_t* data,
                      std::uint32_t* consumed);
    int (*respEncode)(Z_OCSP_RESP* response, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
    int (*respPrint)(Z_OCSP_RESP* response, Z_BIO* stream);
};

struct Z_OCSP_CTX {
    const ZI_OCSP_METHOD* method;
    Z_LIB_CTX* lib;
    Z_CERT_CTX* certs;
    Z_CR_CTX* crypto;
    Z_TIME_CTX* times;
    Z_MEM* mem;
    std::int32_t hashAlgorithm;
    std::int32_t value;
    std::int32_t flags;
};

struct Zi_OCSP_MSG {
    Z_NODE_TREE tree;
    std::int32_t extensionsChanged;
    Z_NODE_TREE extensions;
    Z_CERT** certs;
    std::int32_t certCount;
    std::int32_t certCapacity;
    Z_MEM* mem;
};

// Requests and responses share the layout.
struct Z_OCSP_REQ {
    Z_OCSP_CTX* ctx;
    std::int32_t flags;
    Zi_OCSP_MSG msg;
    Z_MEM* mem;
};
struct Z_OCSP_RESP {
    Z_OCSP_CTX* ctx;
    std::int32_t flags;
    Zi_OCSP_MSG msg;
    Z_MEM* mem;
};

const ZI_OCSP_METHOD* zi_ocsp_method();

// The module context's time context, made on first use.
[[nodiscard]] int zi_ocsp_ctx_times(Z_OCSP_CTX* ctx, Z_TIME_CTX** out);

// ---- message helpers --------------------------------------------------------------------

[[nodiscard]] int zi_ocsp_msg_init(Zi_OCSP_MSG* msg, Z_MEM* mem);
void zi_ocsp_msg_release(Zi_OCSP_MSG* msg);
// Frees a request or a response (slots 5 and 14).
int zi_ocsp_msg_free(void* message);

Z_ITEM* zi_ocsp_node(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id);
// Writes a copy of the bytes as node (group, id), replacing one of the same ids.
[[nodiscard]] int zi_ocsp_put(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, std::int32_t tag,
                              const void* data, std::uint32_t length);
// Writes a value node (the number in the length field, no bytes).
[[nodiscard]] int zi_ocsp_put_value(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, std::int32_t tag,
                                    std::int32_t value);

std::int32_t zi_ocsp_list_count(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t countId);
[[nodiscard]] int zi_ocsp_list_append(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t countId);
[[nodiscard]] int zi_ocsp_list_clear(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t countId);
[[nodiscard]] int zi_ocsp_write_cert_id(Zi_OCSP_MSG* msg, std::int32_t n, Zi_OCSP_ENTRY* entry);
[[nodiscard]] int zi_ocsp_read_cert_id(Zi_OCSP_MSG* msg, std::int32_t n, Zi_OCSP_ENTRY* entry);

[[nodiscard]] int zi_ocsp_add_cert(Zi_OCSP_MSG* msg, std::int32_t group, const Z_OCSP_CERT_RECORD* record);
void zi_ocsp_clear_certs(Zi_OCSP_MSG* msg);
[[nodiscard]] int zi_ocsp_reserve_certs(Zi_OCSP_MSG* msg, std::int32_t n);
std::int32_t zi_ocsp_get_cert_count(const Zi_OCSP_MSG* msg);
[[nodiscard]] int zi_ocsp_get_cert(Zi_OCSP_MSG* msg, Z_OCSP_CTX* ctx, std::int32_t group, Z_OCSP_INDEXED* record);
[[nodiscard]] int zi_ocsp_encode_certs(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t countId);

[[nodiscard]] int zi_ocsp_set_extensions_der(Zi_OCSP_MSG* msg, const Z_CERT_ITEM* der);
[[nodiscard]] int zi_ocsp_add_extension(Zi_OCSP_MSG* msg, Z_EXT* extension);
[[nodiscard]] int zi_ocsp_remove_extension(Zi_OCSP_MSG* msg, Z_EXT* extension);
[[nodiscard]] int zi_ocsp_get_extension_count(Zi_OCSP_MSG* msg, std::int32_t* count);
[[nodiscard]] int zi_ocsp_get_extension(Zi_OCSP_MSG* msg, Z_EXT* extension);
[[nodiscard]] int zi_ocsp_find_extension(Zi_OCSP_MSG* msg, Z_EXT* extension);
[[nodiscard]] int zi_ocsp_encode_extensions(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id);
[[nodiscard]] int zi_ocsp_get_extensions_der(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, Z_CERT_ITEM* out);
// Replaces the extension list with the Extensions DER of node (group, id), or empties it.
[[nodiscard]] int zi_ocsp_load_extensions(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id);

[[nodiscard]] int zi_ocsp_get_field(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, Z_CERT_ITEM* out);
[[nodiscard]] int zi_ocsp_remove_field(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, const std::int32_t* value);
[[nodiscard]] int zi_ocsp_set_bits_field(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id,
                                         std::int32_t companion, const Z_OCSP_BITS* bits);
[[nodiscard]] int zi_ocsp_get_alg_field(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, std::int32_t* out);
[[nodiscard]] int zi_ocsp_get_sig_alg(Zi_OCSP_MSG* msg, Z_OCSP_CTX* ctx, std::int32_t group, std::int32_t id,
                                      std::int32_t* out);
[[nodiscard]] int zi_ocsp_set_nonce(Zi_OCSP_MSG* msg, Z_OCSP_CTX* ctx, const Z_DATA* nonce);
[[nodiscard]] int zi_ocsp_get_nonce(Zi_OCSP_MSG* msg, Z_OCSP_CTX* ctx, Z_DATA* out);

// Messages are signed with SHA-1 only, with RSA or DSA.
inline bool zi_ocsp_signing_algorithm(std::int32_t algorithm) {
    return algorithm == Z_ALG_SHA1_RSA || algorithm == Z_ALG_SHA1_DSA;
}

// Signs `tbs` with the key under algorithm 65 or 113 into a new block of `mem` (*signature,
// *length); `padToKey` left-pads a shorter signature with zeros to the key's length.
[[nodiscard]] int zi_ocsp_sign_bytes(Z_OCSP_CTX* ctx, Z_MEM* mem, Z_PKEY* key, std::int32_t algorithm,
                                     const std::uint8_t* tbs, std::uint32_t tbsLength, bool padToKey,
                                     std::uint8_t** signature, std::uint32_t* length);
// *valid = 1 when the signature over `tbs` verifies with the key under `algorithm`.
[[nodiscard]] int zi_ocsp_verify_bytes(Z_OCSP_CTX* ctx, Z_MEM* mem, Z_PKEY* key, std::int32_t algorithm,
                                       const Z_ITEM* tbs, const Z_ITEM* signature, std::int32_t* valid);

// ---- slots ------------------------------------------------------------------------------

[[nodiscard]] int zi_ocsp_req_new(Z_OCSP_CTX* ctx, Z_MEM* mem, void* argument, Z_OCSP_REQ** out);
[[nodiscard]] int zi_ocsp_req_get_info(void* request, std::int32_t id, void* out);
[[nodiscard]] int zi_ocsp_req_set_info(void* request, std::int32_t id, void* value);
[[nodiscard]] int zi_ocsp_req_add_nonce(Z_OCSP_REQ* request);
// A request's get-info through slot 6 of its module's table: 10017 for a null request or out,
// 10011 for an empty slot.
[[nodiscard]] int zi_ocsp_get_info(Z_OCSP_REQ* request, std::int32_t id, void* out);
[[nodiscard]] int zi_ocsp_req_sign(Z_OCSP_REQ* request, Z_CERT* signer, Z_PKEY* key, std::int32_t algorithm);
[[nodiscard]] int zi_ocsp_req_verify(Z_OCSP_REQ* request, Z_PKEY* key, std::int32_t* valid);
[[nodiscard]] int zi_ocsp_req_decode(Z_OCSP_REQ* request, std::int32_t keep, std::uint32_t length,
                                     const std::uint8_t* data, std::uint32_t* consumed);
[[nodiscard]] int zi_ocsp_req_encode(Z_OCSP_REQ* request, std::uint32_t size, std::uint8_t* buffer,
                                     std::uint32_t* length);
[[nodiscard]] int zi_ocsp_req_print(Z_OCSP_REQ* request, Z_BIO* stream);

[[nodiscard]] int zi_ocsp_resp_new(Z_OCSP_CTX* ctx, Z_MEM* mem, void* argument, Z_OCSP_RESP** out);
[[nodiscard]] int zi_ocsp_resp_get_info(void* response, std::int32_t id, void* out);
[[nodiscard]] int zi_ocsp_resp_set_info(void* response, std::int32_t id, void* value);
[[nodiscard]] int zi_ocsp_resp_sign(Z_OCSP_RESP* response, Z_CERT* signer, Z_PKEY* key, std::int32_t algorithm);
[[nodiscard]] int zi_ocsp_resp_verify(Z_OCSP_RESP* response, Z_PKEY* key, std::int32_t* valid);
[[nodiscard]] int zi_ocsp_resp_decode(Z_OCSP_RESP* response, std::int32_t keep, std::uint32_t length,
                                      const std::uint8_t* data, std::uint32_t* consumed);
[[nodiscard]] int zi_ocsp_resp_encode(Z_OCSP_RESP* response, std::uint32_t size, std::uint8_t* buffer,
                                      std::uint32_t* length);
[[nodiscard]] int zi_ocsp_resp_print(Z_OCSP_RESP* response, Z_BIO* stream);

// Entries the printers make and free.
[[nodiscard]] int zi_ocsp_req_entry_new(Z_OCSP_CTX* ctx, Z_MEM* mem, std::int32_t flags, Zi_OCSP_ENTRY** out);
[[nodiscard]] int zi_ocsp_req_entry_get_info(Zi_OCSP_ENTRY* entry, std::int32_t id, void* out);
[[nodiscard]] int zi_ocsp_req_entry_free(Zi_OCSP_ENTRY* entry);
[[nodiscard]] int zi_ocsp_resp_reset(Zi_OCSP_ENTRY* entry);
