// Rebuilding a changed certificate against OpenSSL on the same bytes: a self-signed RSA-2048
// certificate is decoded, given a new subject name, and its to-be-signed part encoded again
// (ours: the subject set as a name object and field 64 read; OpenSSL: X509_set_subject_name and
// i2d_re_X509_tbs). Each iteration makes and frees one certificate on both sides.

#include "SelfSignedCertificate.h"
#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The encoder gets a null pointer, so it allocates the output itself; the bytes are copied out and
// that allocation released. A length of zero or less leaves the vector empty, which the fixture
// takes as failure.
Bytes nameDer(X509_NAME* name) {
    unsigned char* out = nullptr;
    const int length = i2d_X509_NAME(name, &out);
    Bytes der;
    if (length > 0) der.assign(out, out + length);
    OPENSSL_free(out);
    return der;
}

// Both benchmarks share one instance: the encoded certificate, and the replacement name held once
// as a toolkit object and once as an OpenSSL object. A benchmark tests ready before it touches the
// other fields.
struct ReencodeFixture {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    Z_CERT_NAME* subject = nullptr;
    X509_NAME* opensslSubject = nullptr;
    Bytes der;
    bool ready = false;

    ReencodeFixture() {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        X509* x509 = zel::bench::selfSignedCertificate(key, 4712, {{"CN", "bench"}});
        der = zel::bench::certificateDer(x509);
        // Only the encoding is kept, since each iteration decodes a certificate of its own from
        // der.
        X509_free(x509);
        EVP_PKEY_free(key);
        opensslSubject = X509_NAME_new();
        if (opensslSubject != nullptr) {
            // The two -1 arguments make OpenSSL measure the string and append the entry at the
            // end; set 0 gives it an RDN of its own, so the name reads O, then CN.
            X509_NAME_add_entry_by_txt(opensslSubject, "O", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("Zel"), -1, -1, 0);
            X509_NAME_add_entry_by_txt(opensslSubject, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("rebuilt"), -1, -1, 0);
        }
        // The toolkit's name is built from the DER of OpenSSL's name, so both sides start from the
        // same new subject.
        const Bytes subjectDer = opensslSubject != nullptr ? nameDer(opensslSubject) : Bytes();
        // The order matters: global initialisation, library context, certificate context made from
        // it, then the name made in that context. The first nonzero status ends the chain and
        // leaves ready false.
        ready = !der.empty() && !subjectDer.empty() && Z_GLOBAL_init() == 0 &&
                Z_LIB_CTX_new(nullptr, 0, &lib) == 0 && Z_CERT_CTX_new(lib, 0, 0, &ctx) == 0 &&
                Z_CERT_NAME_from_binary(ctx, nullptr, 2, static_cast<std::uint32_t>(subjectDer.size()),
                                        subjectDer.data(), nullptr, &subject) == 0;
    }
};

ReencodeFixture& reencodeFixture() {
    static ReencodeFixture f;
    return f;
}

void cert_reencode_ours(benchmark::State& state) {
    ReencodeFixture& f = reencodeFixture();
    if (!f.ready) return state.SkipWithError("no certificate");
    for (auto _ : state) {
        Z_CERT* cert = nullptr;
        Z_CERT_ITEM body{};
        // Setting the subject changes the certificate, so every iteration decodes afresh. The
        // subject must be set before the to-be-signed field is read, or the old one would be
        // measured.
        if (Z_CERT_from_binary(f.ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(f.der.size()), f.der.data(),
                               nullptr, &cert) != 0 ||
            Z_CERT_set_info(cert, Z_CERT_INFO_SUBJECT_NAME, f.subject) != 0 ||
            Z_CERT_get_info(cert, Z_CERT_INFO_TO_BE_SIGNED, &body) != 0) {
            return state.SkipWithError("re-encoding failed");
        }
        benchmark::DoNotOptimize(body.data);
        static_cast<void>(Z_CERT_free(cert));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.der.size()));
}
BENCHMARK(cert_reencode_ours)->Name("cert_reencode/ours");

void cert_reencode_openssl(benchmark::State& state) {
    ReencodeFixture& f = reencodeFixture();
    if (!f.ready) return state.SkipWithError("no certificate");
    for (auto _ : state) {
        // d2i_X509 moves the pointer it is given, so each iteration starts with a new copy of the
        // address.
        const unsigned char* p = f.der.data();
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(f.der.size()));
        unsigned char* body = nullptr;
        if (cert == nullptr || X509_set_subject_name(cert, f.opensslSubject) != 1 || i2d_re_X509_tbs(cert, &body) <= 0) {
            return state.SkipWithError("re-encoding failed");
        }
        benchmark::DoNotOptimize(body);
        OPENSSL_free(body);
        X509_free(cert);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.der.size()));
}
BENCHMARK(cert_reencode_openssl)->Name("cert_reencode/openssl");

}  // namespace
