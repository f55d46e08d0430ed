// Password-based encryption of private keys. The PKCS #12 key derivation of 24 key bytes
// with 2048 iterations of SHA-1 (ours over a digest object of the built-in list; OpenSSL's
// PKCS12_key_gen_uni), and opening a 2048-bit RSA EncryptedPrivateKeyInfo of the 3-key
// triple-DES PKCS #12 scheme (ours: decode and decrypt into a PrivateKeyInfo; OpenSSL's
// PKCS8_decrypt from its parsed structure, as its own readers call it).

#include "asn1/node_tree.h"
#include "objects/pbe/key_pbe.h"
#include "objects/pbe/pkcs8_pbe.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// "benchpass" as a BMPString with its two closing zero bytes.
std::vector<std::uint8_t> bmpPassword() {
    // Each character becomes two big-endian bytes, so 'b' (0x62) is stored as 00 62. Nine
    // characters give 18 bytes and the terminator brings the size to 20.
    std::vector<std::uint8_t> out;
    for (char c : std::string("benchpass")) {
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(c));
    }
    // The terminator counts as part of the password in the PKCS #12 derivation. Leaving it out
    // would change the derived key, and both KDF benchmarks pass the full 20 bytes.
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Not const because Z_DATA and PKCS8_encrypt take a mutable pointer. The KDF benchmarks and the
// encrypted key share this salt.
std::uint8_t kSalt[8] = {0x0a, 0x58, 0xcf, 0x64, 0x53, 0x0d, 0x82, 0x3f};
constexpr int kIterations = 2048;
// SHA-1 yields 20 bytes a block, so 24 bytes take two blocks, each iterated 2048 times.
constexpr int kKeyLength = 24;

// Owns the toolkit contexts for one benchmark run. Check ready before using any of them.
struct Toolkit {
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* ctx = nullptr;
    Z_PKEY_CTX* keyCtx = nullptr;
    bool ready = false;
    Toolkit() {
        // The chain stops at the first failure. The order matters: both the crypto and the key
        // context are built on lib, so lib has to exist first.
        ready = Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 && Z_CR_CTX_new(lib, 0, &ctx) == 0 &&
                Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keyCtx) == 0;
    }
    ~Toolkit() {
        // Released in the reverse order of creation, so lib outlives the two contexts built on it.
        Z_PKEY_CTX_free(keyCtx);
        Z_CR_CTX_free(ctx);
        Z_LIB_CTX_free(lib);
        Z_GLOBAL_cleanup();
    }
};

void pkcs12KdfOurs(benchmark::State& state) {
    Toolkit toolkit;
    if (!toolkit.ready) {
        state.SkipWithError("cannot set up the contexts");
        return;
    }
    std::vector<std::uint8_t> password = bmpPassword(), out(kKeyLength);
    // Both descriptors point at existing storage, so the password vector must stay alive and
    // unchanged in size while the loop runs.
    Z_DATA p{static_cast<std::uint32_t>(password.size()), password.data()};
    Z_DATA s{sizeof kSalt, kSalt};
    for (auto _ : state) {
        if (zi_key_pkcs12_kdf(toolkit.ctx, out.data(), &p, &s, kIterations, kKeyLength, ZI_PKCS12_ID_KEY, Z_ALG_SHA1) !=
            0) {
            state.SkipWithError("the derivation failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void pkcs12KdfOpenssl(benchmark::State& state) {
    std::vector<std::uint8_t> password = bmpPassword(), out(kKeyLength);
    for (auto _ : state) {
        // The length of 20 includes the terminator, and the id 1 asks for key material, as
        // ZI_PKCS12_ID_KEY does on our side. Success is exactly 1.
        if (PKCS12_key_gen_uni(password.data(), static_cast<int>(password.size()), kSalt, sizeof kSalt, 1, kIterations,
                               kKeyLength, out.data(), EVP_sha1()) != 1) {
            state.SkipWithError("PKCS12_key_gen_uni failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// One 2048-bit RSA key encrypted by OpenSSL with the 3-key triple-DES scheme, 2048 iterations.
const std::vector<std::uint8_t>& encryptedKey() {
    // The lambda runs on the first call only, so both decryption benchmarks open the same bytes.
    // They call this ahead of their loops, which keeps RSA key generation out of the measured
    // time.
    static const std::vector<std::uint8_t> der = [] {
        std::vector<std::uint8_t> bytes;
        EVP_PKEY* key = EVP_RSA_gen(2048);
        // A null from one step is passed down the chain, ending in length 0 and an empty vector,
        // which callers can test for.
        PKCS8_PRIV_KEY_INFO* info = key != nullptr ? EVP_PKEY2PKCS8(key) : nullptr;
        // The cipher argument is null because the PBE scheme already fixes the cipher. The
        // password goes in as nine plain characters, and OpenSSL makes the BMPString form itself.
        X509_SIG* sig = info != nullptr ? PKCS8_encrypt(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, nullptr, "benchpass", 9,
                                                        kSalt, sizeof kSalt, kIterations, info)
                                        : nullptr;
        // Starting from null makes i2d_X509_SIG allocate the buffer, hence the OPENSSL_free below.
        unsigned char* out = nullptr;
        const int length = sig != nullptr ? i2d_X509_SIG(sig, &out) : 0;
        if (length > 0) bytes.assign(out, out + length);
        OPENSSL_free(out);
        X509_SIG_free(sig);
        PKCS8_PRIV_KEY_INFO_free(info);
        EVP_PKEY_free(key);
        return bytes;
    }();
    return der;
}

void pkcs8DecryptOurs(benchmark::State& state) {
    Toolkit toolkit;
    const std::vector<std::uint8_t>& der = encryptedKey();
    if (!toolkit.ready || der.empty()) {
        state.SkipWithError("cannot set up the contexts");
        return;
    }
    static const char kPass[] = "benchpass";
    Z_ITEM passphrase{};
    passphrase.data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(kPass));
    // The array has ten bytes with its closing zero. Only the nine characters are counted,
    // matching the length given to PKCS8_encrypt.
    passphrase.length = 9;
    passphrase.tag = ZI_PBE_PASSWORD_TEXT;
    for (auto _ : state) {
        // Each pass decodes into a new tree, so nothing accumulates between iterations, and
        // building and freeing the tree are part of the measured time.
        Z_NODE_TREE* tree = zi_node_tree_new(nullptr);
        Z_ITEM* plain = nullptr;
        // A tree that could not be made yields 1, so it takes the same failure path as a failed
        // decode.
        const int rc = tree != nullptr ? zi_pkcs8_decode_private_key(toolkit.keyCtx, tree, der.data(),
                                                                      static_cast<std::int32_t>(der.size()), &passphrase,
                                                                      &plain)
                                       : 1;
        benchmark::DoNotOptimize(plain);
        zi_item_free(plain);
        zi_node_tree_free(tree);
        // Checked after both frees, so a failing pass releases its objects before leaving the
        // loop.
        if (rc != 0) {
            state.SkipWithError("the decryption failed");
            break;
        }
    }
}

void pkcs8DecryptOpenssl(benchmark::State& state) {
    const std::vector<std::uint8_t>& der = encryptedKey();
    for (auto _ : state) {
        // d2i_X509_SIG advances the pointer it is given, so every pass needs a fresh copy of the
        // start address.
        const unsigned char* p = der.data();
        X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size()));
        PKCS8_PRIV_KEY_INFO* info = sig != nullptr ? PKCS8_decrypt(sig, "benchpass", 9) : nullptr;
        benchmark::DoNotOptimize(info);
        // Recorded before the free, since the pointer's value must not be relied on afterwards.
        const bool ok = info != nullptr;
        PKCS8_PRIV_KEY_INFO_free(info);
        X509_SIG_free(sig);
        if (!ok) {
            state.SkipWithError("PKCS8_decrypt failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK(pkcs12KdfOurs)->Name("pkcs12_kdf_2048/ours");
BENCHMARK(pkcs12KdfOpenssl)->Name("pkcs12_kdf_2048/openssl");
BENCHMARK(pkcs8DecryptOurs)->Name("pkcs8_decrypt_rsa2048_3des/ours");
BENCHMARK(pkcs8DecryptOpenssl)->Name("pkcs8_decrypt_rsa2048_3des/openssl");
