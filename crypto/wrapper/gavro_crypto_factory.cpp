/*
 * Maps the abstract factory interface onto the Gavro implementations. Each creator builds its
 * object with make_shared, so it never returns null: a constructor that rejects its arguments
 * throws, and the exception passes straight through to the caller. The factory keeps no record of
 * what it made, and the returned shared pointers are the owners.
 */
#include "ZEL/Crypto/Gavro_CryptoFactory.h"

#include "wrapper/gavro_asymmetric_cipher.h"
#include "wrapper/gavro_public_key.h"
#include "wrapper/gavro_recode.h"
#include "wrapper/gavro_secret_key.h"
#include "wrapper/gavro_secure_random.h"
#include "wrapper/gavro_symmetric_cipher.h"

namespace ZEL::Crypto {

using namespace detail;

std::shared_ptr<SecretKey> Gavro_CryptoFactory::createSecretKey(int id, const Bytes& keyBytes) {
    return std::make_shared<Gavro_SecretKey>(id, keyBytes);
}

// Takes a key in encoded form, and the constructor accepts just CRYPTO_RSA_ENCODED_PUBLIC_KEY.
std::shared_ptr<PublicKey> Gavro_CryptoFactory::createPublicKey(int id, const Bytes& encodedKey) {
    return std::make_shared<Gavro_PublicKey>(id, encodedKey);
}

// Builds from raw numbers and expects CRYPTO_RSA_PUBLIC_KEY or CRYPTO_RSA_KEY; the id also decides
// which encoding getEncoded gives later.
std::shared_ptr<PublicKey> Gavro_CryptoFactory::createPublicKey(int id, const Bytes& modulus, const Bytes& exponent) {
    return std::make_shared<Gavro_PublicKey>(id, modulus, exponent);
}

std::shared_ptr<PrivateKey> Gavro_CryptoFactory::createPrivateKey(int id, const Bytes& modulus, const Bytes& exponent) {
    return std::make_shared<Gavro_PrivateKey>(id, modulus, exponent);
}

std::shared_ptr<SecureRandom> Gavro_CryptoFactory::createSecureRandom(int id, const Bytes& seed) {
    return std::make_shared<Gavro_SecureRandom>(id, seed);
}

std::shared_ptr<SymmetricCipher> Gavro_CryptoFactory::createSymmetricCipher(int direction, int id,
                                                                            std::shared_ptr<SecretKey> key,
                                                                            const Bytes& iv) {
    return std::make_shared<Gavro_SymmetricCipher>(direction, id, key, iv);
}

// The private-key overload decrypts, and CRYPTO_RSA_OAEP_DECRYPT is its one valid id.
std::shared_ptr<AsymmetricCipher> Gavro_CryptoFactory::createAsymmetricCipher(int id, std::shared_ptr<PrivateKey> key) {
    return std::make_shared<Gavro_AsymmetricCipher>(id, key);
}

std::shared_ptr<AsymmetricCipher> Gavro_CryptoFactory::createAsymmetricCipher(int id, std::shared_ptr<PublicKey> key,
                                                                              std::shared_ptr<SecureRandom> random) {
    return std::make_shared<Gavro_AsymmetricCipher>(id, key, std::move(random));
}

// The direction is ignored, since one Gavro_Recode is built the same way for both.
std::shared_ptr<Recode> Gavro_CryptoFactory::createRecode(int, int id) { return std::make_shared<Gavro_Recode>(id); }

}  // namespace ZEL::Crypto
