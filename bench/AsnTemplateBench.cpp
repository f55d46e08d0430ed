// The template programs against OpenSSL's d2i_/i2d_ of the same structures: a 2048-bit RSA
// PrivateKeyInfo and its SubjectPublicKeyInfo, decoded, and encoded again from what was
// decoded. OpenSSL's public-key info decoder also reads the RSA key inside the BIT STRING;
// ours stops at the structure's items.

#include "asn1/node_tree.h"
#include "asn1/tmpl_programs.h"
#include "base/mem.h"

#include <cstdlib>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Both members hold DER made from the same key.
struct Samples {
    Bytes pkcs8;
    Bytes spki;
};

// Generates the key on the first call and keeps the bytes for the whole process, so each benchmark
// works on the same input. Callers fetch the samples before their timed loop, which keeps key
// generation out of the figures.
const Samples& samples() {
    static const Samples s = [] {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
        if (key == nullptr) throw std::runtime_error("RSA key generation failed");
        Samples out;
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
        // A null pointer makes the i2d function allocate the buffer itself, which is why
        // OPENSSL_free releases it.
        unsigned char* der = nullptr;
        int n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
        out.pkcs8.assign(der, der + n);
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO_free(info);
        // Must be null again: i2d_PUBKEY would otherwise write through the pointer that was just
        // freed.
        der = nullptr;
        n = i2d_PUBKEY(key, &der);
        out.spki.assign(der, der + n);
        OPENSSL_free(der);
        EVP_PKEY_free(key);
        return out;
    }();
    return s;
}

// One memory object, made on first use, serves the trees of all our benchmarks and is kept until
// the process ends.
Z_MEM* memory() {
    static Z_MEM* mem = [] {
        Z_MEM* m = nullptr;
        if (zi_mem_new_default(&m) != 0) std::abort();  // nothing to measure without memory
        return m;
    }();
    return mem;
}

using Decoder = int (*)(Z_NODE_TREE*, const std::uint8_t*, std::int32_t, std::int32_t*);
using Encoder = int (*)(Z_NODE_TREE*, std::uint8_t*, std::int32_t*, std::int32_t);

// Setting up and freeing the tree are part of the timed work, matching the OpenSSL side, which
// allocates and frees its structure in each iteration.
void decodeOurs(benchmark::State& state, const Bytes& der, Decoder decode) {
    for (auto _ : state) {
        Z_NODE_TREE tree;
        (void)zi_node_tree_init(&tree, memory());
        std::int32_t consumed = 0;
        if (decode(&tree, der.data(), static_cast<std::int32_t>(der.size()), &consumed) != 0) {
            state.SkipWithError("decode failed");
        }
        zi_node_tree_free(&tree);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Decodes once before the loop and then encodes the same tree repeatedly, so only encoding is
// timed. `decode` and `encode` must agree on the tree's layout, and `dropUnusedBits` bridges the
// one difference between the generic decoder and the encoder.
void encodeOurs(benchmark::State& state, const Bytes& der, Decoder decode, Encoder encode, bool dropUnusedBits) {
    Z_NODE_TREE tree;
    (void)zi_node_tree_init(&tree, memory());
    std::int32_t consumed = 0;
    if (decode(&tree, der.data(), static_cast<std::int32_t>(der.size()), &consumed) != 0) state.SkipWithError("decode failed");
    if (dropUnusedBits) {
        // The generic decoder keeps the unused-bit octet that the encoder adds.
        Z_ITEM* key = nullptr;
        if (zi_node_tree_find(&tree, ZI_NODES_SPKI, ZI_SPKI_KEY, nullptr, &key, 0) == 0) {
            // Moves the item itself past the first octet without copying. For an RSA-2048 key the
            // BIT STRING content is 271 bytes, a zero octet and 270 bytes of key; left in place,
            // the octet would be written twice and the result would be one byte too long.
            ++key->data;
            --key->length;
        }
    }
    // The 16 spare bytes let a slightly too long encoding finish, so that the length comparison
    // catches it.
    Bytes out(der.size() + 16);
    for (auto _ : state) {
        std::int32_t length = 0;
        // Only the length is compared with the original DER, not the content, which keeps the
        // check cheap inside the timed loop.
        if (encode(&tree, out.data(), &length, static_cast<std::int32_t>(out.size())) != 0 ||
            static_cast<std::size_t>(length) != der.size()) {
            state.SkipWithError("encode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Puts the pointer and length back as the decoder left them before the tree is freed.
    if (dropUnusedBits) {
        Z_ITEM* key = nullptr;
        if (zi_node_tree_find(&tree, ZI_NODES_SPKI, ZI_SPKI_KEY, nullptr, &key, 0) == 0) {
            --key->data;
            ++key->length;
        }
    }
    zi_node_tree_free(&tree);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void pkcs8DecodeOurs(benchmark::State& state) { decodeOurs(state, samples().pkcs8, zi_tmpl_decode_pkcs8); }
void pkcs8EncodeOurs(benchmark::State& state) {
    encodeOurs(state, samples().pkcs8, zi_tmpl_decode_pkcs8, zi_tmpl_encode_pkcs8, false);
}
// The public key goes through the generic DER decoder, not a template one, so its tree keeps the
// unused-bit octet and the encoding benchmark below passes true.
void spkiDecodeOurs(benchmark::State& state) { decodeOurs(state, samples().spki, zi_node_tree_from_der); }
void spkiEncodeOurs(benchmark::State& state) {
    encodeOurs(state, samples().spki, zi_node_tree_from_der, zi_ec_tmpl_encode, true);
}

void pkcs8DecodeOpenssl(benchmark::State& state) {
    const Bytes& der = samples().pkcs8;
    for (auto _ : state) {
        // d2i moves the pointer past what it read, so each iteration starts from a fresh copy.
        const unsigned char* p = der.data();
        PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
        if (info == nullptr) state.SkipWithError("decode failed");
        PKCS8_PRIV_KEY_INFO_free(info);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void pkcs8EncodeOpenssl(benchmark::State& state) {
    const Bytes& der = samples().pkcs8;
    const unsigned char* p = der.data();
    // Decoded once outside the loop; the iterations only read `info`.
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    Bytes out(der.size() + 16);
    for (auto _ : state) {
        // i2d writes at `q` and advances it, so `q` is set back to the start of the buffer each
        // time.
        unsigned char* q = out.data();
        if (i2d_PKCS8_PRIV_KEY_INFO(info, &q) != static_cast<int>(der.size())) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
    }
    PKCS8_PRIV_KEY_INFO_free(info);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void spkiDecodeOpenssl(benchmark::State& state) {
    const Bytes& der = samples().spki;
    for (auto _ : state) {
        const unsigned char* p = der.data();
        X509_PUBKEY* key = d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
        if (key == nullptr) state.SkipWithError("decode failed");
        // Freed in each iteration, so the time includes releasing the structure as well as
        // building it.
        X509_PUBKEY_free(key);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void spkiEncodeOpenssl(benchmark::State& state) {
    const Bytes& der = samples().spki;
    const unsigned char* p = der.data();
    X509_PUBKEY* key = d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    Bytes out(der.size() + 16);
    for (auto _ : state) {
        unsigned char* q = out.data();
        // i2d returns the number of bytes written, or a negative value on error, so one comparison
        // covers failure and a wrong length.
        if (i2d_X509_PUBKEY(key, &q) != static_cast<int>(der.size())) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
    }
    X509_PUBKEY_free(key);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The part before the slash names the task and the part after it the side, so the two results of a
// pair can be matched by name.
BENCHMARK(pkcs8DecodeOurs)->Name("asn1_pkcs8_rsa2048_decode/ours");
BENCHMARK(pkcs8DecodeOpenssl)->Name("asn1_pkcs8_rsa2048_decode/openssl");
BENCHMARK(pkcs8EncodeOurs)->Name("asn1_pkcs8_rsa2048_encode/ours");
BENCHMARK(pkcs8EncodeOpenssl)->Name("asn1_pkcs8_rsa2048_encode/openssl");
BENCHMARK(spkiDecodeOurs)->Name("asn1_spki_rsa2048_decode/ours");
BENCHMARK(spkiDecodeOpenssl)->Name("asn1_spki_rsa2048_decode/openssl");
BENCHMARK(spkiEncodeOurs)->Name("asn1_spki_rsa2048_encode/ours");
BENCHMARK(spkiEncodeOpenssl)->Name("asn1_spki_rsa2048_encode/openssl");

}  // namespace
