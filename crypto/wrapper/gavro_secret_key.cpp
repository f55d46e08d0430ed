/*
 * Builds a toolkit secret-key object from raw bytes and keeps their count beside it, from which
 * the AES cipher later picks its key size.
 */
#include "wrapper/gavro_secret_key.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "z_pkey.h"
#include "ZEL/SecretMemory.h"

#include <limits>

namespace ZEL::Crypto::detail {

Gavro_SecretKey::Gavro_SecretKey(int id, const Bytes& keyBytes) {
    if (keyBytes.size() > std::numeric_limits<std::uint32_t>::max()) throw CryptoFactoryException();
    SecretBytes copy(keyBytes.begin(), keyBytes.end());
    m_length = static_cast<std::uint32_t>(keyBytes.size());
    // Only the id is judged here: a 20-byte key is accepted and fails once a cipher is made for
    // it.
    if (id != CRYPTO_SECRET_KEY) throw CryptoFactoryException();
    Z_DATA item{m_length, keyBytes.empty() ? nullptr : copy.data()};
    if (Z_SKEY_new(m_libCtx, 0, &item, m_key.out()) != 0) throw CryptoFactoryException();
}

void Gavro_SecretKey::noOperation() {}

}  // namespace ZEL::Crypto::detail
