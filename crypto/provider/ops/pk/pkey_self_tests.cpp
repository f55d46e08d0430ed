// The pairwise tests of new key pairs, and the choice of them after RSA key generation.

#include "pkey_self_tests.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_pkey.h"

#include <cstring>
#include <memory>

namespace {

constexpr std::uint8_t kText[] = "The quick brown fox jumped over the lazy dog.";
constexpr std::uint32_t kTextLength = sizeof kText - 1;  // without the terminating zero

constexpr std::int32_t kSignRole = 0x2, kVerifyRole = 0x4, kEncryptRole = 0x800, kDecryptRole = 0x4000;
constexpr std::int32_t kKeyPrimeCount = 2008;

using ObjectHolder = ZEL::UniquePtr<Z_CR>;

// The holder takes over whatever Z_CR_new left in the pointer, on failure too, so callers need no
// cleanup of their own and may return straight after a non-zero code.
[[nodiscard]] int newObject(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm, std::int32_t role,
                            ObjectHolder* out) {
    Z_CR* object = nullptr;
    const int rc = Z_CR_new(ctx, kind, algorithm, role, &object);
    out->reset(object);
    return rc;
}

[[nodiscard]] int memoryOf(Z_CR_CTX* ctx, Z_MEM** mem) { return Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_MEM, mem); }

// A block of `size` bytes from the context's memory, or the allocation's code.
[[nodiscard]] int allocate(ZiMemBlock* block, std::uint32_t size) {
    // ZiStatus is the memory layer's own code; it is mapped here so that callers see the same
    // Z_ERR numbers as from the crypto calls.
    const ZiStatus rc = block->allocate(size);
    return rc ? zi_err_map_status(rc) : 0;
}

// The text signed from the start: a null signature asks only for its length.
[[nodiscard]] int signOnce(Z_CR* signer, Z_PKEY* key, std::uint8_t* signature, std::uint32_t* length) {
    // Each call runs init, update and final in full, so the length query and the real signing both
    // begin from a fresh state and the second does not depend on what the first left behind.
    int rc = Z_CR_sign_init(signer, key);
    if (rc == 0) rc = Z_CR_sign_update(signer, kText, kTextLength);
    if (rc == 0) rc = Z_CR_sign_final(signer, signature, length);
    return rc;
}

// Makes an object of (kind, algorithm, role) and has `produce` write its output with it twice:
// without a buffer to learn the length, then into a block of that length from the memory
// object. The object is freed on return.
template <typename Produce>
[[nodiscard]] int producedBy(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm, std::int32_t role,
                             ZiMemBlock* out, std::uint32_t* length, Produce produce) {
    ObjectHolder object;
    int rc = newObject(ctx, kind, algorithm, role, &object);
    if (rc == 0) rc = produce(object.get(), nullptr, length);
    // The first pass has set *length to the size needed, which becomes the size of the block. The
    // second pass gets the same variable as capacity and leaves the number of bytes really
    // written, so the caller must use *length afterwards and not the block size.
    if (rc == 0) rc = allocate(out, *length);
    if (rc == 0) rc = produce(object.get(), out->get<std::uint8_t>(), length);
    return rc;
}

}  // namespace

int zi_pkey_pairwise_test(Z_CR_CTX* ctx, std::int32_t algorithm, Z_PKEY* privateKey, Z_PKEY* publicKey) {
    Z_MEM* mem = nullptr;
    int rc = memoryOf(ctx, &mem);
    if (rc != 0) return rc;
    ZiMemBlock signature(mem);
    std::uint32_t length = 0;
    rc = producedBy(ctx, Z_CR_KIND_SIGNATURE, algorithm, kSignRole, &signature, &length,
                    [&](Z_CR* signer, std::uint8_t* out, std::uint32_t* outLength) {
                        return signOnce(signer, privateKey, out, outLength);
                    });
    if (rc != 0) return rc;
    ObjectHolder verifier;
    rc = newObject(ctx, Z_CR_KIND_SIGNATURE, algorithm, kVerifyRole, &verifier);
    if (rc == 0) rc = Z_CR_verify_init(verifier.get(), publicKey);
    if (rc == 0) rc = Z_CR_verify_update(verifier.get(), kText, kTextLength);
    // Starts as a mismatch, so a verification that returns 0 without writing a verdict still fails
    // the test.
    std::int32_t result = -1;
    if (rc == 0) rc = Z_CR_verify_final(verifier.get(), signature.get<std::uint8_t>(), length, &result);
    // The return code says whether the verification ran, result whether the signature matched.
    // Both have to be 0; a clean run with a non-zero verdict becomes Z_ERR_FAILED.
    if (rc == 0 && result != 0) rc = Z_ERR_FAILED;
    return rc;
}

int zi_pkey_crypt_pairwise_test(Z_CR_CTX* ctx, std::int32_t algorithm, Z_PKEY* privateKey, Z_PKEY* publicKey) {
    Z_MEM* mem = nullptr;
    int rc = memoryOf(ctx, &mem);
    if (rc != 0) return rc;
    ZiMemBlock ciphertext(mem);
    std::uint32_t length = 0;
    rc = producedBy(ctx, Z_CR_KIND_ASYM, algorithm, kEncryptRole, &ciphertext, &length,
                    [&](Z_CR* encrypter, std::uint8_t* out, std::uint32_t* outLength) {
                        const int init = Z_CR_asym_encrypt_init(encrypter, publicKey);
                        return init != 0 ? init : Z_CR_asym_encrypt(encrypter, kText, kTextLength, out, outLength);
                    });
    if (rc != 0) return rc;
    // A cipher that left the text as it was has not encrypted.
    if (length >= kTextLength && std::memcmp(ciphertext.get(), kText, kTextLength) == 0) return Z_ERR_FAILED;
    ZiMemBlock plaintext(mem, ZiMemBlock::Contents::Secret);
    // The ciphertext length is enough room, because raw RSA output is no longer than the modulus,
    // which is also the length of the ciphertext.
    rc = allocate(&plaintext, length);
    if (rc != 0) return rc;
    ObjectHolder decrypter;
    rc = newObject(ctx, Z_CR_KIND_ASYM, algorithm, kDecryptRole, &decrypter);
    if (rc == 0) rc = Z_CR_asym_decrypt_init(decrypter.get(), privateKey);
    // Goes in as the capacity of the buffer and comes back as the number of bytes decrypted.
    std::uint32_t opened = length;
    if (rc == 0) {
        rc = Z_CR_asym_decrypt(decrypter.get(), ciphertext.get<std::uint8_t>(), length, plaintext.get<std::uint8_t>(),
                               &opened);
    }
    if (rc != 0) return rc;
    // The lower bound keeps the unsigned subtraction below from wrapping round, the upper one
    // keeps the comparison inside the block.
    if (opened < kTextLength || opened > length) return Z_ERR_FAILED;
    // Only the tail is compared, since padding may stand before the text. With a 1024-bit key the
    // output is 128 bytes, the offset is 128 - 45 = 83, and bytes 83 to 127 must equal the text.
    return std::memcmp(plaintext.get<std::uint8_t>() + (opened - kTextLength), kText, kTextLength) == 0 ? 0 : Z_ERR_FAILED;
}

std::int32_t zi_rsa_self_test_signature(std::int32_t algorithm, Z_PKEY* key) {
    // Any other generation id, Z_ALG_RSA_KEY_GENERATION_VENDOR among them, gets SHA1_RSA whatever
    // the size of the key.
    if (algorithm != Z_ALG_RSA_KEY_GENERATION && algorithm != Z_ALG_RSA_KEY_GENERATION_X931 &&
        algorithm != Z_ALG_RSA_KEY_GENERATION_FIPS186_3) {
        return Z_ALG_SHA1_RSA;
    }
    std::int32_t primes = 0;
    const std::int32_t bits = Z_PKEY_get_num_bits(key);
    // A key that cannot tell its prime count is treated like one with more than two primes and
    // gets the plain signature.
    if (Z_PKEY_get_info(key, kKeyPrimeCount, &primes) != 0 || primes != 2) return Z_ALG_SHA1_RSA;
    // 1024, 1280 and 2048 bits pass both conditions; 1152 leaves a remainder of 128 and 768 is too
    // short, so both fall back to SHA1_RSA.
    return bits >= 1024 && bits % 256 == 0 ? Z_ALG_SHA1_RSA_X931 : Z_ALG_SHA1_RSA;
}

int zi_rsa_keygen_self_test(Z_CR_CTX* ctx, std::int32_t algorithm, Z_PKEY* key) {
    // The generated key holds both halves and so stands for the private and the public key. The
    // generation algorithm affects only the choice of signature; the encryption test uses raw RSA
    // for each of them.
    int rc = zi_pkey_pairwise_test(ctx, zi_rsa_self_test_signature(algorithm, key), key, key);
    if (rc == 0) rc = zi_pkey_crypt_pairwise_test(ctx, Z_ALG_RSA, key, key);
    return rc;
}

int zi_key_agree_self_test(Z_CR_CTX* ctx, std::int32_t algorithm, Z_PKEY* key, std::uint32_t length) {
    Z_MEM* mem = nullptr;
    int rc = memoryOf(ctx, &mem);
    if (rc != 0) return rc;
    constexpr int kSides = 2;
    ObjectHolder side[kSides];
    ZiMemBlock publicValue[kSides] = {ZiMemBlock(mem), ZiMemBlock(mem)};
    ZiMemBlock secret[kSides] = {ZiMemBlock(mem, ZiMemBlock::Contents::Secret),
                                 ZiMemBlock(mem, ZiMemBlock::Contents::Secret)};
    std::uint32_t publicLength[kSides] = {};
    std::uint32_t secretLength[kSides] = {};
    // Phase 1 must be finished on both sides before either starts phase 2, because each side needs
    // the other's public value. That is why there are two loops, and why the objects and buffers
    // live outside them.
    for (int i = 0; rc == 0 && i < kSides; ++i) {
        rc = newObject(ctx, Z_CR_KIND_KAGREE, algorithm, 0, &side[i]);
        if (rc == 0) rc = Z_CR_key_agree_init(side[i].get(), key);
        // Room for an uncompressed elliptic-curve point: one leading byte and two coordinates, so
        // 65 bytes for a length of 32.
        if (rc == 0) rc = allocate(&publicValue[i], 2 * length + 1);
        if (rc == 0) rc = allocate(&secret[i], length);
        // The capacity is set before the call; phase 1 replaces it with the real length, which the
        // other side then passes to phase 2.
        publicLength[i] = 2 * length + 1;
        if (rc == 0) rc = Z_CR_key_agree_phase_1(side[i].get(), publicValue[i].get<std::uint8_t>(), &publicLength[i]);
    }
    for (int i = 0; rc == 0 && i < kSides; ++i) {
        const int other = 1 - i;
        secretLength[i] = length;
        rc = Z_CR_key_agree_phase_2(side[i].get(), publicValue[other].get<std::uint8_t>(), publicLength[other],
                                    secret[i].get<std::uint8_t>(), &secretLength[i]);
    }
    if (rc != 0) return rc;
    // Lengths are compared first, so that the memcmp below covers the whole of both secrets and a
    // shorter one cannot pass as a matching prefix.
    if (secretLength[0] != secretLength[1]) return Z_ERR_FAILED;
    return std::memcmp(secret[0].get(), secret[1].get(), secretLength[0]) == 0 ? 0 : Z_ERR_FAILED;
}
