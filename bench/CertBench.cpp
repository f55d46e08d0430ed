// Certificates against OpenSSL on the same bytes: a self-signed RSA-2048 certificate decoded
// and written back (d2i_X509 and i2d_X509), and its signature verified with its own key
// (X509_verify). Each decode iteration makes and frees one certificate on both sides.

#include "SelfSignedCertificate.h"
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

// Holds what the four benchmarks share. The handles are made once and not released, as the
// benchmarks use them until the process ends.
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
        // The certificate is signed with the key it carries, so that one key is enough to verify
        // it.
        x509 = zel::bench::selfSignedCertificate(opensslKey, 4711, {{"C", "US"}, {"O", "Zel"}, {"CN", "bench"}});
        der = zel::bench::certificateDer(x509);
        // The chain stops at the first failure, and its order matters: the library context is
        // needed for the certificate context, that for the certificate, and the certificate for
        // its public key. `ready` is true only if every step worked.
        ready = !der.empty() && Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 &&
                Z_CERT_CTX_new(lib, 0, 0, &ctx) == 0 &&
                Z_CERT_from_binary(ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(der.size()), der.data(), nullptr,
                                   &cert) == 0 &&
                Z_CERT_get_public_key(cert, nullptr, 0, &key) == 0;
    }
};

// Built on first use, so registering the benchmarks creates no key.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void cert_decode_encode_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no certificate");
    // Exactly the size of the input, since writing the certificate back should give the same
    // number of bytes.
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
    // Counts the DER once per iteration, although it is both read and written.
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
        // i2d_X509 advances the pointer it is given, so it gets a copy. OpenSSL keeps the encoding
        // of the signed part from decoding and writes that back for an unchanged certificate.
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
        // Reset each time so that a 1 from the iteration before cannot pass. The return value
        // tells whether the call worked and `valid` whether the signature matched; both are
        // checked.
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
        // X509_verify gives 1 for a good signature, 0 for a bad one and a negative value on error,
        // so only 1 counts as success.
        if (X509_verify(f.x509, f.opensslKey) != 1) return state.SkipWithError("verify failed");
    }
}
BENCHMARK(cert_verify_openssl)->Name("cert_verify/openssl");

}  // namespace
