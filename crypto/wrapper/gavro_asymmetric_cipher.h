#pragma once

// RSA encryption under a public key (CRYPTO_RSA_OAEP_ENCRYPT, CRYPTO_RSA_PKCS1_ENCRYPT) or
// OAEP decryption under a private key (CRYPTO_RSA_OAEP_DECRYPT). The output room is the
// key's modulus length, so keys of every size work.

#include "ZEL/Crypto/CryptoObjects.h"
#include "ZEL/Crypto/Gavro_CryptoVKNBase.h"
#include "z_cr.h"

#include <cstdint>
#include <memory>

namespace ZEL::Crypto::detail {

class Gavro_PublicKey;

class Gavro_AsymmetricCipher : public AsymmetricCipher, public Gavro_CryptoVKNBase {
public:
    Gavro_AsymmetricCipher(int id, const std::shared_ptr<PublicKey>& key, std::shared_ptr<SecureRandom> random);
    Gavro_AsymmetricCipher(int id, const std::shared_ptr<PrivateKey>& key);
    ~Gavro_AsymmetricCipher() override;

    int encrypt(const Bytes& input, Bytes& output) override;
    int decrypt(const Bytes& input, Bytes& output) override;
    void noOperation() override;

private:
    void make(std::int32_t algorithm, Gavro_PublicKey* key);
    int run(bool encrypting, const Bytes& input, Bytes& output);

    ZEL::UniquePtr<Z_CR> m_cipher;
    std::shared_ptr<SecureRandom> m_random;  // empty for decryption
    std::uint32_t m_capacity = 0;            // output room: the modulus length
};

}  // namespace ZEL::Crypto::detail
