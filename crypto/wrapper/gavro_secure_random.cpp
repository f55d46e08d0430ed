/*
 * Wraps a toolkit random generator whose output stems from the caller's seed. The constructor
 * creates and then seeds it, throwing if either step fails, so an object that exists is ready for
 * nextBytes. Each nextBytes call draws on that one generator.
 */
#include "wrapper/gavro_secure_random.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "z_cr.h"
#include "wrapper/toolkit_ids.h"
#include "ZEL/SecretMemory.h"

#include <algorithm>
#include <limits>

namespace ZEL::Crypto::detail {

Gavro_SecureRandom::Gavro_SecureRandom(int id, const Bytes& seed) {
    if (id != CRYPTO_SEEDED_RANDOM) throw CryptoFactoryException();
    if (seed.size() > std::numeric_limits<std::uint32_t>::max()) throw CryptoFactoryException();
    if (Z_CR_new(cryptoContext(), Z_CR_KIND_RANDOM, kAlgRandomHmacSha1, 0, m_random.out()) != 0) {
        throw CryptoFactoryException();
    }
    if (Z_CR_random_seed(m_random.get(), seed.empty() ? nullptr : seed.data(), static_cast<std::uint32_t>(seed.size())) !=
        0) {
        throw CryptoFactoryException();
    }
}

// Through a scratch buffer, so that the vector keeps its old content when the generator
// fails.
int Gavro_SecureRandom::nextBytes(Bytes& bytes) {
    // The vector's size is the request: the caller sizes it first, and the length must fit the
    // toolkit's 32-bit count.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return CRYPTO_FAILED;
    auto length = static_cast<std::uint32_t>(bytes.size());
    SecretBytes scratch(length);
    std::uint32_t written = 0;
    // A short count fails too: 20 bytes written for 32 asked gives CRYPTO_FAILED.
    if (Z_CR_random_generate(m_random.get(), length, scratch.data(), &written) != 0 || written != length) {
        return CRYPTO_FAILED;
    }
    std::copy(scratch.data(), scratch.data() + length, bytes.begin());
    return CRYPTO_OK;
}

void Gavro_SecureRandom::noOperation() {}

}  // namespace ZEL::Crypto::detail
