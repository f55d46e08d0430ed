#pragma once

// The password-based encryption step of PKCS #8 wrapping and unwrapping, over the toolkit's
// PKCS #8 encryption helpers.

#include "asn1/node_tree.h"
#include "keys/pkey_codec_util.h"

#include <cstdint>

struct Z_PKEY;

// Replaces the held PrivateKeyInfo (item 32/31) of the key's tree by its
// EncryptedPrivateKeyInfo under the key's password (item 32/55).
[[nodiscard]] int zi_pkey_pkcs8_encrypt(Z_PKEY* key, Z_NODE_TREE* tree, std::int32_t algorithm);
// Decrypts an EncryptedPrivateKeyInfo with the key's password into `plaintext` (wiped when it goes).
[[nodiscard]] int zi_pkey_pkcs8_decrypt(Z_PKEY* key, Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                        ZI_KEY_BYTES* plaintext);
