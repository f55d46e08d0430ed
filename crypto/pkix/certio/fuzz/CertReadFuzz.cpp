// Fuzz target: streams offered to the certificate and revocation-list readers. Input: one byte
// choosing the reader and its format (certificate DER, base64 or PEM; list DER or PEM), then the
// stream's bytes. What is read writes back the DER the reader decoded, whatever followed it.

#include "cert/fuzz/CertFuzzContext.h"

#include "base/mem.h"
#include "streams/z_bio.h"
#include "z_cert_io.h"
#include "z_crl.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;

// Runs arbitrary bytes through one of five reader and format pairs and stops the run when a reader
// breaks its contract. The first input byte picks the pair, and the remaining bytes go to a
// scratch file, because the readers take a stream and the stream is opened on a file. An object
// that was read must be encodable again, and a refused input must leave the output pointer null.
// The library context is made once and shared by all runs, while stream and object are released
// within each run.
struct Reader {
    bool list;
    std::int32_t format;
};
// The position in this table is the meaning of the first input byte, so reordering it changes what
// saved inputs and the seeds test. The seeds use 0 for certificate DER, 2 for certificate PEM and
// 4 for list PEM.
constexpr Reader kReaders[] = {{false, Z_CERT_FORMAT_DER}, {false, Z_CERT_FORMAT_BASE64}, {false, Z_CERT_FORMAT_PEM},
                               {true, Z_CERT_FORMAT_DER},  {true, Z_CERT_FORMAT_PEM}};
constexpr std::size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];

std::vector<Seed> seeds() {
    const Seed der = zel::fuzz::hexSeed((std::string("00") + kZelFuzzCertificateHex).c_str());
    Seed pem = {2};
    const std::string text = "-----BEGIN CERTIFICATE-----\n"
                             "MAoGCCqGSM49BAMC\n"
                             "-----END CERTIFICATE-----\n";
    pem.insert(pem.end(), text.begin(), text.end());
    Seed list = {4};
    const std::string listText = "-----BEGIN X509 CRL-----\nMAA=\n-----END X509 CRL-----\n";
    list.insert(list.end(), listText.begin(), listText.end());
    return {der, pem, list};
}

// The process id keeps fuzzers running side by side from overwriting each other's scratch file.
// Within one process every run reuses the same path.
std::string scratchPath() { return "/tmp/zel_fuzz_cert_read_" + std::to_string(::getpid()); }

Z_LIB_CTX* library() {
    static Z_LIB_CTX* const lib = [] {
        Z_LIB_CTX* made = nullptr;
        if (Z_CERT_get_info(zelFuzzCertContext(), Z_CERT_CTX_INFO_LIB_CTX, &made) != 0) zel::fuzz::fail("no library");
        return made;
    }();
    return lib;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The library is set up before the first stream is made.
    Z_CERT_CTX* ctx = zelFuzzCertContext();
    // The remainder maps every byte to a valid row: 7 gives 7 % 5 = 2, the certificate PEM reader.
    const Reader reader = kReaders[data[0] % kReaderCount];
    const std::string path = scratchPath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        // An input of one byte leaves an empty file, so the readers also meet a stream with no
        // data.
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    Z_BIO* stream = Z_BIO_new_file(nullptr, path.c_str(), "rb");
    if (stream == nullptr) return 0;
    if (reader.list) {
        Z_CRL* crl = nullptr;
        if (zi_crl_read_bio(library(), nullptr, stream, reader.format, 0, &crl) == 0) {
            std::uint32_t length = 0;
            if (zi_crl_encode(crl, 0, nullptr, &length) != 0) zel::fuzz::fail("a list read has no DER");
            static_cast<void>(Z_CRL_free(crl));
        } else if (crl != nullptr) {
            // A caller that sees an error does not free the output, so a pointer left there would
            // leak or be used by mistake.
            zel::fuzz::fail("a refused list was handed out");
        }
    } else {
        Z_CERT* cert = nullptr;
        if (zi_cert_read_bio(ctx, nullptr, stream, Z_CERT_TYPE_X509, reader.format, &cert) == 0) {
            std::uint8_t* der = nullptr;
            std::uint32_t length = 0;
            if (zi_obj_to_binary_alloc(cert, &der, &length) != 0) zel::fuzz::fail("a certificate read has no DER");
            Z_MEM* mem = nullptr;
            // The DER block has to go back to the certificate's own memory object, which is
            // therefore fetched and used before the certificate is freed.
            if (Z_CERT_get_info(cert, Z_CERT_INFO_MEM, &mem) != 0) zel::fuzz::fail("no memory object");
            zi_mem_free(mem, der);
            static_cast<void>(Z_CERT_free(cert));
        } else if (cert != nullptr) {
            zel::fuzz::fail("a refused certificate was handed out");
        }
    }
    static_cast<void>(Z_BIO_free(stream));
    return 0;
}
