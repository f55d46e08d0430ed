#pragma once

// PKCS #8 private-key containers of key objects: the holder that keeps PKCS #8 DER in a key
// until a password is known, wrapping a key's private form as PrivateKeyInfo (or
// EncryptedPrivateKeyInfo), and unwrapping held DER into the key's own items.

#include "dispatch/res_item.h"

#include <cstdint>

struct Z_PKEY;

const Z_RES_ITEM* zi_pkey_pkcs8_item(int index);  // null past the last

// Wraps the key: the result is left as item 32/31 (and 32/54 when encrypted). With plain 0 a
// password (info 12343) must be set, else 10031; algorithm 0 keeps an encryption scheme
// already set, else takes the default one.
[[nodiscard]] int zi_pkey_to_pkcs8(Z_PKEY* key, std::int32_t plain, std::int32_t algorithm);
// Decodes the held PKCS #8 DER into the key's own items. After a failure the key still holds
// it, so a password may be set and the call tried again.
[[nodiscard]] int zi_pkey_from_pkcs8(Z_PKEY* key);
