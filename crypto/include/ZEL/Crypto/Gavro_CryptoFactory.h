#pragma once

// The crypto factory over the project's toolkit. It holds no state: it can be made, used
// for one object and dropped, and the objects it made live on.

#include "ZEL/Crypto/CryptoFactory.h"

namespace ZEL::Crypto {

class Gavro_CryptoFactory : public CryptoFactory {
public:
    std::shared_ptr<SecretKey> createSecretKey(int id, const Bytes& keyBytes) override;
    std::shared_ptr<PublicKey> createPublicKey(int id, const Bytes& encodedKey) override;
    std::shared_ptr<PublicKey> createPublicKey(int id, const Bytes& modulus, const Bytes& exponent) override;
    std::shared_ptr<PrivateKey> createPrivateKey(int id, const Bytes& modulus, const Bytes& exponent) override;
    std::shared_ptr<SecureRandom> createSecureRandom(int id, const Bytes& seed) override;
    std::shared_ptr<SymmetricCipher> createSymmetricCipher(int direction, int id, std::shared_ptr<SecretKey> key,
                                                           const Bytes& iv) override;
    std::shared_ptr<AsymmetricCipher> createAsymmetricCipher(int id, std::shared_ptr<PrivateKey> key) override;
    std::shared_ptr<AsymmetricCipher> createAsymmetricCipher(int id, std::shared_ptr<PublicKey> key,
                                                             std::shared_ptr<SecureRandom> random) override;
    std::shared_ptr<Recode> createRecode(int direction, int id) override;
};

}  // namespace ZEL::Crypto
