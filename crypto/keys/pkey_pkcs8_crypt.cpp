// The encryption step of PKCS #8 wrapping: not available until the toolkit's PKCS #8
// encryption helpers are.

#include "keys/pkey_pkcs8_crypt.h"

#include "z_err.h"

int zi_pkey_pkcs8_encrypt(Z_PKEY*, Z_NODE_TREE*, std::int32_t) { return Z_ERR_NOT_IMPLEMENTED; }

int zi_pkey_pkcs8_decrypt(Z_PKEY*, Z_NODE_TREE*, const std::uint8_t*, std::uint32_t, ZiKeyBlock*) {
    return Z_ERR_NOT_IMPLEMENTED;
}
