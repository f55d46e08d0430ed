#pragma once

// The process-wide random source over the operating system's generator. Only
// getSharedSecureRandom makes one, once, so the process never holds two.

#include "ZEL/Crypto/CryptoObjects.h"

namespace ZEL::Crypto::detail {

class RandomNumberGen : public SecureRandom {
public:
    // Throws CryptoFactoryException when the generator cannot be used.
    RandomNumberGen();
    int nextBytes(Bytes& bytes) override;
    void noOperation() override;
};

}  // namespace ZEL::Crypto::detail
