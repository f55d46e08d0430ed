#pragma once

// Password-based encryption of private keys with the PKCS #5 version 1 and PKCS #12
// schemes: the scheme table (searched by the scheme's object identifier), the PKCS #12 key
// derivation and the routine that encrypts or decrypts with a scheme. The PKCS #5 rows run
// the provider's password-based cipher objects, which derive key and IV themselves; the
// PKCS #12 rows run a plain cipher with a key and IV derived here. Results are 0 or a
// library code.

#include "asn1/item.h"
#include "asn1/node_tree.h"
#include "z_data.h"

#include <cstdint>

struct Z_CR_CTX;

// Password item types (the item's tag).
enum : std::int32_t {
    ZI_PBE_PASSWORD_OCTETS = 4,  // used as given
    ZI_PBE_PASSWORD_TEXT = 27,   // 8-bit text; a PKCS #12 row turns it into a BMPString
    ZI_PBE_PASSWORD_BMP = 30,    // BMPString that begins with a byte-order mark
};

// Scheme families.
enum : std::int32_t {
    ZI_PBE_FAMILY_PKCS12 = 0,
    ZI_PBE_FAMILY_PKCS5 = 1,
};

// PKCS #12 derivation purposes (the ID octet).
enum : std::uint8_t {
    ZI_PKCS12_ID_KEY = 1,
    ZI_PKCS12_ID_IV = 2,
    ZI_PKCS12_ID_MAC = 3,
};

// A scheme is named by its algorithm number, which is also its index in the object
// identifier table; the PKCS #5 rows' numbers name the provider's password-based ciphers.
struct ZI_KEY_PBE_SCHEME {
    std::int32_t scheme;
    std::int32_t cipher;    // algorithm id
    std::int32_t digest;    // algorithm id
    std::int32_t keyBits;
    std::int32_t ivLength;  // octets; 0 for the stream ciphers
    std::int32_t family;
};

// The row of the scheme whose identifier is the item's bytes (exact length and bytes), or null.
const ZI_KEY_PBE_SCHEME* zi_key_pbe_lookup(const Z_ITEM* oid);

// The length the scheme's padding makes of `inputLength` bytes: with an IV length b > 0 one
// to b bytes are added up to a multiple of b; the stream ciphers keep the length.
[[nodiscard]] int zi_key_pbe_output_length(const Z_ITEM* oid, std::int32_t inputLength, std::int32_t* out);

// A new heap item from `mem` with an owned, wiped-on-release block of that length.
[[nodiscard]] int zi_key_pbe_alloc_output(Z_MEM* mem, const Z_ITEM* oid, std::int32_t inputLength, Z_ITEM** out);

// RFC 7292 appendix B.2 with v = 64 octets and u the digest's output length: `outLength`
// octets for the purpose `id` into `out`. The password is used as given (a PKCS #12 caller
// passes it as a BMPString with its two closing zero octets).
[[nodiscard]] int zi_key_pkcs12_kdf(Z_CR_CTX* ctx, std::uint8_t* out, const Z_DATA* password, const Z_DATA* salt,
                                    std::int32_t iterations, std::int32_t outLength, std::uint8_t id,
                                    std::int32_t digest);

// Encrypts (direction not 0) or decrypts `input` into `output`'s block: its length is the
// capacity on the way in and the bytes written on the way out. The password item's tag is
// its type (above).
[[nodiscard]] int zi_key_pbe_crypt(Z_CR_CTX* ctx, Z_ITEM* output, const Z_ITEM* input, const Z_ITEM* oid,
                                   const Z_ITEM* password, const Z_ITEM* salt, std::int32_t iterations,
                                   std::int32_t direction);

// The same with the scheme (32, 49), salt (32, 51) and iteration count (32, 52) read from a
// node tree the EncryptedPrivateKeyInfo and PBEParameter templates filled.
[[nodiscard]] int zi_key_pbe_crypt_tree(Z_CR_CTX* ctx, Z_ITEM* output, const Z_ITEM* input, Z_NODE_TREE* tree,
                                        const Z_ITEM* password, std::int32_t direction);
