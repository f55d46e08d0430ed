#pragma once

// A toolkit random source (the HMAC-SHA-1 generator) seeded by the caller
// (CRYPTO_SEEDED_RANDOM).

#include "ZEL/Crypto/CryptoObjects.h"
#include "ZEL/Crypto/Gavro_CryptoVKNBase.h"
#include "z_cr.h"

namespace ZEL::Crypto::detail {

class Gavro_SecureRandom : public SecureRandom, public Gavro_CryptoVKNBase {
public:
    // An empty seed is refused: the toolkit takes no missing seed.
    Gavro_SecureRandom(int id, const Bytes& seed);

    int nextBytes(Bytes& bytes) override;
    void noOperation() override;

    // The toolkit object itself, for a cipher that draws its padding from this source.
    Z_CR* toolkitRandom() const { return m_random.get(); }

private:
    ZEL::UniquePtr<Z_CR> m_random;
};

}  // namespace ZEL::Crypto::detail
