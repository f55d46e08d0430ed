#pragma once

// PKCS #8 private-key encryption over a node tree: the items under parent 32 carry the
// PrivateKeyInfo, the scheme, its salt and iteration count, the passphrase and the
// encrypted data (ids in asn1/tmpl_programs.h). These choose the scheme and its
// parameters, encrypt a PrivateKeyInfo into an EncryptedPrivateKeyInfo and decrypt one
// back. Results are 0 or a library code.

#include "asn1/item.h"
#include "asn1/node_tree.h"
#include "z_alg.h"

#include <cstdint>

struct Z_PKEY_CTX;

// The passphrase item (32, 55); its tag is its type (4 octets, 27 8-bit text, 30 BMPString
// with a byte-order mark).
inline constexpr std::int32_t ZI_PKCS8_PASSPHRASE = 55;
// The PrivateKeyInfo on the way in, the EncryptedPrivateKeyInfo on the way out (32, 31).
inline constexpr std::int32_t ZI_PKCS8_ENCODING = 31;

// The scheme, salt length and iteration count an encryption takes when the tree names none.
inline constexpr std::int32_t ZI_PKCS8_DEFAULT_SCHEME = Z_ALG_PBE_SHA1_3DES;
inline constexpr std::int32_t ZI_PKCS8_SALT_LENGTH = 8;
inline constexpr std::int32_t ZI_PKCS8_DEFAULT_ITERATIONS = 2048;

// What an encryption works with: the key context (its crypto context does the work), the
// memory object of the temporary blocks and the node tree.
struct ZI_PKCS8_PBE_STATE {
    Z_PKEY_CTX* keyCtx;
    Z_MEM* mem;
    Z_NODE_TREE* tree;
};

// Adds (32, 49) with the identifier of scheme `algorithm` (213 to 218, 221 to 226); any
// other number gives Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_pkcs8_set_pbe_alg(Z_NODE_TREE* tree, std::int32_t algorithm);

// Fills in what the tree lacks: a non-zero `algorithm` replaces the scheme, 0 adds the
// default one only when there is none; a missing salt gets 8 random bytes and a missing
// count 2048.
[[nodiscard]] int zi_pkcs8_prepare_pbe(ZI_PKCS8_PBE_STATE* state, std::int32_t algorithm);

// Encrypts (32, 31) with the passphrase (32, 55) into (32, 53), stores the scheme's
// parameters in (32, 50) and replaces (32, 31) by the DER of the EncryptedPrivateKeyInfo.
[[nodiscard]] int zi_pkcs8_encode_private_key(ZI_PKCS8_PBE_STATE* state, std::int32_t algorithm);

// Decodes an EncryptedPrivateKeyInfo into the tree and decrypts it with `passphrase`: *out
// receives a new item (memory of the key context) with the PrivateKeyInfo DER, which the
// caller frees with zi_item_free. A structure that cannot be read gives Z_ERR_BAD_FORMAT, a
// decryption that fails (a wrong passphrase) Z_ERR_BAD_VALUE; on any failure *out is null.
[[nodiscard]] int zi_pkcs8_decode_private_key(Z_PKEY_CTX* keyCtx, Z_NODE_TREE* tree, const std::uint8_t* data,
                                              std::int32_t length, const Z_ITEM* passphrase, Z_ITEM** out);
