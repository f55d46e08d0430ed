#pragma once

// A secret key of raw bytes (CRYPTO_SECRET_KEY), held by a toolkit secret-key object.

#include "ZEL/Crypto/CryptoObjects.h"
#include "ZEL/Crypto/Gavro_CryptoVKNBase.h"
#include "z_pkey.h"

#include <cstdint>

namespace ZEL::Crypto::detail {

class Gavro_SecretKey : public SecretKey, public Gavro_CryptoVKNBase {
public:
    Gavro_SecretKey(int id, const Bytes& keyBytes);
    void noOperation() override;

    Z_SKEY* toolkitKey() const { return m_key.get(); }
    std::uint32_t length() const { return m_length; }

private:
    ZEL::UniquePtr<Z_SKEY> m_key;
    std::uint32_t m_length = 0;
};

}  // namespace ZEL::Crypto::detail
