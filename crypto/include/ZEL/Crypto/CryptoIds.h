#pragma once

// The algorithm identifiers and directions the crypto factory takes.

namespace ZEL::Crypto {

enum CryptoAlgorithmId : int {
    CRYPTO_RSA_PUBLIC_KEY = 1000,          // from modulus and exponent; encodes as the public key
    CRYPTO_RSA_ENCODED_PUBLIC_KEY = 1001,  // decoded from its public encoding
    CRYPTO_RSA_KEY = 1002,                 // from modulus and exponent; encodes as the full key
    CRYPTO_RSA_OAEP_ENCRYPT = 1003,
    CRYPTO_RSA_PKCS1_ENCRYPT = 1004,
    CRYPTO_RSA_OAEP_DECRYPT = 1005,
    CRYPTO_SHA1 = 1006,
    CRYPTO_SHA256 = 1007,
    CRYPTO_SHA512 = 1008,
    CRYPTO_MD5 = 1009,
    CRYPTO_SEEDED_RANDOM = 1010,
    CRYPTO_BASE64 = 1011,
    CRYPTO_AES_CBC_PADDED = 1012,
    CRYPTO_SECRET_KEY = 1013,
    CRYPTO_AES_CBC_UNPADDED = 1014,
};

enum CryptoDirection : int {
    CRYPTO_ENCRYPT = 0,
    CRYPTO_DECRYPT = 1,
};

// What the int operations of the wrapper objects answer.
enum CryptoResult : int {
    CRYPTO_OK = 0,
    CRYPTO_FAILED = 1,
    CRYPTO_WRONG_DIRECTION = 2,  // a symmetric cipher asked for the other direction
};

}  // namespace ZEL::Crypto
