#pragma once

// One-call cryptographic jobs over the wrapper objects. Each makes its own factory for the
// call. The bool functions answer false for every failure the objects report; they catch
// no exception: a CryptoFactoryException from a create operation (a key of the wrong size,
// an encoded key that does not decode, an empty seed) passes to the caller.

#include "ZEL/Crypto/CryptoObjects.h"

#include <memory>
#include <string>

namespace ZEL::Crypto {

// The process-wide random source over the operating system's generator, made on the first
// call that succeeds; empty when it cannot be made (the next call tries again).
std::shared_ptr<SecureRandom> getSharedSecureRandom();

// A new toolkit random source (CRYPTO_SEEDED_RANDOM) seeded with the bytes.
std::shared_ptr<SecureRandom> makeSecureRandom(const Bytes& seed);

// AES-CBC under a 16-, 24- or 32-byte key, with PKCS #5 padding when `padding` is set.
bool aesEncryptBuffer(const Bytes& iv, const Bytes& key, const Bytes& input, Bytes& output, bool padding);
bool aesDecryptBuffer(const Bytes& iv, const Bytes& key, const Bytes& input, Bytes& output, bool padding);

// Base64 (RFC 4648 alphabet) without line breaks; decoding takes the text's bytes.
bool base64EncodeBuffer(const Bytes& input, Bytes& output);
bool base64DecodeBuffer(const Bytes& input, Bytes& output);
// The string forms leave `output` empty on failure.
bool base64EncodeToString(const Bytes& input, std::string& output);
bool base64EncodeString(const std::string& input, std::string& output);
bool base64DecodeString(const std::string& input, Bytes& output);

// RSA encryption under an encoded public key (CRYPTO_RSA_ENCODED_PUBLIC_KEY).
bool rsaEncryptPkcs1(const Bytes& encodedKey, const Bytes& input, Bytes& output);
bool rsaEncryptOaep(const Bytes& encodedKey, const Bytes& input, Bytes& output);
bool rsaEncryptBuffer(const Bytes& encodedKey, const Bytes& input, Bytes& output, bool pkcs1);
bool rsaEncryptWithKey(std::shared_ptr<PublicKey> key, const Bytes& input, Bytes& output, bool pkcs1);
bool getModulusAndExponent(const Bytes& encodedKey, Bytes& modulus, Bytes& exponent);

}  // namespace ZEL::Crypto
