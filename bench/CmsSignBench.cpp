// SignedData signing and verification against OpenSSL on the same RSA-2048 key and the same
// 1 KiB and 1 MiB contents, SHA-256 with signed attributes. Signing: ours makes the SignedData,
// adds the signer, digests and signs (operation 116) and writes the ContentInfo; OpenSSL runs
// CMS_sign and i2d_CMS_ContentInfo. Verification of one message made by CMS_sign, the signature
// alone: ours decodes it and runs operation 118; OpenSSL runs d2i_CMS_ContentInfo and CMS_verify
// without the certificate check.

#include "CmsBenchKeys.h"
#include "SelfSignedCertificate.h"
#include "pkix/cms/cms.h"
#include "pkix/cms/cms_ctx.h"
#include "pkix/cms/cms_data.h"
#include "pkix/cms/signed_data.h"
#include "pkix/cms/signer_info.h"
#include "z_cert.h"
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

constexpr std::size_t kSmall = 1 << 10;
constexpr std::size_t kLarge = 1 << 20;
// The toolkit's number for the digest, handed over by address in signOurs. It has to stay in
// agreement with the digest CMS_sign picks by itself, or the two sides would do different work.
constexpr std::int32_t kSha256 = 162;

// Everything is made once: key, certificate, both contents, and one signed message of each size.
// The signing benchmarks start from the contents, and the verifying ones from the ready messages,
// so no signing time enters a verification.
struct Fixture {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Bytes small, large;
    Bytes smallMessage, largeMessage;  // made by CMS_sign
    zel::bench::CmsBenchKeys ours;
    bool ready = false;

    static Bytes contentOf(std::size_t size) {
        Bytes content(size);
        // Each byte is i * 31 + 7 cut to eight bits: 7 for i = 0, 38 for i = 1, and 30 for i = 9
        // (286 less 256).
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31 + 7);
        return content;
    }

    // Serves twice, to prepare the messages for verification and as the timed body of the OpenSSL
    // signing benchmark. Any failure gives an empty vector, which the callers test for.
    Bytes opensslSign(const Bytes& content) const {
        BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
        // No digest is named, so OpenSSL takes the default for an RSA key, SHA-256. Without
        // further flags it adds signed attributes, the signer's certificate and the content
        // itself; verification below relies on the last two, as it supplies neither.
        CMS_ContentInfo* cms = CMS_sign(cert, key, nullptr, in, CMS_BINARY);
        BIO_free(in);
        if (cms == nullptr) return {};
        unsigned char* der = nullptr;
        const int length = i2d_CMS_ContentInfo(cms, &der);
        CMS_ContentInfo_free(cms);
        if (length <= 0) return {};
        Bytes out(der, der + length);
        OPENSSL_free(der);
        return out;
    }

    Fixture() {
        key = EVP_RSA_gen(2048);
        if (key == nullptr) return;
        cert = zel::bench::selfSignedCertificate(key, 9, {{"CN", "cms signing bench"}});
        small = contentOf(kSmall);
        large = contentOf(kLarge);
        smallMessage = opensslSign(small);
        largeMessage = opensslSign(large);
        ready = !smallMessage.empty() && !largeMessage.empty() && ours.load(key, cert);
    }
};

// The fixture, or null when it could not be made (the benchmark then reports the error).
Fixture* readyFixture(benchmark::State& state) {
    // Built on the first call, before any timed loop. A failed build is not tried again, so every
    // benchmark in the run then reports the error.
    static Fixture f;
    if (f.ready) return &f;
    state.SkipWithError("no fixture");
    return nullptr;
}

// One SignedData signed here, written as a ContentInfo; 0 or the first failure.
int signOurs(Fixture& f, const Bytes& content, Bytes& out) {
    void* sd = nullptr;
    int rc = zi_cms_ctx_new_content(f.ours.ctx, ZI_CMS_SIGNED_DATA, nullptr, &sd);
    // Nothing has been made yet, so there is nothing to release. After this point failures run
    // through to the end, where sd is freed.
    if (rc != 0) return rc;
    void* signer = nullptr;
    // Each step below runs only while rc is 0, so the first failure is the one returned. The
    // signer is completed with certificate, key and digest before it is added.
    rc = zi_cms_part_create(f.ours.ctx, nullptr, ZI_CMS_PART_SIGNER, &signer);
    std::int32_t digest = kSha256;
    if (rc == 0) rc = zi_cms_signer_part_set_info(signer, ZI_SIGNER_CERTIFICATE, 1, f.ours.cert);
    if (rc == 0) rc = zi_cms_signer_part_set_info(signer, ZI_SIGNER_PRIVATE_KEY, 1, f.ours.key);
    if (rc == 0) rc = zi_cms_signer_part_set_info(signer, ZI_SIGNER_DIGEST_ALG, 0, &digest);
    if (rc == 0) rc = zi_cms_signed_ctrl(sd, ZI_SIGNED_ADD_SIGNER, 0, signer);
    // The local handle is released whether or not the steps above succeeded; everything below
    // works through sd alone.
    static_cast<void>(zi_cms_signer_free(signer));
    // The cast only fits the type of the field. The same content is signed again in every
    // iteration, so it must not be written through this pointer.
    Z_CMS_BYTES bytes{1, static_cast<std::uint32_t>(content.size()), const_cast<std::uint8_t*>(content.data())};
    if (rc == 0) rc = zi_cms_signed_set_info(sd, ZI_SIGNED_INFO_CONTENT, 0, &bytes);
    // Signing comes after both the signer and the content are in place, since the signature covers
    // a digest of that content.
    if (rc == 0) rc = zi_cms_signed_ctrl(sd, ZI_SIGNED_SIGN, 0, nullptr);
    std::int32_t length = 0;
    // Encoding takes two calls: with a null buffer it reports the length, then it writes into a
    // buffer of that size. In the second call the length goes in by value as the room available
    // and by address for the result.
    if (rc == 0) rc = zi_cms_signed_encode(sd, 0, 0, nullptr, &length);
    if (rc == 0) {
        out.resize(static_cast<std::size_t>(length));
        rc = zi_cms_signed_encode(sd, 0, length, out.data(), &length);
    }
    static_cast<void>(Z_CMS_free(sd));
    return rc;
}

void signedSignOurs(benchmark::State& state, bool large) {
    Fixture* ready = readyFixture(state);
    if (ready == nullptr) return;
    Fixture& f = *ready;
    const Bytes& content = large ? f.large : f.small;
    // Declared outside the loop, so its memory is reused from one iteration to the next.
    Bytes message;
    for (auto _ : state) {
        if (signOurs(f, content, message) != 0) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(message.data());
    }
    // Throughput counts the content that was signed and not the longer encoded message.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void signedSignOpenssl(benchmark::State& state, bool large) {
    Fixture* ready = readyFixture(state);
    if (ready == nullptr) return;
    Fixture& f = *ready;
    const Bytes& content = large ? f.large : f.small;
    for (auto _ : state) {
        const Bytes message = f.opensslSign(content);
        if (message.empty()) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(message.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void signedVerifyOurs(benchmark::State& state, bool large) {
    Fixture* ready = readyFixture(state);
    if (ready == nullptr) return;
    Fixture& f = *ready;
    const Bytes& message = large ? f.largeMessage : f.smallMessage;
    for (auto _ : state) {
        void* sd = nullptr;
        int rc = zi_cms_ctx_decode(f.ours.ctx, nullptr, 0, 0, ZI_CMS_INPUT_CONTENT_INFO,
                                   static_cast<std::int32_t>(message.size()), message.data(), nullptr, &sd);
        // The outcome comes back through this variable, apart from the status. It starts at 0, so
        // only a call that reports 1 passes as verified.
        std::int32_t result = 0;
        ZI_CMS_VERIFY_SIGNATURE record{nullptr, nullptr, &result};
        if (rc == 0) rc = zi_cms_signed_ctrl(sd, ZI_SIGNED_VERIFY, 0, &record);
        // Both answers are needed: rc tells whether the operation ran, result whether the
        // signature was right.
        if (rc != 0 || result != 1) state.SkipWithError("verification failed");
        static_cast<void>(Z_CMS_free(sd));
    }
    // The content size is used, as in signing, because message.size() also includes the
    // certificate, attributes and signature.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (large ? kLarge : kSmall)));
}

void signedVerifyOpenssl(benchmark::State& state, bool large) {
    Fixture* ready = readyFixture(state);
    if (ready == nullptr) return;
    Fixture& f = *ready;
    const Bytes& message = large ? f.largeMessage : f.smallMessage;
    for (auto _ : state) {
        // The decoder moves this pointer, so every iteration takes the start address again.
        const unsigned char* p = message.data();
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(message.size()));
        // Receives the content that CMS_verify reads while digesting it.
        BIO* out = BIO_new(BIO_s_mem());
        // The certificate check is switched off, which is why no trust store is passed; the
        // signer's certificate is taken from the message.
        if (cms == nullptr || CMS_verify(cms, nullptr, nullptr, nullptr, out, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
            state.SkipWithError("verification failed");
        }
        BIO_free(out);
        CMS_ContentInfo_free(cms);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (large ? kLarge : kSmall)));
}

// The flag picks the content and must agree with the name: false is 1 KiB, shown in microseconds,
// and true is 1 MiB, shown in milliseconds.
BENCHMARK_CAPTURE(signedSignOurs, 1k, false)->Name("cms_sign_1k/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(signedSignOpenssl, 1k, false)->Name("cms_sign_1k/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(signedSignOurs, 1m, true)->Name("cms_sign_1m/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(signedSignOpenssl, 1m, true)->Name("cms_sign_1m/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(signedVerifyOurs, 1k, false)->Name("cms_verify_1k/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(signedVerifyOpenssl, 1k, false)->Name("cms_verify_1k/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(signedVerifyOurs, 1m, true)->Name("cms_verify_1m/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(signedVerifyOpenssl, 1m, true)->Name("cms_verify_1m/openssl")->Unit(benchmark::kMillisecond);

}  // namespace
