// Certificate stores against OpenSSL's X509_STORE: finding a certificate by subject among 200,
// in a hashed directory (ours named after the MD5 name hash, OpenSSL's after its own) and in
// memory. Both stores live across iterations, so both answer from what they already hold.
// The directory is measured as directories of trust anchors are used: written well before.
// Ours looks at each file's times on every search and compares the bytes of a file changed
// in the last few seconds, whose times alone cannot tell a later change in the same tick.

#include "SelfSignedCertificate.h"
#include "pkix/store/store.h"
#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// The benchmark names at the end carry the same 200 as text, so the two have to change together.
constexpr int kCertificates = 200;
// Longer than the time after a change during which the directory provider compares bytes.
constexpr auto kDirectorySettles = std::chrono::milliseconds(3500);

// Certificate i is found in four places: a PEM file in each directory and an entry in each memory
// store. The vectors x509s, ours and names are filled in step, so index i means the same subject
// for both libraries. Only the last line of the constructor sets ready, and every early return
// leaves it false.
struct Fixture {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    std::filesystem::path ourDir;
    std::filesystem::path theirDir;
    std::vector<X509*> x509s;
    std::vector<Z_CERT*> ours;
    std::vector<Z_CERT_NAME*> names;
    Z_CERT_STORE* dirStore = nullptr;
    Z_CERT_STORE* memStore = nullptr;
    X509_STORE* dirX509 = nullptr;
    X509_STORE* memX509 = nullptr;
    bool ready = false;

    static void writePem(const std::filesystem::path& path, X509* x509) {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            PEM_write_X509(f, x509);
            std::fclose(f);
        }
    }

    Fixture() {
        // The process id keeps the directories of two runs at the same time apart.
        const std::string base = "/tmp/zel_bench_store_" + std::to_string(::getpid());
        ourDir = base + "_ours";
        theirDir = base + "_openssl";
        std::filesystem::create_directories(ourDir);
        std::filesystem::create_directories(theirDir);
        EVP_PKEY* key = EVP_EC_gen("P-256");
        if (key == nullptr || Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 ||
            Z_CERT_CTX_new(lib, 0, 0, &ctx) != 0)
            return;
        dirX509 = X509_STORE_new();
        memX509 = X509_STORE_new();
        for (int i = 0; i < kCertificates; ++i) {
            // One key serves all the certificates; the number and the common name change from one
            // to the next. For i = 7 they are 5007 and "store bench 7".
            X509* x509 = zel::bench::selfSignedCertificate(key, 5000 + i,
                                                           {{"O", "Zel"}, {"CN", "store bench " + std::to_string(i)}});
            if (x509 == nullptr) return;
            x509s.push_back(x509);
            char leaf[32];
            // A hashed directory is searched by file name: the subject hash as eight hex digits,
            // then a dot and a counter for subjects that share a hash. The old hash is the MD5
            // one, which has to agree with Z_STORE_HASH_MD5 in the provider parameters below. The
            // counter is 0 for every file, so the names stay distinct only while the hashes do.
            std::snprintf(leaf, sizeof leaf, "%08lx.0", X509_NAME_hash_old(X509_get_subject_name(x509)));
            writePem(ourDir / leaf, x509);
            // OpenSSL's own lookup uses its newer name hash, so the same certificate gets a
            // different file name here.
            std::snprintf(leaf, sizeof leaf, "%08lx.0",
                          X509_NAME_hash_ex(X509_get_subject_name(x509), nullptr, nullptr, nullptr));
            writePem(theirDir / leaf, x509);
            // The store takes a reference of its own, so the pointer in x509s stays usable beside
            // it.
            X509_STORE_add_cert(memX509, x509);
            unsigned char* der = nullptr;
            // The toolkit reads the DER of the very same certificate, so both libraries search
            // among equal contents.
            const int length = i2d_X509(x509, &der);
            Z_CERT* cert = nullptr;
            std::uint32_t used = 0;
            const int rc =
                Z_CERT_from_binary(ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(length), der, &used, &cert);
            OPENSSL_free(der);
            if (rc != 0) return;
            ours.push_back(cert);
            Z_CERT_NAME* name = nullptr;
            // The names are taken out once here, so the timed loop only searches and does not
            // build its keys.
            if (Z_CERT_get_subject_name(cert, nullptr, 0, &name) != 0) return;
            names.push_back(name);
        }
        EVP_PKEY_free(key);
        X509_LOOKUP* lookup = X509_STORE_add_lookup(dirX509, X509_LOOKUP_hash_dir());
        // Adding the directory loads no certificate yet; the file name is worked out from the
        // subject when a search asks for it.
        X509_LOOKUP_add_dir(lookup, theirDir.c_str(), X509_FILETYPE_PEM);
        if (Z_CERT_STORE_new(lib, &dirStore) != 0 || Z_CERT_STORE_new(lib, &memStore) != 0) return;
        // The parameters hold only a pointer to the characters, so the string needs a name and
        // must live until the control call returns.
        const std::string dir = ourDir.string();
        Z_CERT_STORE_PROVIDER_PARAMS params{2, 0,     Z_STORE_PROVIDER_HASHED_DIR, 0, dir.c_str(), Z_STORE_HASH_MD5,
                                            0, 0xFFFF};
        if (Z_CERT_STORE_control(dirStore, Z_STORE_CONTROL_ADD_PROVIDER, &params) != 0) return;
        Z_CERT_STORE_SEARCH* search = nullptr;
        if (zi_cert_store_search_new(memStore, &search) != 0) return;
        for (Z_CERT* cert : ours) {
            // The search object carries the certificate into the store: it is set, then stored,
            // and the same object serves for the next one. A reference is taken first because ours
            // goes on holding the same pointer.
            if (Z_CERT_reference(cert) != 0 || zi_cert_store_search_set(search, Z_SEARCH_INFO_CERT, cert) != 0 ||
                zi_cert_store_search_store(search) != 0)
                return;
        }
        static_cast<void>(zi_cert_store_search_free(search));
        // The wait is spent once, in the constructor, so it never falls inside a timed loop.
        // Without it the first searches would still compare file bytes.
        std::this_thread::sleep_for(kDirectorySettles);
        ready = true;
    }
    // The instance is static, so this runs at normal process exit. The directories would otherwise
    // outlive the process.
    ~Fixture() {
        std::filesystem::remove_all(ourDir);
        std::filesystem::remove_all(theirDir);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void findOurs(benchmark::State& state, Z_CERT_STORE* store) {
    Fixture& f = fixture();
    Z_CERT_STORE_SEARCH* search = nullptr;
    // The ready test comes first, so a store pointer left null by a failed fixture is not used.
    if (!f.ready || zi_cert_store_search_new(store, &search) != 0) return state.SkipWithError("no fixture");
    std::size_t next = 0;
    for (auto _ : state) {
        const Z_CERT_STORE_KEY key{0xFFFF, f.names[next], nullptr, 0, 0};
        if (zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key) != 0) {
            // The search object lives across iterations, so leaving the loop early has to release
            // it here.
            static_cast<void>(zi_cert_store_search_free(search));
            return state.SkipWithError("not found");
        }
        // The index runs from 0 to 199 and back to 0, so after the first round every subject has
        // been looked for before. A ready fixture has 200 names, which keeps the divisor above
        // zero.
        next = (next + 1) % f.names.size();
    }
    static_cast<void>(zi_cert_store_search_free(search));
    state.SetItemsProcessed(state.iterations());
}

void findOpenssl(benchmark::State& state, X509_STORE* store) {
    Fixture& f = fixture();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // No certificate and no chain are given, because the context is used for lookups only and
    // nothing is verified.
    if (!f.ready || ctx == nullptr || X509_STORE_CTX_init(ctx, store, nullptr, nullptr) != 1)
        return state.SkipWithError("no fixture");
    std::size_t next = 0;
    for (auto _ : state) {
        X509_OBJECT* found = X509_STORE_CTX_get_obj_by_subject(ctx, X509_LU_X509, X509_get_subject_name(f.x509s[next]));
        if (found == nullptr) {
            X509_STORE_CTX_free(ctx);
            return state.SkipWithError("not found");
        }
        // The lookup returns an object the caller owns, so each iteration frees it as part of the
        // timed work.
        X509_OBJECT_free(found);
        next = (next + 1) % f.x509s.size();
    }
    X509_STORE_CTX_free(ctx);
    state.SetItemsProcessed(state.iterations());
}

// Calling fixture() in the argument builds the fixture, including its wait, before the timed loop
// starts.
void store_dir_200_ours(benchmark::State& state) { findOurs(state, fixture().dirStore); }
BENCHMARK(store_dir_200_ours)->Name("store_dir_200_find_subject/ours");
void store_dir_200_openssl(benchmark::State& state) { findOpenssl(state, fixture().dirX509); }
BENCHMARK(store_dir_200_openssl)->Name("store_dir_200_find_subject/openssl");
void store_memory_200_ours(benchmark::State& state) { findOurs(state, fixture().memStore); }
BENCHMARK(store_memory_200_ours)->Name("store_memory_200_find_subject/ours");
void store_memory_200_openssl(benchmark::State& state) { findOpenssl(state, fixture().memX509); }
BENCHMARK(store_memory_200_openssl)->Name("store_memory_200_find_subject/openssl");

}  // namespace
