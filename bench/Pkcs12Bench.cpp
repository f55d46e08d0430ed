// Opening a PKCS #12 file: one RSA-2048 key with its certificate and a second certificate,
// the key and certificates encrypted with the 3-key triple-DES PKCS #12 scheme and the file
// MACed with SHA-1, 2048 iterations throughout, made once by OpenSSL. Ours: a codec object
// decodes it with the password (MAC check, decryption of the certificates and the key, the
// key unpacked); OpenSSL's: d2i_PKCS12 and PKCS12_parse, which does the same.

#include "SelfSignedCertificate.h"

#include "pkix/pkcs12/p12_codec.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

namespace {

// Protects the key, the certificates and the MAC alike, so a single password opens the whole file
// on both sides.
constexpr const char* kPassword = "benchpass";
constexpr int kIterations = 2048;
constexpr int kRsaBits = 2048;

// The PFX, made once.
const std::vector<std::uint8_t>& pfx() {
    // Built on the first call and kept for the process, so both benchmarks open identical bytes.
    // Each calls pfx() before its loop, leaving the two RSA key generations untimed. A failed step
    // leaves the vector empty, which the callers check.
    static const std::vector<std::uint8_t> made = [] {
        std::vector<std::uint8_t> out;
        EVP_PKEY* key = EVP_RSA_gen(kRsaBits);
        EVP_PKEY* other = EVP_RSA_gen(kRsaBits);
        X509* leaf = key != nullptr ? zel::bench::selfSignedCertificate(key, 1, {{"CN", "bench leaf"}}) : nullptr;
        X509* ca = other != nullptr ? zel::bench::selfSignedCertificate(other, 2, {{"CN", "bench other"}}) : nullptr;
        STACK_OF(X509)* chain = sk_X509_new_null();
        // The stack stores the bare pointer and takes no reference of its own, so ca still belongs
        // to this function.
        if (leaf != nullptr && ca != nullptr && chain != nullptr && sk_X509_push(chain, ca) > 0) {
            // The MAC iteration count of -1 tells PKCS12_create to leave the MAC out. It is added
            // separately below, which is where its digest can be chosen.
            PKCS12* p12 = PKCS12_create(kPassword, "bench", key, leaf, chain, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                        NID_pbe_WithSHA1And3_Key_TripleDES_CBC, kIterations, -1, 0);
            // A password length of -1 means a zero-terminated string. The null salt of length 0
            // makes OpenSSL generate one.
            if (p12 != nullptr && PKCS12_set_mac(p12, kPassword, -1, nullptr, 0, kIterations, EVP_sha1()) == 1) {
                unsigned char* der = nullptr;
                const int length = i2d_PKCS12(p12, &der);
                if (length > 0) out.assign(der, der + length);
                OPENSSL_free(der);
            }
            PKCS12_free(p12);
        }
        // Frees only the stack, and the certificate goes with X509_free(ca). Using
        // sk_X509_pop_free here would release ca twice.
        sk_X509_free(chain);
        X509_free(ca);
        X509_free(leaf);
        EVP_PKEY_free(other);
        EVP_PKEY_free(key);
        return out;
    }();
    return made;
}

void openOurs(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = pfx();
    Z_LIB_CTX* lib = nullptr;
    const Z_RES_ITEM* item = nullptr;
    const ZI_P12_CODEC_METHOD* table = nullptr;
    Z_P12_CODEC* module = nullptr;
    // Every step needs the one before it: the context finds the resource item, the item yields the
    // method table, and the table creates the module that the loop's objects come from.
    if (file.empty() || Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 ||
        Z_LIB_CTX_get_resource(lib, ZI_RES_PKCS12, ZI_PKCS12_MODULE, 0, nullptr, &item) != 0 ||
        Z_RES_ITEM_get_data(item, &table) != 0 || table->newModule(lib, item, nullptr, &module) != 0) {
        state.SkipWithError("cannot set up the codec");
        return;
    }
    for (auto _ : state) {
        Z_P12_OBJ* object = nullptr;
        std::uint32_t consumed = 0;
        std::int32_t count = 0;
        // The password is set before decode, which needs it for the MAC and the decryption. The
        // count must then be 2, so a file that decodes only in part cannot pass as a valid
        // measurement.
        if (table->newObject(module, nullptr, &object) != 0 ||
            zi_p12_obj_set_info(object, ZI_P12_INFO_GENERAL_TEXT, const_cast<char*>(kPassword)) != 0 ||
            table->decode(object, 0, 0, static_cast<std::uint32_t>(file.size()), file.data(), &consumed) != 0 ||
            zi_p12_obj_get_info(object, ZI_P12_INFO_COUNT, &count) != 0 || count != 2) {
            state.SkipWithError("the file did not open");
            static_cast<void>(table->freeObject(object));
            break;
        }
        benchmark::DoNotOptimize(count);
        // Releasing the object is inside the loop, so its cost is measured, as the frees are on
        // the OpenSSL side.
        static_cast<void>(table->freeObject(object));
    }
    // The module was created from lib, so it goes first.
    static_cast<void>(table->freeModule(module));
    Z_LIB_CTX_free(lib);
    Z_GLOBAL_cleanup();
}

void openOpenssl(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = pfx();
    if (file.empty()) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state) {
        // d2i_PKCS12 moves this pointer past what it parsed, so it is reset to the start of the
        // file on each pass.
        const unsigned char* p = file.data();
        PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(file.size()));
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* ca = nullptr;
        // The certificate matching the key comes back in cert and the rest in ca, so the file's
        // two certificates leave exactly one in the stack. A null stack counts as -1 and fails the
        // test too.
        if (p12 == nullptr || PKCS12_parse(p12, kPassword, &key, &cert, &ca) != 1 || key == nullptr ||
            cert == nullptr || sk_X509_num(ca) != 1) {
            state.SkipWithError("the file did not open");
            PKCS12_free(p12);
            break;
        }
        benchmark::DoNotOptimize(key);
        // Here the stack's certificates belong to the caller, so they are freed together with it,
        // unlike the chain in pfx().
        sk_X509_pop_free(ca, X509_free);
        X509_free(cert);
        EVP_PKEY_free(key);
        PKCS12_free(p12);
    }
}

}  // namespace

// Reported in milliseconds, since each pass repeats several derivations of 2048 iterations.
BENCHMARK(openOurs)->Name("pkcs12_open_rsa2048_two_certs/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(openOpenssl)->Name("pkcs12_open_rsa2048_two_certs/openssl")->Unit(benchmark::kMillisecond);
