#pragma once

// Consistency tests of a freshly generated key pair, run before the key is handed out: a
// signature made with the private half verifies with the public half, and a message encrypted
// with the public half decrypts with the private half. Each makes its own crypto objects in
// the given crypto context and returns 0 or the first failure; Z_ERR_FAILED (10001) marks a
// mismatch.

#include <cstdint>

struct Z_CR_CTX;
struct Z_PKEY;

// Signs the fixed 45-byte text with a signature object of `algorithm` on the private key and
// verifies it with one on the public key.
[[nodiscard]] int zi_pkey_pairwise_test(Z_CR_CTX* ctx, std::int32_t algorithm, Z_PKEY* privateKey, Z_PKEY* publicKey);

// Encrypts the fixed text with an asymmetric cipher of `algorithm` on the public key (a
// ciphertext that begins with the text fails), decrypts it on the private key and compares the
// last 45 bytes of the output with the text (raw RSA output is left-padded to the modulus).
[[nodiscard]] int zi_pkey_crypt_pairwise_test(Z_CR_CTX* ctx, std::int32_t algorithm, Z_PKEY* privateKey,
                                              Z_PKEY* publicKey);

// The signature algorithm of that test: SHA1_RSA_X931 for the multi-prime, X9.31 and FIPS
// 186-3 generations of a two-prime key of at least 1024 bits in a multiple of 256, else
// SHA1_RSA.
std::int32_t zi_rsa_self_test_signature(std::int32_t algorithm, Z_PKEY* key);

// The self-test after RSA key generation `algorithm` of `key` (both halves): the signature
// test with SHA1_RSA_X931 for the multi-prime, X9.31 and FIPS 186-3 generations of a
// two-prime key of at least 1024 bits in a multiple of 256, else with SHA1_RSA; then the
// encryption test with raw RSA.
[[nodiscard]] int zi_rsa_keygen_self_test(Z_CR_CTX* ctx, std::int32_t algorithm, Z_PKEY* key);

// Key agreement between two objects of `algorithm` both initialised with `key`: each runs
// phase 1, then phase 2 on the other's public value; the two secrets must be equal (else
// Z_ERR_FAILED). `length` sizes the buffers: the public values get 2 x length + 1 bytes, the
// secrets length bytes.
[[nodiscard]] int zi_key_agree_self_test(Z_CR_CTX* ctx, std::int32_t algorithm, Z_PKEY* key, std::uint32_t length);
