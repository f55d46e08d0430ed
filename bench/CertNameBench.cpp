// Distinguished names against OpenSSL on the same bytes: a certificate's subject name decoded
// and written back (d2i_X509_NAME and i2d_X509_NAME), and the same name decoded, its first
// entry taken out and put back (so that neither side can write the bytes it read) and
// encoded from its entries. Each iteration makes and frees one name on both sides.

#include "cert/names/cert_name.h"
#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <benchmark/benchmark.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A subject of the usual shape: seven RDNs, printable and UTF-8 strings and an e-mail address.
struct Attribute {
    const char* type;
    const char* value;
};
constexpr Attribute kSubject[] = {
    {"C", "US"},          {"ST", "California"},         {"L", "San Francisco"},
    {"O", "Zel Example"}, {"OU", "Certificate Bench"}, {"CN", "bench.example.com"},
    {"emailAddress", "bench@example.com"},
};

struct Fixture {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    Bytes der;
    bool ready = false;

    Fixture() {
        X509* cert = X509_new();
        if (cert == nullptr) return;
        X509_NAME* name = X509_get_subject_name(cert);
        bool added = true;
        for (const Attribute& a : kSubject) {
            added = added && X509_NAME_add_entry_by_txt(name, a.type, MBSTRING_UTF8,
                                                        reinterpret_cast<const unsigned char*>(a.value), -1, -1,
                                                        0) == 1;
        }
        unsigned char* out = nullptr;
        const int length = added ? i2d_X509_NAME(name, &out) : 0;
        if (length > 0) der.assign(out, out + length);
        OPENSSL_free(out);
        X509_free(cert);
        ready = !der.empty() && Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 &&
                Z_CERT_CTX_new(lib, 0, 0, &ctx) == 0;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

Z_CERT_NAME* decodeOurs(const Fixture& f) {
    Z_CERT_NAME* name = nullptr;
    if (Z_CERT_NAME_from_binary(f.ctx, nullptr, 0, static_cast<std::uint32_t>(f.der.size()), f.der.data(), nullptr,
                                &name) != 0) {
        return nullptr;
    }
    return name;
}

bool encodeOurs(Z_CERT_NAME* name, Bytes& out) {
    std::uint32_t length = 0;
    return Z_CERT_NAME_to_binary(name, static_cast<std::uint32_t>(out.size()), out.data(), &length) == 0 &&
           length == out.size();
}

// Takes entry 0 out and inserts it again: the name's kept DER is gone, its entries are the same.
bool reinsertFirstOurs(Z_CERT_NAME* name) {
    ZI_NAME_ENTRY_AT at{0, nullptr};
    if (Z_CERT_get_info(name, ZI_NAME_INFO_ENTRY, &at) != 0) return false;
    ZI_NAME_ENTRY_AT remove{0, nullptr};
    ZI_NAME_ENTRY_AT insert{0, at.entry};
    const bool done = Z_CERT_set_info(name, ZI_NAME_INFO_ENTRY, &remove) == 0 &&
                      Z_CERT_set_info(name, ZI_NAME_INFO_ENTRY, &insert) == 0;
    static_cast<void>(at.entry->method->free(at.entry));
    return done;
}

bool reinsertFirstOpenssl(X509_NAME* name) {
    X509_NAME_ENTRY* entry = X509_NAME_delete_entry(name, 0);
    if (entry == nullptr) return false;
    const bool done = X509_NAME_add_entry(name, entry, 0, 0) == 1;
    X509_NAME_ENTRY_free(entry);
    return done;
}

// Decodes the name and encodes it again; with `reinsert`, its first entry is taken out and
// put back in between, so the encoding is made from the entries.
template <bool reinsert>
void nameOurs(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no name");
    Bytes out(f.der.size());
    for (auto _ : state) {
        Z_CERT_NAME* name = decodeOurs(f);
        const bool done = name != nullptr && (!reinsert || reinsertFirstOurs(name)) && encodeOurs(name, out);
        benchmark::DoNotOptimize(out.data());
        if (name != nullptr) static_cast<void>(Z_CERT_free(name));
        if (!done) return state.SkipWithError("decoding or encoding failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.der.size()));
}

template <bool reinsert>
void nameOpenssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no name");
    Bytes out(f.der.size());
    for (auto _ : state) {
        const unsigned char* p = f.der.data();
        X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(f.der.size()));
        unsigned char* q = out.data();
        const bool done = name != nullptr && (!reinsert || reinsertFirstOpenssl(name)) &&
                          i2d_X509_NAME(name, &q) == static_cast<int>(f.der.size());
        benchmark::DoNotOptimize(out.data());
        X509_NAME_free(name);
        if (!done) return state.SkipWithError("decoding or encoding failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.der.size()));
}

BENCHMARK_TEMPLATE(nameOurs, false)->Name("name_decode_encode/ours");
BENCHMARK_TEMPLATE(nameOpenssl, false)->Name("name_decode_encode/openssl");
BENCHMARK_TEMPLATE(nameOurs, true)->Name("name_reencode/ours");
BENCHMARK_TEMPLATE(nameOpenssl, true)->Name("name_reencode/openssl");

}  // namespace
