// A shared object with its own copy of the wrapper, as a deliverable holds one. Its one
// export asks the wrapper for something it refuses, so the wrapper throws inside it.

#include "ZEL/Crypto/Gavro_CryptoFactory.h"

extern "C" __attribute__((visibility("default"))) void zel_wrapper_test_refuse(int which) {
    using namespace ZEL::Crypto;
    Gavro_CryptoFactory factory;
    switch (which) {
    case 0:
        factory.createSecretKey(CRYPTO_AES_CBC_PADDED, Bytes(16));  // plain failure
        break;
    case 1:
        factory.createPublicKey(CRYPTO_RSA_ENCODED_PUBLIC_KEY, Bytes(128), Bytes(3));  // unsupported algorithm
        break;
    default:
        factory.createAsymmetricCipher(CRYPTO_SHA1, std::shared_ptr<PrivateKey>());  // unsupported transformation
        break;
    }
}
