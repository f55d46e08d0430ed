// Path validation against X509_verify_cert: a three-certificate RSA chain (root, CA, leaf) made
// by OpenSSL, validated from the leaf and the CA with the root trusted in a store, without and
// with revocation lists for both issuers. Each iteration builds and validates the chain anew.

#include "SelfSignedCertificate.h"
#include "pkix/store/store.h"
#include "pkix/verify/verify.h"
#include "z_cert.h"
#include "z_crl.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <benchmark/benchmark.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

namespace {

// Seconds, used as an offset both ways: certificates and lists run from one day before their
// creation to one day after.
constexpr long kDay = 86400;

// Makes a certificate for key, signed with issuerKey and naming issuer's subject as its issuer.
// The caller owns the result; any failed step gives null. ca picks between the authority and
// end-entity extension values.
X509* issued(EVP_PKEY* key, EVP_PKEY* issuerKey, X509* issuer, long serial, const char* subject, bool ca) {
    X509* x509 = X509_new();
    X509_NAME* name = X509_NAME_new();
    // Version numbers are stored one below their name, so 2 means v3, the version that allows
    // extensions. The chain stops at the first failure, and ok carries that to the end.
    bool ok = x509 != nullptr && name != nullptr && X509_set_version(x509, 2) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(x509), serial) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject),
                                         -1, -1, 0) == 1 &&
              X509_set_subject_name(x509, name) == 1 &&
              X509_set_issuer_name(x509, X509_get_subject_name(issuer)) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(x509), -kDay) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(x509), kDay) != nullptr && X509_set_pubkey(x509, key) == 1;
    X509V3_CTX v3;
    // "hash" is computed from x509's public key and "keyid" is taken from issuer's subject key
    // identifier. The public key must therefore be set before this point, and issuer must already
    // carry its own identifier.
    X509V3_set_ctx(&v3, issuer, x509, nullptr, nullptr, 0);
    const std::vector<std::pair<int, const char*>> extensions = {
        {NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE"},
        {NID_key_usage, ca ? "keyCertSign,cRLSign" : "digitalSignature"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid"}};
    for (const auto& [nid, value] : extensions) {
        // After one failure extension stays null, which keeps ok false and leaves x509 untouched
        // for the remaining rounds. X509_add_ext stores a copy, so the extension is freed in every
        // round.
        X509_EXTENSION* extension = ok ? X509V3_EXT_conf_nid(nullptr, &v3, nid, value) : nullptr;
        ok = extension != nullptr && X509_add_ext(x509, extension, -1) == 1;
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers the names, dates, key and extensions.
    // X509_sign returns the signature length, hence the test for more than 0.
    ok = ok && X509_sign(x509, issuerKey, EVP_sha256()) > 0;
    X509_NAME_free(name);
    if (!ok) {
        X509_free(x509);
        return nullptr;
    }
    return x509;
}

// Builds a signed revocation list with no entries, so nothing issuer has signed counts as revoked.
// Version 1 here means a v2 list. The caller owns the result, which is null on failure.
X509_CRL* emptyList(X509* issuer, EVP_PKEY* key) {
    X509_CRL* crl = X509_CRL_new();
    // A null first argument makes X509_gmtime_adj allocate the time. The set1 calls copy it, so
    // both times are freed below whatever the outcome.
    ASN1_TIME* last = X509_gmtime_adj(nullptr, -kDay);
    ASN1_TIME* next = X509_gmtime_adj(nullptr, kDay);
    const bool ok = crl != nullptr && X509_CRL_set_version(crl, 1) == 1 &&
                    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer)) == 1 &&
                    X509_CRL_set1_lastUpdate(crl, last) == 1 && X509_CRL_set1_nextUpdate(crl, next) == 1 &&
                    X509_CRL_sign(crl, key, EVP_sha256()) > 0;
    ASN1_TIME_free(last);
    ASN1_TIME_free(next);
    if (!ok) {
        X509_CRL_free(crl);
        return nullptr;
    }
    return crl;
}

// Both sides' inputs, built once and shared by the benchmarks. ready turns true only after the
// last setup step, so a partial build makes them skip rather than measure something else.
struct Fixture {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    Z_VERIFY_PARAMS* params = nullptr;
    Z_VERIFY_PARAMS* crlParams = nullptr;
    Z_CERT_STORE* store = nullptr;
    Z_CERT* leaf = nullptr;
    Z_CERT* ca = nullptr;
    // Kept as DER, not as parsed objects, because verifyOurs parses both lists again in each
    // iteration.
    std::vector<std::uint8_t> rootList;
    std::vector<std::uint8_t> caList;
    X509* x509Root = nullptr;
    X509* x509Ca = nullptr;
    X509* x509Leaf = nullptr;
    X509_STORE* x509Store = nullptr;
    STACK_OF(X509)* untrusted = nullptr;
    STACK_OF(X509_CRL)* lists = nullptr;
    bool ready = false;

    // Hands a certificate over as DER, so both libraries validate the same bytes. Gives null when
    // the parse fails.
    static Z_CERT* ours(Z_CERT_CTX* ctx, X509* x509) {
        const zel::bench::Bytes der = zel::bench::certificateDer(x509);
        Z_CERT* cert = nullptr;
        std::uint32_t used = 0;
        if (Z_CERT_from_binary(ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(der.size()), der.data(), &used,
                               &cert) != 0)
            return nullptr;
        return cert;
    }
    static std::vector<std::uint8_t> listDer(X509_CRL* crl) {
        // With der null, i2d_X509_CRL allocates the buffer itself, which is why OPENSSL_free
        // releases it. An error returns a negative length, which the clamp turns into an empty
        // vector.
        unsigned char* der = nullptr;
        const int length = i2d_X509_CRL(crl, &der);
        std::vector<std::uint8_t> out(der, der + (length > 0 ? length : 0));
        OPENSSL_free(der);
        return out;
    }

    Fixture() {
        EVP_PKEY* rootKey = EVP_RSA_gen(2048);
        EVP_PKEY* caKey = EVP_RSA_gen(2048);
        EVP_PKEY* leafKey = EVP_RSA_gen(2048);
        if (rootKey == nullptr || caKey == nullptr || leafKey == nullptr) return;
        // The order is root, CA, leaf: each certificate needs its issuer's finished certificate
        // for the issuer name and key identifier. The cRLSign usage lets the root and the CA sign
        // the lists made below.
        x509Root = zel::bench::selfSignedCertificate(
            rootKey, 1, {{"CN", "bench root"}},
            {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "keyCertSign,cRLSign"},
             {NID_subject_key_identifier, "hash"}, {NID_authority_key_identifier, "keyid:always"}});
        if (x509Root == nullptr) return;
        x509Ca = issued(caKey, rootKey, x509Root, 2, "bench ca", true);
        if (x509Ca == nullptr) return;
        x509Leaf = issued(leafKey, caKey, x509Ca, 3, "bench leaf", false);
        X509_CRL* rootCrl = emptyList(x509Root, rootKey);
        X509_CRL* caCrl = emptyList(x509Ca, caKey);
        // The keys can go now: all signatures are made, and the certificates hold their own public
        // keys.
        EVP_PKEY_free(rootKey);
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(leafKey);
        if (x509Leaf == nullptr || rootCrl == nullptr || caCrl == nullptr) return;
        rootList = listDer(rootCrl);
        caList = listDer(caCrl);
        x509Store = X509_STORE_new();
        // The store takes its own reference to the root, while sk_X509_push below only keeps the
        // pointer, so x509Ca must live as long as untrusted.
        X509_STORE_add_cert(x509Store, x509Root);
        untrusted = sk_X509_new_null();
        sk_X509_push(untrusted, x509Ca);
        lists = sk_X509_CRL_new_null();
        // The root's list sits at index 0 and the CA's at index 1. The stack holds the only
        // lasting pointers to them.
        sk_X509_CRL_push(lists, rootCrl);
        sk_X509_CRL_push(lists, caCrl);

        // Order matters: global initialisation, then the library context, then the certificate
        // context made from it.
        if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || Z_CERT_CTX_new(lib, 0, 0, &ctx) != 0)
            return;
        if (zi_verify_params_new(lib, nullptr, &params) != 0 || zi_verify_params_new(lib, nullptr, &crlParams) != 0 ||
            zi_verify_params_set_flags(crlParams, Z_VERIFY_DEFAULT_FLAGS | Z_VERIFY_F_CRL) != 0)
            return;
        leaf = ours(ctx, x509Leaf);
        ca = ours(ctx, x509Ca);
        Z_CERT* root = ours(ctx, x509Root);
        if (leaf == nullptr || ca == nullptr || root == nullptr || Z_CERT_STORE_new(lib, &store) != 0) return;
        // The root enters the store through a search object: certificate and trust value are set
        // first, then stored together.
        Z_CERT_STORE_SEARCH* search = nullptr;
        std::int32_t trusted = 1;
        if (zi_cert_store_search_new(store, &search) != 0 || zi_cert_store_search_set(search, Z_SEARCH_INFO_CERT, root) != 0 ||
            zi_cert_store_search_set(search, Z_SEARCH_INFO_TRUST, &trusted) != 0 || zi_cert_store_search_store(search) != 0)
            return;
        static_cast<void>(zi_cert_store_search_free(search));
        ready = true;
    }
};

// Built on the first call, which the benchmarks make before their timed loop, so RSA key
// generation stays out of the results.
Fixture& fixture() {
    static Fixture f;
    return f;
}

Z_CRL* list(Z_LIB_CTX* lib, const std::vector<std::uint8_t>& der) {
    Z_CRL* crl = nullptr;
    std::uint32_t used = 0;
    if (zi_crl_from_der(lib, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), &used, &crl) != 0)
        return nullptr;
    return crl;
}

// Times context creation, chain building, optional list parsing and the final run. Each step needs
// rc 0 from the one before, and the context is freed on both outcomes.
void verifyOurs(benchmark::State& state, bool withLists) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no fixture");
    Z_STACK* given = zi_stack_new(nullptr, nullptr);
    for (auto _ : state) {
        Z_VERIFY_CTX* ctx = nullptr;
        // The stack is reused, so it is reset and refilled with leaf, then CA, for each build.
        zi_stack_reset(given);
        zi_stack_push(given, f.leaf);
        zi_stack_push(given, f.ca);
        std::int32_t valid = 0;
        int rc = zi_verify_ctx_new(withLists ? f.crlParams : f.params, nullptr, &ctx);
        if (rc == 0) rc = zi_verify_ctx_build_chain(ctx, f.store, given, 0);
        if (rc == 0 && withLists) {
            Z_CHAIN_ENTRY* entry = nullptr;
            // Entries come from the built chain, so this must follow zi_verify_ctx_build_chain.
            // Index 1 gets the CA's list, which answers for the leaf; index 2 gets the root's,
            // which answers for the CA.
            rc = zi_verify_ctx_get_chain_cert(ctx, 1, &entry);
            if (rc == 0) rc = zi_chain_entry_set_info(entry, Z_CHAIN_INFO_CRL, list(f.lib, f.caList));
            if (rc == 0) rc = zi_verify_ctx_get_chain_cert(ctx, 2, &entry);
            if (rc == 0) rc = zi_chain_entry_set_info(entry, Z_CHAIN_INFO_CRL, list(f.lib, f.rootList));
        }
        if (rc == 0) rc = zi_verify_ctx_run(ctx, &valid);
        static_cast<void>(zi_verify_ctx_free(ctx));
        // rc tells whether the call worked and valid holds the verdict, so both are needed to keep
        // a rejected chain from being timed as a success.
        if (rc != 0 || valid != 1) {
            zi_stack_free(given);
            return state.SkipWithError("chain not valid");
        }
    }
    zi_stack_free(given);
    state.SetItemsProcessed(state.iterations());
}

void verifyOpenssl(benchmark::State& state, bool withLists) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        // The lists are read from their DER each time, as ours are.
        STACK_OF(X509_CRL)* lists = nullptr;
        if (withLists) {
            lists = sk_X509_CRL_new_null();
            for (X509_CRL* crl : {sk_X509_CRL_value(f.lists, 0), sk_X509_CRL_value(f.lists, 1)}) {
                unsigned char* der = nullptr;
                const int length = i2d_X509_CRL(crl, &der);
                // d2i_X509_CRL advances the pointer it is given, so it gets a copy and der keeps
                // the start for OPENSSL_free.
                const unsigned char* in = der;
                sk_X509_CRL_push(lists, d2i_X509_CRL(nullptr, &in, length));
                OPENSSL_free(der);
            }
        }
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        int ok = X509_STORE_CTX_init(ctx, f.x509Store, f.x509Leaf, f.untrusted);
        if (withLists) {
            X509_STORE_CTX_set0_crls(ctx, lists);
            // CRL_CHECK alone looks only at the leaf. CRL_CHECK_ALL extends it to the whole chain,
            // which is why both lists are needed.
            X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        }
        if (ok == 1) ok = X509_verify_cert(ctx);
        X509_STORE_CTX_free(ctx);
        // set0 leaves ownership with the caller. The lists go after the context that refers to
        // them, and pop_free releases the parsed lists along with the stack.
        if (lists != nullptr) sk_X509_CRL_pop_free(lists, X509_CRL_free);
        if (ok != 1) return state.SkipWithError("chain not valid");
    }
    state.SetItemsProcessed(state.iterations());
}

void verify_chain_ours(benchmark::State& state) { verifyOurs(state, false); }
// The part before the slash names the workload, so the two libraries' results pair up; 3 counts
// root, CA and leaf.
BENCHMARK(verify_chain_ours)->Name("verify_rsa_chain_3/ours");
void verify_chain_openssl(benchmark::State& state) { verifyOpenssl(state, false); }
BENCHMARK(verify_chain_openssl)->Name("verify_rsa_chain_3/openssl");
void verify_chain_crl_ours(benchmark::State& state) { verifyOurs(state, true); }
BENCHMARK(verify_chain_crl_ours)->Name("verify_rsa_chain_3_crl/ours");
void verify_chain_crl_openssl(benchmark::State& state) { verifyOpenssl(state, true); }
BENCHMARK(verify_chain_crl_openssl)->Name("verify_rsa_chain_3_crl/openssl");

}  // namespace
