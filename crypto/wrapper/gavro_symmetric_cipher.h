#pragma once

// AES-CBC with padding (CRYPTO_AES_CBC_PADDED) or without (CRYPTO_AES_CBC_UNPADDED) under
// a 16-, 24- or 32-byte secret key, initialised for one direction when it is made.

#include "ZEL/Crypto/CryptoObjects.h"
#include "ZEL/Crypto/Gavro_CryptoVKNBase.h"
#include "z_cr.h"

#include <memory>

namespace ZEL::Crypto::detail {

class Gavro_SymmetricCipher : public SymmetricCipher, public Gavro_CryptoVKNBase {
public:
    Gavro_SymmetricCipher(int direction, int id, const std::shared_ptr<SecretKey>& key, const Bytes& iv);

    int encrypt(const Bytes& input, Bytes& output) override;
    int decrypt(const Bytes& input, Bytes& output) override;
    void noOperation() override;

private:
    int run(const Bytes& input, Bytes& output);

    int m_direction;
    ZEL::UniquePtr<Z_CR> m_cipher;
};

}  // namespace ZEL::Crypto::detail
