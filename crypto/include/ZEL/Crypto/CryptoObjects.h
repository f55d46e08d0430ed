#pragma once

// The objects the crypto factory hands out. Byte strings are self-wiping vectors of unsigned
// char (keys, plaintext, digests and random bytes pass through them, so every copy is wiped
// when it goes); an output vector's previous content is replaced by the result. The int
// operations answer CRYPTO_OK, CRYPTO_FAILED or (symmetric ciphers only)
// CRYPTO_WRONG_DIRECTION and throw nothing; only PublicKey::getEncoded throws.

#include "ZEL/SecretMemory.h"

#include <memory>

namespace ZEL::Crypto {

using Bytes = SecretBytes;

class SecretKey {
public:
    virtual ~SecretKey() = default;
    virtual void noOperation() = 0;
};

class PublicKey {
public:
    virtual ~PublicKey() = default;
    // The key's encoding; throws CryptoFactoryException when it cannot be made.
    virtual Bytes getEncoded() = 0;
    // The modulus without leading zero bytes and the exponent as stored; true when both
    // were read (when only the modulus was, it stays filled and the exponent empty).
    virtual bool getModulusAndExponent(Bytes& modulus, Bytes& exponent) = 0;
    virtual void noOperation() = 0;
};

// A key made from modulus and exponent, seen as a private key; its PublicKey side answers
// the encoding and the modulus.
class PrivateKey {
public:
    virtual ~PrivateKey() = default;
    virtual void noOperation() = 0;
};

// One complete operation per object: the object is initialised when it is made, and the
// first encrypt or decrypt uses it up.
class SymmetricCipher {
public:
    virtual int encrypt(const Bytes& input, Bytes& output) = 0;
    virtual int decrypt(const Bytes& input, Bytes& output) = 0;
    virtual void noOperation() = 0;
    virtual ~SymmetricCipher() = default;
};

class AsymmetricCipher {
public:
    explicit AsymmetricCipher(int direction) : m_direction(direction) {}
    virtual int encrypt(const Bytes& input, Bytes& output) = 0;
    virtual int decrypt(const Bytes& input, Bytes& output) = 0;
    virtual void noOperation() = 0;
    virtual int getDirection() { return m_direction; }
    virtual ~AsymmetricCipher() = default;

protected:
    int m_direction;  // CRYPTO_ENCRYPT or CRYPTO_DECRYPT
};

// The base64 coder: RFC 4648 alphabet, no line breaks, no terminating zero.
class Recode {
public:
    virtual int encode(const Bytes& input, Bytes& output) = 0;
    virtual int decode(const Bytes& input, Bytes& output) = 0;
    virtual void noOperation() = 0;
    virtual ~Recode() = default;
};

class SecureRandom {
public:
    virtual ~SecureRandom() = default;
    // Fills the vector over its current size; its size never changes.
    virtual int nextBytes(Bytes& bytes) = 0;
    virtual void noOperation() = 0;
};

// A digest of (prefix || input). The prefix is kept, secret, until it is replaced.
class CryptoHash {
public:
    virtual int digest(const Bytes& input, Bytes& output) = 0;
    virtual void setPrefix(const Bytes& bytes) = 0;
    // Blanks the prefix in place: later digests prepend as many zero bytes.
    virtual void wipePrefix() = 0;
    virtual void noOperation() = 0;
    virtual ~CryptoHash() = default;

    // The token engine's name for setPrefix.
    void setData(const Bytes& bytes) { setPrefix(bytes); }
};

}  // namespace ZEL::Crypto
