// Fuzz target: ECIES ciphertexts from outside, opened by the five ECIES objects with a fixed
// P-256 test key. Input: one byte choosing the algorithm, then R || C || T. Whatever the
// bytes, decryption ends with a code, and unless it succeeded the output holds nothing of a
// plaintext: each byte is still the filler or zero.

#include "harness/FuzzSeeds.h"

#include "z_alg.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

using zel::fuzz::Seed;

constexpr std::int32_t kAlgorithms[] = {Z_ALG_ECIES_AES_128_HMAC_SHA256, Z_ALG_ECIES_AES_192_HMAC_SHA384,
                                        Z_ALG_ECIES_AES_256_HMAC_SHA512, Z_ALG_ECIES_3DES_EDE_HMAC_SHA224,
                                        Z_ALG_ECIES_XOR_HMAC_SHA1};
constexpr std::int32_t kEncryptRole = 0x800, kDecryptRole = 0x4000;
constexpr std::uint8_t kFiller = 0xAA;

// A P-256 key made for this target (PKCS #8), nothing else uses it.
const char* kTestKey =
    "308187020100301306072a8648ce3d020106082a8648ce3d030107046d306b02010104205a34514efc5ea3496cf143b7af6521a2"
    "73d988303031f4aab649ecdad4ebb735a14403420004da9cd9e6dd6a29c21ca2117fffc777e248e49af292ead830a3c31d904c26"
    "adc57dfef1e3b664dae81faa8b362e91d66f70f840c93c2b5406d5117e8294e4f6e7";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Setup {
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* ctx = nullptr;
    Z_PKEY_CTX* keys = nullptr;
    Z_PKEY* key = nullptr;
    Setup() {
        const Seed der = zel::fuzz::hexSeed(kTestKey);
        if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || Z_CR_CTX_new(lib, 0, &ctx) != 0 ||
            Z_PKEY_CTX_new(lib, 0, Z_PKEY_EC, &keys) != 0 ||
            Z_PKEY_from_private_binary(keys, nullptr, 0, Z_PKEY_EC, static_cast<std::uint32_t>(der.size()), der.data(),
                                       nullptr, &key) != 0) {
            fail("no key");
        }
    }
};

const Setup& setup() {
    static const Setup s;
    return s;
}

// Ciphertexts of each algorithm, made by the objects themselves.
std::vector<Seed> seeds() {
    std::vector<Seed> out;
    const std::uint8_t message[] = "a message of some thirty-six bytes..";
    for (std::size_t i = 0; i < std::size(kAlgorithms); ++i) {
        for (std::uint32_t length : {0u, 5u, 16u, 36u}) {
            Z_CR* object = nullptr;
            std::uint32_t written = 0;
            Seed seed(1 + 256, 0);
            seed[0] = static_cast<std::uint8_t>(i);
            written = static_cast<std::uint32_t>(seed.size() - 1);
            if (Z_CR_new(setup().ctx, Z_CR_KIND_ASYM, kAlgorithms[i], kEncryptRole, &object) != 0 ||
                Z_CR_asym_encrypt_init(object, setup().key) != 0 ||
                Z_CR_asym_encrypt(object, message, length, seed.data() + 1, &written) != 0) {
                fail("no seed");
            }
            Z_CR_free(object);
            seed.resize(1 + written);
            out.push_back(seed);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    Z_CR* object = nullptr;
    if (Z_CR_new(setup().ctx, Z_CR_KIND_ASYM, kAlgorithms[data[0] % std::size(kAlgorithms)], kDecryptRole, &object) !=
            0 ||
        Z_CR_asym_decrypt_init(object, setup().key) != 0) {
        fail("no decrypter");
    }
    std::vector<std::uint8_t> out(size, kFiller);
    auto length = static_cast<std::uint32_t>(out.size());
    const int rc = Z_CR_asym_decrypt(object, data + 1, static_cast<std::uint32_t>(size - 1), out.data(), &length);
    if (rc != 0) {
        for (std::uint8_t b : out) {
            if (b != kFiller && b != 0) fail("a failed decryption left output behind");
        }
    } else if (length > size - 1) {
        fail("a plaintext longer than its ciphertext");
    }
    Z_CR_free(object);
    return 0;
}
