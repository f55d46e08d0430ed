// The process-wide random source and seeded random sources.

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"
#include "wrapper/random_number_gen.h"

#include <mutex>

namespace ZEL::Crypto {
namespace {

std::once_flag gMade;
std::shared_ptr<SecureRandom> gShared;

}  // namespace

// Made once: a construction that throws leaves the flag unset, so the next call tries
// again, and two first calls at once cannot make two sources.
std::shared_ptr<SecureRandom> getSharedSecureRandom() {
    try {
        std::call_once(gMade, [] { gShared = std::make_shared<detail::RandomNumberGen>(); });
    } catch (const CryptoFactoryException&) {
        return {};
    }
    return gShared;
}

std::shared_ptr<SecureRandom> makeSecureRandom(const Bytes& seed) {
    std::shared_ptr<CryptoFactory> factory = std::make_shared<Gavro_CryptoFactory>();
    return factory->createSecureRandom(CRYPTO_SEEDED_RANDOM, seed);
}

}  // namespace ZEL::Crypto
