// RSA encryption under an encoded public key in one call.

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"
#include "ZEL/SecretMemory.h"

namespace ZEL::Crypto {
namespace {

// Seed bytes drawn from the shared source for each encryption's own generator.
constexpr std::size_t kSeedBytes = 80;

}  // namespace

bool rsaEncryptPkcs1(const Bytes& encodedKey, const Bytes& input, Bytes& output) {
    return rsaEncryptBuffer(encodedKey, input, output, true);
}

bool rsaEncryptOaep(const Bytes& encodedKey, const Bytes& input, Bytes& output) {
    return rsaEncryptBuffer(encodedKey, input, output, false);
}

// Decodes the key, then hands over to rsaEncryptWithKey; pkcs1 false means OAEP.
bool rsaEncryptBuffer(const Bytes& encodedKey, const Bytes& input, Bytes& output, bool pkcs1) {
    std::shared_ptr<CryptoFactory> factory = std::make_shared<Gavro_CryptoFactory>();
    std::shared_ptr<PublicKey> key = factory->createPublicKey(CRYPTO_RSA_ENCODED_PUBLIC_KEY, encodedKey);
    if (!key) return false;
    return rsaEncryptWithKey(key, input, output, pkcs1);
}

// Each call builds its own generator: 80 bytes from the shared source seed it, and the cipher
// takes it along with the key. Nothing of it is kept for the next call.
bool rsaEncryptWithKey(std::shared_ptr<PublicKey> key, const Bytes& input, Bytes& output, bool pkcs1) {
    std::shared_ptr<CryptoFactory> factory = std::make_shared<Gavro_CryptoFactory>();
    if (!factory || !key) return false;
    Bytes seed(kSeedBytes, 0);
    std::shared_ptr<SecureRandom> shared = getSharedSecureRandom();
    // The seed vector starts as zeros, so a missing source or a failed fill must stop here, or the
    // generator would be seeded with a known value.
    if (!shared || shared->nextBytes(seed) != CRYPTO_OK) return false;
    std::shared_ptr<SecureRandom> random = makeSecureRandom(seed);
    if (!random) return false;
    std::shared_ptr<AsymmetricCipher> cipher =
        factory->createAsymmetricCipher(pkcs1 ? CRYPTO_RSA_PKCS1_ENCRYPT : CRYPTO_RSA_OAEP_ENCRYPT, key, random);
    // A missing cipher and a failed encryption both come back as false.
    return cipher && cipher->encrypt(input, output) == CRYPTO_OK;
}

// Reads the parts from the same kind of decoded key object that encryption uses; false means no
// key was made or it could not give them.
bool getModulusAndExponent(const Bytes& encodedKey, Bytes& modulus, Bytes& exponent) {
    std::shared_ptr<CryptoFactory> factory = std::make_shared<Gavro_CryptoFactory>();
    std::shared_ptr<PublicKey> key = factory->createPublicKey(CRYPTO_RSA_ENCODED_PUBLIC_KEY, encodedKey);
    return key && key->getModulusAndExponent(modulus, exponent);
}

}  // namespace ZEL::Crypto
