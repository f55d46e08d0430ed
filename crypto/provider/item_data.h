#pragma once

// The software provider's algorithm items (type 601): the data record each family keeps
// behind an item, and the get-data function through which the family answers requests.
// Every record begins with the implementation record that crypto objects bind to (the
// operation objects of ops/); it stays null while the operation object of a family is not
// part of the toolkit, and request 1 then answers Z_ERR_NOT_SUPPORTED, so the object layer
// reports the algorithm as unavailable.

#include "dispatch/cr_impl.h"
#include "dispatch/res_item.h"
#include "kernel/mpb/word_method.h"

#include <cstdint>

struct Z_CIPHER_METHOD;
struct Z_DIGEST_METHOD;
struct Z_DIGEST_CTX;
struct Z_KEYWRAP_METHOD;
struct Z_WORD_SELECTOR;
struct Z_WORD_METHOD;

// Requests the provider's items answer beyond those of the object layer (cr_types.h).
enum : std::int32_t {
    ZI_PROV_REQ_CIPHER_METHOD = 2001,  // the cipher method record itself
    ZI_PROV_REQ_DIGEST_METHOD = 2002,  // the digest method record itself
    ZI_PROV_REQ_WORD_CHOOSER = 2003,   // "PADDING RANDOM" only: its word-method chooser
};

// Flags of the provider's items (64-bit item flags; the low half are selection bits).
inline constexpr std::uint64_t ZI_PROV_DEFAULT_SET = 0x80000000;  // most implementations
inline constexpr std::uint64_t ZI_PROV_CIPHER_FLAGS = 0x80000018;
inline constexpr std::uint64_t ZI_PROV_PBE_FLAGS = 0x18;
inline constexpr std::uint64_t ZI_PROV_HMAC_FLAGS = 0x80000084;
inline constexpr std::uint64_t ZI_PROV_KEYWRAP_FLAGS = 0x801E0000;

using ZI_CIPHER_METHOD_FN = const Z_CIPHER_METHOD* (*)();
using ZI_DIGEST_METHOD_FN = const Z_DIGEST_METHOD* (*)();
using ZI_KEYWRAP_METHOD_FN = const Z_KEYWRAP_METHOD* (*)();

// ---- data records ------------------------------------------------------------------------

// Families whose items carry the implementation record and one further element: public-key
// operations (their algorithm descriptor), digest-and-sign (the digest/signature pairing),
// random generators (id list or generator configuration, may be null), the entropy random
// (its source-list builder), key derivation, PBES1 and PBES2 ciphers, single-record items
// and the DSA items (their sub-method table).
struct ZI_PROV_ITEM_DATA {
    const ZI_CR_IMPL* impl;
    const void* extra;
};

// Alternative methods of a cipher item for setting 30013: `count` entries, then a null.
struct ZI_PROV_METHOD_LIST {
    std::int32_t count;
    const ZI_CIPHER_METHOD_FN* methods;
};

// Symmetric cipher items. Request 2 gives the whole record.
struct ZI_PROV_CIPHER_DATA {
    const ZI_CR_IMPL* impl;
    std::int32_t fixedKeyLength;  // bytes; -1: the cipher method's own key length applies
    ZI_CIPHER_METHOD_FN method;
    const ZI_PROV_METHOD_LIST* alternatives;  // null for every cipher but CIPHER_NULL
};

// What a digest object keeps of its item (request 2).
struct ZI_PROV_DIGEST_DATA {
    ZI_DIGEST_METHOD_FN method;
    int (*contextInfo)(Z_DIGEST_CTX* ctx, void* out);  // info 36102; no software digest has one
    std::int32_t type;                                 // the item's resource type and id
    std::int32_t id;
};
struct ZI_PROV_DIGEST_ITEM {
    const ZI_CR_IMPL* impl;
    ZI_PROV_DIGEST_DATA digest;
};

// What an HMAC object keeps of its item (request 2): the MAC method and the digest it runs.
struct ZI_PROV_HMAC_DATA {
    ZI_DIGEST_METHOD_FN mac;
    ZI_DIGEST_METHOD_FN digest;
    const void* reserved;  // null
};
struct ZI_PROV_HMAC_ITEM {
    const ZI_CR_IMPL* impl;
    ZI_PROV_HMAC_DATA hmac;
};

// Key-wrap items. Request 2 gives the whole record.
struct ZI_PROV_WRAP_DESCRIPTION {
    std::uint32_t keyLength;  // bytes of the key-encryption key
    std::uint32_t ivLength;   // bytes of an alternative initial value
    ZI_KEYWRAP_METHOD_FN method;
    const std::int32_t* secondAlgorithm;  // null: the wrap uses no second algorithm
    std::int32_t cipherAlgorithm;         // the block cipher in ECB mode, by algorithm id
};
struct ZI_PROV_KEYWRAP_DATA {
    const ZI_CR_IMPL* impl;
    ZI_PROV_WRAP_DESCRIPTION wrap;
};

// Digest-with-signature items (the element of request 2): a digest joined to a signature
// scheme under a combined algorithm id.
struct ZI_PROV_SIG_DIGEST_DATA {
    std::int32_t digest;
    std::int32_t signature;
    std::uint32_t options;  // bit 0: 30021 hands the signature the digest object; bit 1: 50001 = 1
    std::int32_t combined;
};
inline constexpr std::uint32_t ZI_PROV_SIG_GIVES_DIGEST = 0x1;
inline constexpr std::uint32_t ZI_PROV_SIG_RAW = 0x2;

// "PADDING RANDOM": the chooser that public-key objects install in their word selector
// (math library B). It answers every operand size with the generic word method.
using ZI_WORD_CHOOSER = ZiWordChooser;
struct ZI_PROV_PADDING_RANDOM_DATA {
    ZI_WORD_CHOOSER chooser;
};

// ---- get-data functions of the families ------------------------------------------------------
// Each answers (item, request, out); pointers and 32-bit numbers are written through out.
// ZI_RES_REQ_DATA gives the implementation record, and Z_ERR_NOT_SUPPORTED while there is none;
// ZI_RES_REQ_EXTRA gives the family's second element.

// Digests: DATA, EXTRA, ZI_CR_REQ_DIGEST_OUTPUT, ZI_CR_REQ_DIGEST_BLOCK and
// ZI_PROV_REQ_DIGEST_METHOD; else Z_ERR_BAD_TYPE.
[[nodiscard]] int zi_prov_get_digest(const Z_RES_ITEM* item, std::int32_t request, void* out);
// HMAC: DATA, EXTRA, ZI_CR_REQ_MAC_BLOCK and ZI_CR_REQ_MAC_OUTPUT; else Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_prov_get_hmac(const Z_RES_ITEM* item, std::int32_t request, void* out);
// Symmetric ciphers: DATA, EXTRA, ZI_CR_REQ_CIPHER_BLOCK, ZI_CR_REQ_CIPHER_KEY,
// ZI_CR_REQ_CIPHER_IV (the method's ZI_CIPHER_INFO_IV_LENGTH), ZI_CR_REQ_CIPHER_PADDING (1 when
// the block length is above 1) and ZI_PROV_REQ_CIPHER_METHOD; else Z_ERR_BAD_TYPE.
[[nodiscard]] int zi_prov_get_cipher(const Z_RES_ITEM* item, std::int32_t request, void* out);
// PBES1 ciphers: DATA, EXTRA; the block, IV and padding requests give Z_ERR_NOT_SUPPORTED; else
// Z_ERR_BAD_TYPE.
[[nodiscard]] int zi_prov_get_pbes1(const Z_RES_ITEM* item, std::int32_t request, void* out);
// PBES2: DATA, EXTRA; the block, IV and padding requests are answered by the item of the inner
// cipher that the asking crypto object names in its setting 30019 (Z_ERR_NOT_AVAILABLE without
// an asking object); else Z_ERR_BAD_TYPE. The item entry below has no asking object.
[[nodiscard]] int zi_prov_pbes2_get_data(const Z_RES_ITEM* item, std::int32_t request, void* out, Z_CR* asking);
[[nodiscard]] int zi_prov_get_pbes2(const Z_RES_ITEM* item, std::int32_t request, void* out);
// Public-key operations, digest-and-sign, key wrap and the entropy random: DATA, EXTRA; else
// Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_prov_get_pkey(const Z_RES_ITEM* item, std::int32_t request, void* out);
[[nodiscard]] int zi_prov_get_sig_digest(const Z_RES_ITEM* item, std::int32_t request, void* out);
[[nodiscard]] int zi_prov_get_keywrap(const Z_RES_ITEM* item, std::int32_t request, void* out);
[[nodiscard]] int zi_prov_get_entropy_random(const Z_RES_ITEM* item, std::int32_t request, void* out);
// Random generators: DATA, EXTRA (Z_ERR_NOT_SUPPORTED when the item has no second element);
// else Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_prov_get_random(const Z_RES_ITEM* item, std::int32_t request, void* out);
// Key derivation: DATA, EXTRA; else Z_ERR_BAD_TYPE.
[[nodiscard]] int zi_prov_get_kdf(const Z_RES_ITEM* item, std::int32_t request, void* out);
// Single-record items: DATA only; else Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_prov_get_single(const Z_RES_ITEM* item, std::int32_t request, void* out);
// The ECDSA verify item: 0 for every request; only DATA writes.
[[nodiscard]] int zi_prov_get_ecdsa_verify(const Z_RES_ITEM* item, std::int32_t request, void* out);
// DSA items: DATA, EXTRA (sub-method table); any other request gives 0 and leaves out untouched.
[[nodiscard]] int zi_prov_get_dsa(const Z_RES_ITEM* item, std::int32_t request, void* out);
// "PADDING RANDOM": ZI_PROV_REQ_WORD_CHOOSER only, storing the item's chooser into
// *(ZI_WORD_CHOOSER*)out; else Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_prov_get_padding_random(const Z_RES_ITEM* item, std::int32_t request, void* out);
