// Certificates against OpenSSL on the same bytes: a self-signed RSA-2048 certificate decoded
// and written back (d2i_X509 and i2d_X509), and its signature verified with its own key
// (X509_verify). Each decode iteration makes and frees one certificate on both sides.

#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr long kValiditySeconds = 86400;

struct Fixture {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    Z_CERT* cert = nullptr;
    Z_PKEY* key = nullptr;
    X509* x509 = nullptr;
    EVP_PKEY* opensslKey = nullptr;
    Bytes der;
    bool ready = false;

    Fixture() {
        opensslKey = EVP_RSA_gen(2048);
        x509 = X509_new();
        if (opensslKey == nullptr || x509 == nullptr) return;
        X509_set_version(x509, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509), 4711);
        X509_gmtime_adj(X509_getm_notBefore(x509), 0);
        X509_gmtime_adj(X509_getm_notAfter(x509), kValiditySeconds);
        X509_NAME* name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("US"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Zel"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
        X509_set_issuer_name(x509, name);
        X509_set_pubkey(x509, opensslKey);
        if (X509_sign(x509, opensslKey, EVP_sha256()) <= 0) return;
        unsigned char* out = nullptr;
        const int length = i2d_X509(x509, &out);
        if (length > 0) der.assign(out, out + length);
        OPENSSL_free(out);
        ready = !der.empty() && Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 &&
                Z_CERT_CTX_new(lib, 0, 0, &ctx) == 0 &&
                Z_CERT_from_binary(ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(der.size()), der.data(), nullptr,
                                   &cert) == 0 &&
                Z_CERT_get_public_key(cert, nullptr, 0, &key) == 0;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void cert_decode_encode_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no certificate");
    Bytes out(f.der.size());
    for (auto _ : state) {
        Z_CERT* cert = nullptr;
        std::uint32_t length = 0;
        if (Z_CERT_from_binary(f.ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(f.der.size()), f.der.data(),
                               nullptr, &cert) != 0 ||
            Z_CERT_to_binary(cert, static_cast<std::uint32_t>(out.size()), out.data(), &length) != 0) {
            return state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(out.data());
        static_cast<void>(Z_CERT_free(cert));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.der.size()));
}
BENCHMARK(cert_decode_encode_ours)->Name("cert_decode_encode/ours");

void cert_decode_encode_openssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no certificate");
    Bytes out(f.der.size());
    for (auto _ : state) {
        const unsigned char* p = f.der.data();
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(f.der.size()));
        unsigned char* q = out.data();
        if (cert == nullptr || i2d_X509(cert, &q) <= 0) return state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        X509_free(cert);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.der.size()));
}
BENCHMARK(cert_decode_encode_openssl)->Name("cert_decode_encode/openssl");

void cert_verify_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no certificate");
    for (auto _ : state) {
        std::int32_t valid = 0;
        if (Z_CERT_verify_signature(f.cert, f.key, &valid) != 0 || valid != 1) {
            return state.SkipWithError("verify failed");
        }
    }
}
BENCHMARK(cert_verify_ours)->Name("cert_verify/ours");

void cert_verify_openssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no certificate");
    for (auto _ : state) {
        if (X509_verify(f.x509, f.opensslKey) != 1) return state.SkipWithError("verify failed");
    }
}
BENCHMARK(cert_verify_openssl)->Name("cert_verify/openssl");

}  // namespace
