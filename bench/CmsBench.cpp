// EnvelopedData decryption against OpenSSL on the same message: 1 MiB of content under
// AES-128-CBC for one RSA-2048 key-transport recipient, made once with CMS_encrypt. Ours decodes
// the ContentInfo, finds the recipient, takes the content key and decrypts (zi_cms_ctx_decode and
// the EnvelopedData operations); OpenSSL runs d2i_CMS_ContentInfo and CMS_decrypt.

#include "CmsBenchKeys.h"
#include "SelfSignedCertificate.h"
#include "pkix/cms/cms.h"
#include "pkix/cms/cms_ctx.h"
#include "pkix/cms/cms_data.h"
#include "pkix/cms/cms_enveloped.h"
#include "pkix/cms/cms_ktri.h"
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

// The size of the plaintext, 1048576 bytes. It also serves as the expected length after decryption
// and as the byte count for the throughput.
constexpr std::size_t kContentSize = 1 << 20;

// The constructor makes the key, a certificate for it, and one message encrypted to that
// certificate, then loads the same key and certificate into the toolkit. Both benchmarks therefore
// decrypt identical bytes with the same key.
struct Fixture {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Bytes message;
    zel::bench::CmsBenchKeys ours;
    bool ready = false;

    Fixture() {
        key = EVP_RSA_gen(2048);
        if (key == nullptr) return;
        cert = zel::bench::selfSignedCertificate(key, 7, {{"CN", "cms bench"}});
        Bytes content(kContentSize);
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31);
        STACK_OF(X509)* recipients = sk_X509_new_null();
        sk_X509_push(recipients, cert);
        BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
        // CMS_BINARY keeps the content as it is, without text conversion of line ends. The whole
        // input is read during this call, so the BIO can be freed right after it.
        CMS_ContentInfo* cms = CMS_encrypt(recipients, in, EVP_aes_128_cbc(), CMS_BINARY);
        BIO_free(in);
        // This frees the list alone and not its members; cert is needed later by the toolkit and
        // by CMS_decrypt.
        sk_X509_free(recipients);
        if (cms == nullptr) return;
        unsigned char* der = nullptr;
        const int length = i2d_CMS_ContentInfo(cms, &der);
        CMS_ContentInfo_free(cms);
        if (length <= 0) return;
        message.assign(der, der + length);
        OPENSSL_free(der);

        ready = ours.load(key, cert);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void enveloped_decrypt_1m_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no fixture");
        return;
    }
    for (auto _ : state) {
        void* env = nullptr;
        // From here rc keeps the first failure, and each later call runs only while it is 0. The
        // order is needed: decode, find the recipient, give it the private key, decrypt, read the
        // content.
        int rc = zi_cms_ctx_decode(f.ours.ctx, nullptr, 0, 0, ZI_CMS_INPUT_CONTENT_INFO,
                                   static_cast<std::int32_t>(f.message.size()), f.message.data(), nullptr, &env);
        // The certificate goes in and the matching recipient comes back in result, which the next
        // two calls use.
        ZI_CMS_FIND_PART find{1, f.ours.cert, nullptr};
        if (rc == 0) rc = zi_cms_enveloped_ctrl(env, ZI_CMS_CTRL_FIND_PART, 0, &find);
        if (rc == 0) rc = zi_cms_part_set_info(find.result, ZI_KTRI_PRIVATE_KEY, 1, f.ours.key);
        if (rc == 0) rc = zi_cms_enveloped_ctrl(env, ZI_ENV_DECRYPT, 0, find.result);
        Z_CMS_BYTES content{1, 0, nullptr};
        if (rc == 0) rc = Z_CMS_get_info(env, ZI_ENV_INFO_CONTENT, &content);
        // The length starts at 0 and must equal the original size, so a short result counts as a
        // failure even when every status is 0.
        if (rc != 0 || content.length != kContentSize) state.SkipWithError("decryption failed");
        benchmark::DoNotOptimize(content.bytes);
        // The content is passed to the benchmark barrier before its message is freed.
        static_cast<void>(Z_CMS_free(env));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentSize));
}
BENCHMARK(enveloped_decrypt_1m_ours)->Name("enveloped_decrypt_1m/ours")->Unit(benchmark::kMillisecond);

void enveloped_decrypt_1m_openssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no fixture");
        return;
    }
    for (auto _ : state) {
        // The decoder advances this pointer, so it is set again for each iteration.
        const unsigned char* p = f.message.data();
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(f.message.size()));
        BIO* out = BIO_new(BIO_s_mem());
        // Naming the certificate selects its recipient directly. The content pointer is null
        // because the encrypted content is inside the message.
        if (cms == nullptr || CMS_decrypt(cms, f.key, f.cert, nullptr, out, CMS_BINARY) != 1) {
            state.SkipWithError("decryption failed");
        }
        BIO_free(out);
        CMS_ContentInfo_free(cms);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentSize));
}
BENCHMARK(enveloped_decrypt_1m_openssl)->Name("enveloped_decrypt_1m/openssl")->Unit(benchmark::kMillisecond);

}  // namespace
