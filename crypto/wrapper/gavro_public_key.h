#pragma once

// RSA public keys: built from modulus and exponent (CRYPTO_RSA_PUBLIC_KEY, CRYPTO_RSA_KEY)
// or decoded from their encoding (CRYPTO_RSA_ENCODED_PUBLIC_KEY). A build of the toolkit
// without the RSA key type refuses them with CryptoFactoryUnsupportedAlgorithmEx.

#include "ZEL/Crypto/CryptoObjects.h"
#include "ZEL/Crypto/Gavro_CryptoVKNBase.h"
#include "z_pkey.h"

#include <cstdint>

namespace ZEL::Crypto::detail {

class Gavro_PublicKey : public PublicKey, public Gavro_CryptoVKNBase {
public:
    Gavro_PublicKey(int id, const Bytes& modulus, const Bytes& exponent);
    Gavro_PublicKey(int id, const Bytes& encodedKey);

    Bytes getEncoded() override;
    bool getModulusAndExponent(Bytes& modulus, Bytes& exponent) override;
    void noOperation() override;

    Z_PKEY* toolkitKey() const { return m_key.get(); }

private:
    // The key context and an empty RSA key object in it.
    void makeEmptyKey();

    ZEL::UniquePtr<Z_PKEY_CTX> m_keyCtx;
    ZEL::UniquePtr<Z_PKEY> m_key;     // freed before its context
    std::uint8_t m_fullEncoding = 0;  // 0 the public encoding, 1 the full one
};

class Gavro_PrivateKey : public PrivateKey, public Gavro_PublicKey {
public:
    Gavro_PrivateKey(int id, const Bytes& modulus, const Bytes& exponent) : Gavro_PublicKey(id, modulus, exponent) {}
    void noOperation() override {}
};

}  // namespace ZEL::Crypto::detail
