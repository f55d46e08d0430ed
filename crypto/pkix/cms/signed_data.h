#pragma once

// The SignedData content object (RFC 5652, 5): the encapsulated content and its type, the digest
// algorithms with their computed digests, the signers (part objects of kind 0x1000001) and the
// certificate and CRL sets. It is written to and read from DER through a node tree under group
// 112, digests its content, has its signers sign and verifies their paths and signatures.

#include "asn1/node_tree.h"
#include "cms.h"
#include "cms_data.h"

#include <cstdint>
#include <vector>

struct Z_CMS_CTX;
struct Z_CERT;
struct Z_CERT_STORE;
struct Z_VERIFY_PARAMS;

inline constexpr int ZI_CMS_MAX_DIGEST = 64;

struct Zi_CMS_DIGEST_ENTRY {
    std::int32_t algorithm;
    std::int32_t parameterFlags;  // bit 0: write NULL parameters
    std::int32_t digestLength;
    std::uint8_t digest[ZI_CMS_MAX_DIGEST];
};

// A certificate or CRL: its DER and, for certificates, the object decoded on first use.
struct Zi_CMS_CERT_ENTRY {
    Z_CERT* object;
    std::vector<std::uint8_t> der;
};

struct Z_CMS_SIGNED {
    const Z_CMS_METHOD* method;
    const Z_RES_ITEM* item;
    Z_MEM* mem;
    Z_CMS_CTX* ctx;  // one reference held
    std::int32_t references;
    void* reserved;
    std::int32_t version;
    std::uint32_t creationFlags;
    std::uint32_t state;  // ZI_SIGNED_*
    std::vector<Zi_CMS_DIGEST_ENTRY> digests;
    std::vector<void*> signers;  // one reference to each
    std::vector<Zi_CMS_CERT_ENTRY> certificates;
    std::vector<Zi_CMS_CERT_ENTRY> crls;
    std::int32_t contentType;  // content-type bit; 0 stands for Data
    std::vector<std::uint8_t> contentTypeOid;
    // Content and detached content are always held as copies: the caller's bytes may go away.
    bool hasContent;
    std::vector<std::uint8_t> content;
    bool contentIsElement;  // read as a whole element, not as octets: written back the same way
    bool hasDetached;
    std::vector<std::uint8_t> detached;
    std::size_t detachedPosition;
    std::int32_t value2008;
    std::int32_t includeSignerCerts;
    std::int32_t value1024;
    bool holdsReadMessage;  // a header was read into the object: what a message brought is in it
};

// State bits.
inline constexpr std::uint32_t ZI_SIGNED_1054 = 0x1;
inline constexpr std::uint32_t ZI_SIGNED_NO_DIGEST_STREAMS = 0x2;
inline constexpr std::uint32_t ZI_SIGNED_DETACHED_DIGESTS = 0x4;
inline constexpr std::uint32_t ZI_SIGNED_1057 = 0x8;
inline constexpr std::uint32_t ZI_SIGNED_1058 = 0x10;
inline constexpr std::uint32_t ZI_SIGNED_ISSUER_SERIAL = 0x20;
inline constexpr std::uint32_t ZI_SIGNED_CONVERTED = 0x40;

// Info ids.
enum : std::int32_t {
    ZI_SIGNED_INFO_CTX = 1005,
    ZI_SIGNED_INFO_KIND = 1006,
    ZI_SIGNED_INFO_VERSION = 1007,
    ZI_SIGNED_INFO_DIGEST_COUNT = 1008,
    ZI_SIGNED_INFO_DIGEST_ALG = 1009,
    ZI_SIGNED_INFO_CONTENT = 1011,
    ZI_SIGNED_INFO_CERT_COUNT = 1012,
    ZI_SIGNED_INFO_CERT = 1013,
    ZI_SIGNED_INFO_CERT_OBJECT = 1014,
    ZI_SIGNED_INFO_CRL_COUNT = 1015,
    ZI_SIGNED_INFO_CRL = 1016,
    ZI_SIGNED_INFO_INCLUDE_CERTS = 1018,
    ZI_SIGNED_INFO_1024 = 1024,
    ZI_SIGNED_INFO_SIGNER_COUNT = 1026,
    ZI_SIGNED_INFO_CONTENT_TYPE = 1046,
    ZI_SIGNED_INFO_NESTED_FLAGS = 1047,
    ZI_SIGNED_INFO_DIGEST = 1049,
    ZI_SIGNED_INFO_ISSUER_SERIAL = 1051,
    ZI_SIGNED_INFO_SORT_SIGNED = 1052,
    ZI_SIGNED_INFO_OID = 1053,
    ZI_SIGNED_INFO_1054 = 1054,
    ZI_SIGNED_INFO_DETACHED_PENDING = 1055,
    ZI_SIGNED_INFO_1056 = 1056,
    ZI_SIGNED_INFO_1057 = 1057,
    ZI_SIGNED_INFO_1058 = 1058,
    ZI_SIGNED_INFO_MEM = 1059,
    ZI_SIGNED_INFO_CONTENT_TYPE_OID = 1060,
    ZI_SIGNED_INFO_KIND_ALT = 2001,
    ZI_SIGNED_INFO_RESERVED = 2002,
    ZI_SIGNED_INFO_DETACHED_DIGESTS = 2006,
    ZI_SIGNED_INFO_DETACHED = 2007,
    ZI_SIGNED_INFO_2008 = 2008,
    ZI_SIGNED_INFO_DETACHED_POSITION = 2009,
};
// Control operations.
enum : std::int32_t {
    ZI_SIGNED_REFERENCE = 100,
    ZI_SIGNED_FIND_SIGNER = 101,
    ZI_SIGNED_ADD_SIGNER = 103,
    ZI_SIGNED_REMOVE_SIGNER = 104,
    ZI_SIGNED_SIGN_WITH = 107,
    ZI_SIGNED_WRITE_HEADER = 109,
    ZI_SIGNED_WRITE_TRAILER = 110,
    ZI_SIGNED_READ_HEADER = 111,
    ZI_SIGNED_READ_TRAILER = 112,
    ZI_SIGNED_SIGN = 116,
    ZI_SIGNED_VERIFY_PATH = 117,
    ZI_SIGNED_VERIFY = 118,
};

// Nodes of the SignedData tree (group 112).
enum : std::int32_t {
    ZI_SIGNED_NODE_TYPE = 16,
    ZI_SIGNED_NODE_CONTENT = 17,
    ZI_SIGNED_NODE_VERSION = 18,
    ZI_SIGNED_NODE_CONTROL = 20,
    ZI_SIGNED_NODE_DATA = 22,
    ZI_SIGNED_NODE_NOT_OCTETS = 25,
    ZI_SIGNED_NODE_CONTENT_PRESENT = 26,  // the stream decoder met an eContent (of any length)
    ZI_SIGNED_NODE_DIGEST_COUNT = 32,
    ZI_SIGNED_NODE_SIGNER_COUNT = 33,
    ZI_SIGNED_NODE_CERT_COUNT = 34,  // the decoders' count of the certificate set's elements
    ZI_SIGNED_NODE_DIGEST_FIRST = 256,
    ZI_SIGNED_NODE_SIGNER_FIRST = 512,
    ZI_SIGNED_NODE_CERT_FIRST = 768,
    ZI_SIGNED_NODE_CRL_FIRST = 1024,
};

// How many entries of a set the tree holds: each set's run of nodes ends where the next one's
// begins, so a message with more is refused (10011) rather than read with one set's entries
// taken for another's. CRLs run on without a bound.
inline constexpr std::int32_t ZI_SIGNED_MAX_DIGESTS = (ZI_SIGNED_NODE_SIGNER_FIRST - ZI_SIGNED_NODE_DIGEST_FIRST) / 3;
inline constexpr std::int32_t ZI_SIGNED_MAX_SIGNERS = ZI_SIGNED_NODE_CERT_FIRST - ZI_SIGNED_NODE_SIGNER_FIRST;
inline constexpr std::int32_t ZI_SIGNED_MAX_CERTS = ZI_SIGNED_NODE_CRL_FIRST - ZI_SIGNED_NODE_CERT_FIRST;

// The record of operation 107.
struct ZI_SIGNED_DIGEST_REC {
    std::int32_t algorithm;
    std::int32_t length;
    const std::uint8_t* bytes;
};

const Z_CMS_METHOD* zi_cms_signed_method();
[[nodiscard]] int zi_cms_signed_new(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t flags, const Z_RES_ITEM* item,
                                    void** out);
int zi_cms_signed_free(void* object);
[[nodiscard]] int zi_cms_signed_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_signed_set_info(void* object, std::int32_t id, std::int32_t flags, void* value);
[[nodiscard]] int zi_cms_signed_ctrl(void* object, std::int32_t operation, std::int32_t argument, void* data);
[[nodiscard]] int zi_cms_signed_decode(void* object, std::uint32_t share, std::int32_t input, std::int32_t length,
                                       const std::uint8_t* bytes, std::int32_t* consumed);
[[nodiscard]] int zi_cms_signed_encode(void* object, std::uint32_t flags, std::int32_t size, std::uint8_t* buffer,
                                       std::int32_t* length);

// Shared between the object, its codec and its signing.
[[nodiscard]] int zi_cms_signed_add_digest(Z_CMS_SIGNED* sd, std::int32_t algorithm, std::int32_t parameterFlags,
                                           std::int32_t* position);
// Drops what a message read into the object brought: its signers, certificates, CRLs and digest
// algorithms, so that a message read after it is checked against nothing but its own. An object
// no message was read into keeps what its caller gave it (certificates to find a signer by).
void zi_cms_signed_forget_message(Z_CMS_SIGNED* sd);
[[nodiscard]] int zi_cms_signed_find_digest(Z_CMS_SIGNED* sd, void* signer, Zi_CMS_DIGEST_ENTRY** out);
[[nodiscard]] int zi_cms_signed_cert_object(Z_CMS_SIGNED* sd, Zi_CMS_CERT_ENTRY& entry, Z_CERT** out);
[[nodiscard]] int zi_cms_signed_cert_der(Z_CMS_SIGNED* sd, Zi_CMS_CERT_ENTRY& entry);
// The position of the certificate entry that matches the signer; 10008 (position -1) when none.
[[nodiscard]] int zi_cms_signed_find_signer_cert(Z_CMS_SIGNED* sd, void* signer, std::int32_t* position);
[[nodiscard]] int zi_cms_signed_add_cert_object(Z_CMS_SIGNED* sd, Z_CERT* certificate);
[[nodiscard]] int zi_cms_signed_add_signer_certs(Z_CMS_SIGNED* sd);
[[nodiscard]] int zi_cms_signed_version(Z_CMS_SIGNED* sd, std::int32_t* version);
[[nodiscard]] int zi_cms_signed_write_header(Z_CMS_SIGNED* sd, Z_NODE_TREE* tree);
[[nodiscard]] int zi_cms_signed_write_trailer(Z_CMS_SIGNED* sd, Z_NODE_TREE* tree, bool addSignerCerts);
[[nodiscard]] int zi_cms_signed_read_header(Z_CMS_SIGNED* sd, Z_NODE_TREE* tree);
[[nodiscard]] int zi_cms_signed_read_trailer(Z_CMS_SIGNED* sd, Z_NODE_TREE* tree);
// The signer's certificate from the caller's store, by key identifier or issuer and serial (a
// new reference); 10011 without a store, 10008 when the store has none.
[[nodiscard]] int zi_cms_signed_store_cert(Z_CMS_SIGNED* sd, void* signer, Z_CERT_STORE* store, Z_CERT** out);
// Builds the signer's chain on a copy of the caller's parameters and hands the signer the
// validation context.
[[nodiscard]] int zi_cms_signed_prepare_validation(Z_CMS_SIGNED* sd, void* signer, Z_CERT_STORE* store,
                                                   Z_VERIFY_PARAMS* params);
[[nodiscard]] int zi_cms_signed_sign_with(Z_CMS_SIGNED* sd, const ZI_SIGNED_DIGEST_REC* record);
[[nodiscard]] int zi_cms_signed_sign(Z_CMS_SIGNED* sd, void* signer);
[[nodiscard]] int zi_cms_signed_verify_path(Z_CMS_SIGNED* sd, ZI_CMS_VERIFY_PATH* record);
[[nodiscard]] int zi_cms_signed_verify(Z_CMS_SIGNED* sd, ZI_CMS_VERIFY_SIGNATURE* record);

// The SignedData structure to and from the node tree.
[[nodiscard]] int zi_cms_signed_data_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length,
                                            std::int32_t* consumed);
[[nodiscard]] int zi_cms_signed_data_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity,
                                            std::int32_t* length);

// The SignedData content module and the signer part module, for the built-in resource list.
Z_RES_LIST zi_cms_signed_items();
