// Revocation lists and certificate reading against OpenSSL on the same bytes:
//  - a PEM bundle of 200 certificates read one after another from a stream
//    (zi_cert_read_bio over a file against PEM_read_bio_X509 over the same text in memory);
//  - a list of 100 000 entries, built once with Python's cryptography into the build folder
//    (bench/make_crl_100k.py), decoded and searched for its last serial (zi_crl_from_der and
//    zi_crl_find_revoked against d2i_X509_CRL and X509_CRL_get0_by_serial).

#include "SelfSignedCertificate.h"
#include "streams/z_bio.h"
#include "z_cert.h"
#include "z_cert_io.h"
#include "z_crl.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef ZEL_BENCH_CRL_LIST
#error "ZEL_BENCH_CRL_LIST names the list the build makes with Python"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixture writes this many certificates and both bundle benchmarks check their count against
// it, so a reader that stops early is not timed as a success.
constexpr int kBundleSize = 200;

// A file that cannot be opened gives an empty vector rather than an error; the fixture's ready
// check is what notices it.
Bytes fileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The serial also goes into the common name, for example "bench 1000", so each certificate in the
// bundle has a subject of its own.
X509* makeCertificate(EVP_PKEY* key, long serial) {
    return zel::bench::selfSignedCertificate(key, serial, {{"O", "Zel"}, {"CN", "bench " + std::to_string(serial)}});
}

// Keeps the bundle twice, as text in memory for OpenSSL and as a file for our reader, and the last
// listed certificate in both libraries' forms. If key generation fails, the constructor returns
// early with ready false.
struct Fixture {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    std::string bundle;
    std::string bundlePath;
    Bytes list;
    Bytes lastDer;  // a certificate of the list's issuer with the last serial
    X509* last = nullptr;
    Z_CERT* lastOurs = nullptr;
    bool ready = false;

    Fixture() {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        if (key == nullptr) return;
        // Serials run from 1000 to 1199, all signed with the one key, since generating an RSA key
        // per certificate would make the setup far slower.
        for (int i = 0; i < kBundleSize; ++i) {
            X509* x509 = makeCertificate(key, 1000 + i);
            BIO* out = BIO_new(BIO_s_mem());
            PEM_write_bio_X509(out, x509);
            char* text = nullptr;
            // text points into the BIO's own buffer, so it must be appended to the bundle before
            // BIO_free.
            const long length = BIO_get_mem_data(out, &text);
            bundle.append(text, static_cast<std::size_t>(length));
            BIO_free(out);
            X509_free(x509);
        }
        // The process id keeps benchmark processes running at the same time from overwriting or
        // removing each other's bundle.
        bundlePath = "/tmp/zel_bench_bundle_" + std::to_string(::getpid()) + ".pem";
        if (FILE* f = std::fopen(bundlePath.c_str(), "wb")) {
            std::fwrite(bundle.data(), 1, bundle.size(), f);
            std::fclose(f);
        }
        list = fileBytes(ZEL_BENCH_CRL_LIST);
        lastDer = fileBytes(ZEL_BENCH_CRL_LAST);
        // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a copy and
        // lastDer itself stays usable for Z_CERT_from_binary below.
        const unsigned char* in = lastDer.data();
        last = d2i_X509(nullptr, &in, static_cast<long>(lastDer.size()));
        EVP_PKEY_free(key);
        // Both input files must have been usable before any of our contexts are made; then the
        // library context, certificate context and certificate follow, each needing the one
        // before.
        ready = !list.empty() && last != nullptr && Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 &&
                Z_CERT_CTX_new(lib, 0, 0, &ctx) == 0 &&
                Z_CERT_from_binary(ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(lastDer.size()), lastDer.data(),
                                   nullptr, &lastOurs) == 0;
    }
    // Runs at process exit, as the fixture is a static. The path is empty when the constructor
    // returned early, and X509_free accepts null.
    ~Fixture() {
        if (!bundlePath.empty()) std::remove(bundlePath.c_str());
        X509_free(last);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void pem_bundle_200_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        // Opened anew in each pass to start again at the first certificate, so opening and reading
        // the file are part of our time, while OpenSSL reads from memory.
        Z_BIO* stream = Z_BIO_new_file(nullptr, f.bundlePath.c_str(), "rb");
        int read = 0;
        for (;;) {
            Z_CERT* cert = nullptr;
            // Any nonzero result ends the loop, the end of the file as well as a real error. Only
            // the count afterwards tells them apart.
            if (zi_cert_read_bio(f.ctx, nullptr, stream, Z_CERT_TYPE_X509, Z_CERT_FORMAT_PEM, &cert) != 0) break;
            ++read;
            static_cast<void>(Z_CERT_free(cert));
        }
        static_cast<void>(Z_BIO_free(stream));
        if (read != kBundleSize) return state.SkipWithError("bundle not read whole");
    }
    state.SetItemsProcessed(state.iterations() * kBundleSize);
}
BENCHMARK(pem_bundle_200_ours)->Name("pem_bundle_200/ours");

void pem_bundle_200_openssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        BIO* in = BIO_new_mem_buf(f.bundle.data(), static_cast<int>(f.bundle.size()));
        int read = 0;
        // PEM_read_bio_X509 returns null both at the end of the text and on a bad block, so here
        // too the count decides.
        while (X509* x509 = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
            ++read;
            X509_free(x509);
        }
        BIO_free(in);
        if (read != kBundleSize) return state.SkipWithError("bundle not read whole");
    }
    state.SetItemsProcessed(state.iterations() * kBundleSize);
}
BENCHMARK(pem_bundle_200_openssl)->Name("pem_bundle_200/openssl");

void crl_100k_decode_find_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        Z_CRL* crl = nullptr;
        std::uint32_t used = 0;
        // The search runs only if decoding succeeded, and one free serves both failures. Our
        // search takes the whole certificate, where OpenSSL's takes just the serial number.
        if (zi_crl_from_der(f.lib, nullptr, 1, static_cast<std::uint32_t>(f.list.size()), f.list.data(), &used, &crl) != 0 ||
            zi_crl_find_revoked(crl, f.lastOurs, nullptr) != 0) {
            static_cast<void>(Z_CRL_free(crl));
            return state.SkipWithError("not found");
        }
        static_cast<void>(Z_CRL_free(crl));
    }
    // The rate counts the encoded list once per pass, although the time covers decoding, search
    // and free.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.list.size()));
}
BENCHMARK(crl_100k_decode_find_ours)->Name("crl_100k_decode_find/ours")->Unit(benchmark::kMillisecond);

void crl_100k_decode_find_openssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        // Reset in every pass because d2i_X509_CRL advances it to the end of the list.
        const unsigned char* in = f.list.data();
        X509_CRL* crl = d2i_X509_CRL(nullptr, &in, static_cast<long>(f.list.size()));
        X509_REVOKED* found = nullptr;
        // Only 1 counts as found: OpenSSL returns 0 for a missing serial and 2 for an entry marked
        // removeFromCRL. found points into crl, so it must not be used after X509_CRL_free.
        if (crl == nullptr || X509_CRL_get0_by_serial(crl, &found, X509_get_serialNumber(f.last)) != 1) {
            X509_CRL_free(crl);
            return state.SkipWithError("not found");
        }
        X509_CRL_free(crl);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.list.size()));
}
BENCHMARK(crl_100k_decode_find_openssl)->Name("crl_100k_decode_find/openssl")->Unit(benchmark::kMillisecond);

}  // namespace
