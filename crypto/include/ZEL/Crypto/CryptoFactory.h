#pragma once

// The abstract crypto factory: every operation returns a new object with shared
// ownership. Of the objects given to a create operation only the random source of an
// encryption cipher is kept; a caller keeps a key alive while a cipher made from it is in
// use.

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "ZEL/Crypto/CryptoObjects.h"

#include <memory>

namespace ZEL::Crypto {

class CryptoFactory {
public:
    virtual std::shared_ptr<SecretKey> createSecretKey(int id, const Bytes& keyBytes) = 0;
    virtual std::shared_ptr<PublicKey> createPublicKey(int id, const Bytes& encodedKey) = 0;
    virtual std::shared_ptr<PublicKey> createPublicKey(int id, const Bytes& modulus, const Bytes& exponent) = 0;
    virtual std::shared_ptr<PrivateKey> createPrivateKey(int id, const Bytes& modulus, const Bytes& exponent) = 0;
    virtual std::shared_ptr<SecureRandom> createSecureRandom(int id, const Bytes& seed) = 0;
    virtual std::shared_ptr<SymmetricCipher> createSymmetricCipher(int direction, int id, std::shared_ptr<SecretKey> key,
                                                                   const Bytes& iv) = 0;
    // For decryption.
    virtual std::shared_ptr<AsymmetricCipher> createAsymmetricCipher(int id, std::shared_ptr<PrivateKey> key) = 0;
    // For encryption.
    virtual std::shared_ptr<AsymmetricCipher> createAsymmetricCipher(int id, std::shared_ptr<PublicKey> key,
                                                                     std::shared_ptr<SecureRandom> random) = 0;
    // The direction is not used: the caller chooses encode or decode on the object.
    virtual std::shared_ptr<Recode> createRecode(int direction, int id) = 0;
    virtual ~CryptoFactory() = default;
};

}  // namespace ZEL::Crypto
