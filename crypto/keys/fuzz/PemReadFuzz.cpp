// Fuzz target: the PEM module's reader over any text, through a file stream, with a fixed
// passphrase so that encrypted blocks are deciphered too. Input: one byte choosing the
// label asked for, then the text. A block that reads writes back in clear and reads again
// to the same bytes.

#include "harness/FuzzSeeds.h"

#include "base/mem.h"
#include "streams/z_bio.h"
#include "codec/pem.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;

const char* const kLabels[] = {"PRIVATE KEY", "ENCRYPTED PRIVATE KEY", "CERTIFICATE", "RSA PRIVATE KEY", "K"};

int fixedPassphrase(char* buffer, std::int32_t size, const char*, std::int32_t) {
    if (size < 4) return 1;
    std::memcpy(buffer, "pem", 4);
    return 0;
}

Z_PEM_CTX* pemContext() {
    static Z_PEM_CTX* const ctx = [] {
        Z_LIB_CTX* lib = nullptr;
        Z_PEM_CTX* made = nullptr;
        if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || Z_PEM_CTX_new(lib, nullptr, 0, &made) != 0) {
            zel::fuzz::fail("no PEM context");
        }
        static_cast<void>(zi_pem_set_passphrase_callback(fixedPassphrase));
        return made;
    }();
    return ctx;
}

Seed text(std::uint8_t label, const std::string& s) {
    Seed seed{label};
    seed.insert(seed.end(), s.begin(), s.end());
    return seed;
}

std::vector<Seed> seeds() {
    return {
        text(4, "-----BEGIN K-----\nAQID\n-----END K-----\n"),
        text(0, "junk\n-----BEGIN RSA PRIVATE KEY-----\r\nAQID\r\n-----END RSA PRIVATE KEY-----\r\n"),
        text(4, "-----BEGIN K-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES-CBC,0001020304050607\n\n"
                "3q2+796tvu8=\n-----END K-----\n"),
    };
}

// A file of its own per process for the stream.
std::string scratchPath(const char* name) { return "/tmp/zel_fuzz_pem_" + std::to_string(::getpid()) + name; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Z_PEM_CTX* pem = pemContext();
    const char* label = kLabels[data[0] % 5];
    const std::string in = scratchPath(".in");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    Z_BIO* stream = Z_BIO_new_file(nullptr, in.c_str(), "rb");
    if (stream == nullptr) return 0;
    std::uint8_t* der = nullptr;
    std::int32_t length = 0;
    const int rc = zi_pem_read_block(pem, stream, label, &der, &length);
    Z_BIO_free(stream);
    if (rc != 0) return 0;
    if (length <= 0) zel::fuzz::fail("an empty body was read");
    Z_MEM* mem = nullptr;
    if (pem->method->getInfo(pem, 3, &mem) != 0) zel::fuzz::fail("no memory object");
    const std::string out = scratchPath(".out");
    Z_BIO* sink = Z_BIO_new_file(nullptr, out.c_str(), "wb");
    if (sink != nullptr) {
        if (zi_pem_write_block(pem, sink, label, der, length, nullptr) != 0) zel::fuzz::fail("a block read did not write");
        Z_BIO_free(sink);
        Z_BIO* again = Z_BIO_new_file(nullptr, out.c_str(), "rb");
        std::uint8_t* back = nullptr;
        std::int32_t backLength = 0;
        if (again == nullptr || zi_pem_read_block(pem, again, label, &back, &backLength) != 0 || backLength != length ||
            std::memcmp(back, der, static_cast<std::size_t>(length)) != 0) {
            zel::fuzz::fail("a block written did not read back");
        }
        Z_BIO_free(again);
        zi_mem_free(mem, back);
    }
    zi_mem_free(mem, der);
    return 0;
}
