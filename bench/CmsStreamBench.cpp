// Streamed SignedData against OpenSSL on the same content and key: 1 MiB signed with SHA-256 and
// RSA-2048, written in 64 KiB pieces as an indefinite-length message to a sink that drops it.
// Ours goes through the top-level CMS stream; OpenSSL runs CMS_sign with CMS_STREAM and
// i2d_CMS_bio_stream.

#include "SelfSignedCertificate.h"
#include "pkix/cms/cms.h"
#include "pkix/cms/cms_ctx.h"
#include "pkix/cms/stream/cms_stream.h"
#include "pkix/cms/signed_data.h"
#include "pkix/cms/signer_info.h"
#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 1 << 20 is 1,048,576 bytes, exactly 16 pieces of 65,536. The write loop passes a full kPiece at
// every offset without clamping the last one, so the content size must stay a multiple of kPiece.
constexpr std::size_t kContentSize = 1 << 20;
constexpr std::size_t kPiece = 64 << 10;

// Reports the full length as written, so the stream above sees no short write and never has a
// remainder to send again.
int dropWrite(Z_BIO*, const std::uint8_t*, std::int32_t length) { return length; }
std::int64_t dropCtrl(Z_BIO*, std::int32_t, std::int64_t, void*) { return 0; }
int dropCreate(Z_BIO* stream) {
    stream->init = 1;
    return 1;
}
int dropDestroy(Z_BIO*) { return 1; }
// The initialisers are positional: the three null slots between dropWrite and dropCtrl are
// operations this sink does not offer.
constexpr Z_BIO_METHOD kDrop = {2, "drop", dropWrite, nullptr, nullptr, nullptr, dropCtrl, dropCreate, dropDestroy};

// Holds one key and certificate in both libraries' forms, so the two benchmarks sign the same
// content with the same key. There is no destructor: the handles live until the process ends.
struct StreamFixture {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Bytes content;
    Z_LIB_CTX* lib = nullptr;
    Z_CMS_CTX* ctx = nullptr;
    Z_CERT_CTX* certs = nullptr;
    Z_PKEY_CTX* keys = nullptr;
    Z_CERT* ourCert = nullptr;
    Z_PKEY* ourKey = nullptr;
    bool ready = false;

    StreamFixture() {
        key = EVP_RSA_gen(2048);
        if (key == nullptr) return;
        cert = zel::bench::selfSignedCertificate(key, 9, {{"CN", "cms stream bench"}});
        content.resize(kContentSize);
        // The cast keeps the low byte: i = 15 gives 255, i = 16 gives 272 - 256 = 16. As 17 is
        // odd, the pattern repeats every 256 bytes.
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 17);
        // Starting from null makes i2d_X509 allocate the buffer itself, which is why OPENSSL_free
        // must release it; the key below works alike.
        unsigned char* certDer = nullptr;
        const int certLength = i2d_X509(cert, &certDer);
        unsigned char* keyDer = nullptr;
        const int keyLength = i2d_PrivateKey(key, &keyDer);
        // The chain runs left to right and each call uses handles made by earlier ones, so the
        // order matters. The first failure stops it and leaves ready false.
        ready = certLength > 0 && keyLength > 0 && Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 &&
                zi_cms_ctx_create(lib, nullptr, &ctx) == 0 && Z_CERT_CTX_new(lib, 0, 0, &certs) == 0 &&
                Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keys) == 0 &&
                Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(certLength),
                                       certDer, nullptr, &ourCert) == 0 &&
                Z_PKEY_from_private_binary(keys, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(keyLength), keyDer,
                                           nullptr, &ourKey) == 0;
        OPENSSL_free(certDer);
        OPENSSL_free(keyDer);
    }
};

// The fixture is built on the first call, which both benchmarks make before their timed loop, so
// key generation is not measured.
StreamFixture& fixture() {
    static StreamFixture f;
    return f;
}

void signed_stream_1m_ours(benchmark::State& state) {
    StreamFixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no fixture");
        return;
    }
    for (auto _ : state) {
        void* object = nullptr;
        void* part = nullptr;
        // rc keeps the first failure: later steps are skipped, while the frees at the end of the
        // pass still run on whatever was made.
        int rc = zi_cms_ctx_new_content(f.ctx, ZI_CMS_SIGNED_DATA, nullptr, &object);
        if (rc == 0) rc = zi_cms_part_create(f.ctx, nullptr, ZI_CMS_PART_SIGNER, &part);
        if (rc == 0) rc = zi_cms_signer_part_set_info(part, ZI_SIGNER_CERTIFICATE, 0, f.ourCert);
        if (rc == 0) rc = zi_cms_signer_part_set_info(part, ZI_SIGNER_PRIVATE_KEY, 0, f.ourKey);
        if (rc == 0) rc = zi_cms_signed_ctrl(object, ZI_SIGNED_ADD_SIGNER, 0, part);
        static_cast<void>(zi_cms_signer_free(part));
        Z_BIO* sink = Z_BIO_new(&kDrop, nullptr);
        Z_BIO* top = nullptr;
        if (rc == 0) rc = zi_cms_stream_new(f.lib, nullptr, 0, object, &top);
        if (rc == 0) {
            // Places the sink below the CMS stream, so what top encodes flows into it. The two are
            // still freed separately, top first.
            zi_cms_stream_push(top, sink);
            for (std::size_t at = 0; at < kContentSize && rc == 0; at += kPiece) {
                if (Z_BIO_write(top, f.content.data() + at, static_cast<std::int32_t>(kPiece)) != static_cast<int>(kPiece)) rc = 1;
            }
            // Must follow the last write, since the signature covers the digest of the whole
            // content. Success is 0 here, whereas Z_BIO_write returns a byte count.
            if (rc == 0 && Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr) != 0) rc = 1;
        }
        if (rc != 0) state.SkipWithError("signing failed");
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(sink));
        static_cast<void>(Z_CMS_free(object));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentSize));
}
BENCHMARK(signed_stream_1m_ours)->Name("signed_stream_1m/ours")->Unit(benchmark::kMillisecond);

void signed_stream_1m_openssl(benchmark::State& state) {
    StreamFixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no fixture");
        return;
    }
    for (auto _ : state) {
        // A memory BIO is used up by reading, so each pass needs a new one; it reads the fixture's
        // bytes in place without copying them.
        BIO* in = BIO_new_mem_buf(f.content.data(), static_cast<int>(f.content.size()));
        BIO* out = BIO_new(BIO_s_null());
        // With CMS_STREAM nothing is signed yet: i2d_CMS_bio_stream reads the content, digests it
        // and completes the signature. CMS_BINARY keeps the bytes from being translated as text
        // and is passed to both calls.
        CMS_ContentInfo* cms = CMS_sign(f.cert, f.key, nullptr, nullptr, CMS_BINARY | CMS_STREAM);
        if (cms == nullptr || i2d_CMS_bio_stream(out, cms, in, CMS_BINARY | CMS_STREAM) != 1) {
            state.SkipWithError("signing failed");
        }
        // Also reached after a failure, because SkipWithError does not leave the loop body;
        // CMS_ContentInfo_free accepts null.
        CMS_ContentInfo_free(cms);
        BIO_free(out);
        BIO_free(in);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentSize));
}
BENCHMARK(signed_stream_1m_openssl)->Name("signed_stream_1m/openssl")->Unit(benchmark::kMillisecond);

}  // namespace
