/*
 * Offers the operating system's generator as a SecureRandom: construction probes it and throws if
 * it is unusable, and a failed fill becomes CRYPTO_FAILED.
 */
#include "wrapper/random_number_gen.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "wrapper/os_random.h"

namespace ZEL::Crypto::detail {

RandomNumberGen::RandomNumberGen() {
    if (!osRandomAvailable()) throw CryptoFactoryException();
}

int RandomNumberGen::nextBytes(Bytes& bytes) {
    return osRandomFill(bytes.data(), bytes.size()) ? CRYPTO_OK : CRYPTO_FAILED;
}

void RandomNumberGen::noOperation() {}

}  // namespace ZEL::Crypto::detail
