#pragma once

// The digest object over the toolkit: SHA-1, SHA-256, SHA-512 or MD5 of a kept prefix
// followed by the input. It has no factory operation: Gavro_CryptoHash::create makes it.

#include "ZEL/Crypto/CryptoObjects.h"
#include "ZEL/Crypto/Gavro_CryptoVKNBase.h"
#include "ZEL/Scoped.h"

#include <cstdint>
#include <memory>

struct Z_CR;

namespace ZEL::Crypto {

class Gavro_CryptoHash : public CryptoHash, public Gavro_CryptoVKNBase {
public:
    // CRYPTO_SHA1, CRYPTO_SHA256, CRYPTO_SHA512 or CRYPTO_MD5; anything else, or a toolkit
    // failure, throws CryptoFactoryException.
    static std::shared_ptr<CryptoHash> create(int id);

    explicit Gavro_CryptoHash(int id);
    ~Gavro_CryptoHash() override;

    int digest(const Bytes& input, Bytes& output) override;
    void setPrefix(const Bytes& bytes) override;
    void wipePrefix() override;
    void noOperation() override;

private:
    std::uint32_t m_length = 0;  // digest length in bytes
    ZEL::UniquePtr<Z_CR> m_digest;
    SecretBytes m_prefix;
};

}  // namespace ZEL::Crypto
