// AES-CBC over a buffer in one call.

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"

namespace ZEL::Crypto {
namespace {

// Any direction other than CRYPTO_ENCRYPT takes the decrypt path. Nothing is caught here, so an
// exception thrown while the key or cipher is built reaches the caller instead of becoming false.
bool aesRun(int direction, const Bytes& iv, const Bytes& key, const Bytes& input, Bytes& output, bool padding) {
    std::shared_ptr<CryptoFactory> factory = std::make_shared<Gavro_CryptoFactory>();
    // The key object stays alive until the cipher has run.
    std::shared_ptr<SecretKey> secret = factory->createSecretKey(CRYPTO_SECRET_KEY, key);
    if (!secret) return false;
    std::shared_ptr<SymmetricCipher> cipher = factory->createSymmetricCipher(
        direction, padding ? CRYPTO_AES_CBC_PADDED : CRYPTO_AES_CBC_UNPADDED, secret, iv);
    if (!cipher) return false;
    int result = direction == CRYPTO_ENCRYPT ? cipher->encrypt(input, output) : cipher->decrypt(input, output);
    return result == CRYPTO_OK;
}

}  // namespace

// The IV comes before the key, and both are Bytes, so swapped arguments would still compile.
bool aesEncryptBuffer(const Bytes& iv, const Bytes& key, const Bytes& input, Bytes& output, bool padding) {
    return aesRun(CRYPTO_ENCRYPT, iv, key, input, output, padding);
}

// The padding flag must match the one used for encryption, since it selects a different
// transformation.
bool aesDecryptBuffer(const Bytes& iv, const Bytes& key, const Bytes& input, Bytes& output, bool padding) {
    return aesRun(CRYPTO_DECRYPT, iv, key, input, output, padding);
}

}  // namespace ZEL::Crypto
