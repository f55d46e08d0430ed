// Threads listing certificates of one certificate context at once, under ThreadSanitizer: the
// printers share only the context, its library context and their constant tables, and every
// thread's listing is the same text.

#include "CertFixture.h"

#include "streams/z_bio.h"
#include "pkix/certprint/cert_print.h"
#include "z_cert_io.h"

#include <thread>

namespace zel::test {
namespace {

// One self-signed certificate is made and read into memory before the threads start. Four threads
// then each parse and print it ten times, with a certificate object and an output stream of their
// own per round. Failures are counted in per-thread slots, and only after the joins does the main
// thread check the counts and compare the files.
constexpr int kThreads = 4;
constexpr int kRounds = 10;

class CertPrintThreadTest : public CertTest {};

TEST_F(CertPrintThreadTest, ListingsInParallelAgree) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256",
                   {"-addext", "subjectAltName=DNS:a.example,URI:http://b.example/", "-addext",
                    "authorityInfoAccess=caIssuers;URI:http://ca.example/,OCSP;URI:http://ocsp.example/"});
    const Bytes der = fileBytes(dir / "cert.der");
    std::vector<std::string> texts(kThreads);
    // Each thread writes only its own element, so the counters need no lock; the joins order those
    // writes before the checks.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = (dir / ("out" + std::to_string(t))).string();
            for (int round = 0; round < kRounds; ++round) {
                Z_CERT* cert = nullptr;
                std::uint32_t used = 0;
                if (Z_CERT_from_binary(ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(der.size()), der.data(),
                                       &used, &cert) != 0) {
                    ++failures[t];
                    continue;
                }
                Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
                if (zi_cert_write_bio(cert, ZI_CERT_PRINT_TEXT, nullptr, out) != 0) ++failures[t];
                static_cast<void>(Z_BIO_free(out));
                static_cast<void>(Z_CERT_free(cert));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Thread 0 goes first because its text is the reference the later ones are compared with.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
        texts[t] = readFile(dir / ("out" + std::to_string(t)));
        EXPECT_EQ(texts[t], texts[0]) << t;
    }
    // Equal listings could also be equally empty, so one expected line is looked for in the
    // reference.
    EXPECT_NE(texts[0].find("        OCSP - URI=http://ocsp.example/\n"), std::string::npos) << texts[0];
}

}  // namespace
}  // namespace zel::test
