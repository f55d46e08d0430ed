// Extensions against OpenSSL on the same bytes: a certificate with five extensions decoded,
// written back and its authority key identifier read (d2i_X509, i2d_X509 and
// X509_get_ext_d2i), and its Extensions SEQUENCE alone decoded and written back
// (d2i_X509_EXTENSIONS and i2d_X509_EXTENSIONS).

#include "SelfSignedCertificate.h"
#include "cert/extensions/cert_ext.h"
#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps the DER of the whole certificate and of its extension list, together with the contexts our
// side needs. The OpenSSL objects serve only to make these bytes and are freed in the constructor.
struct Fixture {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    Bytes der;
    Bytes extensions;
    bool ready = false;

    Fixture() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        // In a self-signed certificate the issuer is the certificate itself, so the authority key
        // identifier repeats its own subject key identifier, which is listed first.
        X509* x509 = zel::bench::selfSignedCertificate(
            key, 4712, {{"CN", "ext bench"}},
            {{NID_basic_constraints, "critical,CA:TRUE,pathlen:1"},
             {NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature"},
             {NID_subject_key_identifier, "hash"},
             {NID_authority_key_identifier, "keyid:always,issuer:always"},
             {NID_subject_alt_name, "DNS:a.example,DNS:b.example,IP:10.0.0.1,email:x@a.example"}});
        der = zel::bench::certificateDer(x509);
        if (x509 != nullptr) {
            unsigned char* out = nullptr;
            // The list returned by X509_get0_extensions still belongs to `x509`, so it is encoded
            // before X509_free and not freed separately.
            const int length = i2d_X509_EXTENSIONS(const_cast<X509_EXTENSIONS*>(X509_get0_extensions(x509)), &out);
            // On failure `extensions` stays empty, which leaves `ready` false and makes the
            // benchmarks skip.
            if (length > 0) extensions.assign(out, out + length);
            OPENSSL_free(out);
        }
        X509_free(x509);
        EVP_PKEY_free(key);
        // Checks the samples first, then makes the library context before the certificate context
        // that depends on it.
        ready = !der.empty() && !extensions.empty() && Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 &&
                Z_CERT_CTX_new(lib, 0, 0, &ctx) == 0;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void cert_ext_decode_encode_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no certificate");
    Bytes out(f.der.size());
    for (auto _ : state) {
        Z_CERT* cert = nullptr;
        Z_EXT* aki = nullptr;
        Z_DATA keyId{};
        std::uint32_t length = 0;
        // Each step runs only if the one before worked: decode, write back, make an empty
        // extension object, fill it from the certificate, then read the key identifier out of it.
        const bool done = Z_CERT_from_binary(f.ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(f.der.size()),
                                             f.der.data(), nullptr, &cert) == 0 &&
                          Z_CERT_to_binary(cert, static_cast<std::uint32_t>(out.size()), out.data(), &length) == 0 &&
                          Z_EXT_new(f.lib, nullptr, 0, &aki) == 0 &&
                          Z_CERT_get_info(cert, ZI_EXT_AUTHORITY_KEY_ID, aki) == 0 &&
                          Z_EXT_get_info(aki, ZI_EXT_INFO_AKI_KEY_ID, &keyId) == 0;
        benchmark::DoNotOptimize(keyId.data);
        static_cast<void>(Z_EXT_free(aki));
        static_cast<void>(Z_CERT_free(cert));
        // Tested after the two frees, so a failed iteration passes through them as well.
        if (!done) return state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.der.size()));
}
BENCHMARK(cert_ext_decode_encode_ours)->Name("cert_ext_decode_encode/ours");

void cert_ext_decode_encode_openssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no certificate");
    Bytes out(f.der.size());
    for (auto _ : state) {
        const unsigned char* p = f.der.data();
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(f.der.size()));
        unsigned char* q = out.data();
        if (cert == nullptr || i2d_X509(cert, &q) <= 0) return state.SkipWithError("decode failed");
        // Returns a newly decoded structure that the caller owns, separate from `cert`, so both
        // are freed.
        auto* aki = static_cast<AUTHORITY_KEYID*>(X509_get_ext_d2i(cert, NID_authority_key_identifier, nullptr, nullptr));
        benchmark::DoNotOptimize(aki);
        AUTHORITY_KEYID_free(aki);
        X509_free(cert);
    }
    // The rate is based on the certificate's size alone; reading the identifier adds time but no
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.der.size()));
}
BENCHMARK(cert_ext_decode_encode_openssl)->Name("cert_ext_decode_encode/openssl");

// Measures the extension list without the certificate around it, so the cost of the list can be
// told apart from that of the other fields.
void ext_list_decode_encode_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no extensions");
    Bytes out(f.extensions.size());
    for (auto _ : state) {
        Z_NODE_TREE* tree = nullptr;
        std::uint32_t length = 0;
        // The decoder makes the tree itself and hands it back through `tree`, and the encoder
        // works directly from that tree. The output buffer has exactly the size of the input, so a
        // longer encoding has no room.
        const bool done = zi_node_tree_decode(&tree, nullptr, 0, static_cast<std::uint32_t>(f.extensions.size()),
                                              f.extensions.data(), nullptr) == 0 &&
                          zi_ext_list_encode(tree, static_cast<std::uint32_t>(out.size()), out.data(), &length) == 0;
        benchmark::DoNotOptimize(out.data());
        // `tree` starts as null, so this frees only what the decoder handed back, also when
        // encoding failed afterwards.
        if (tree != nullptr) zi_node_tree_free(tree);
        if (!done) return state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.extensions.size()));
}
BENCHMARK(ext_list_decode_encode_ours)->Name("ext_list_decode_encode/ours");

void ext_list_decode_encode_openssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no extensions");
    Bytes out(f.extensions.size());
    for (auto _ : state) {
        const unsigned char* p = f.extensions.data();
        X509_EXTENSIONS* list = d2i_X509_EXTENSIONS(nullptr, &p, static_cast<long>(f.extensions.size()));
        // `q` is a copy because i2d moves it to the end of the output, while `out` must keep its
        // start.
        unsigned char* q = out.data();
        if (list == nullptr || i2d_X509_EXTENSIONS(list, &q) <= 0) return state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        // Frees the extensions as well as the stack that holds them; freeing the stack alone would
        // lose its elements in each iteration.
        sk_X509_EXTENSION_pop_free(list, X509_EXTENSION_free);
    }
    // Uses the length of the extension list, not of the certificate, so the rate relates to the
    // bytes decoded here.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.extensions.size()));
}
BENCHMARK(ext_list_decode_encode_openssl)->Name("ext_list_decode_encode/openssl");

}  // namespace
