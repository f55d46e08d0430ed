// Fuzz target: the base64 decoders and the PEM reading road. Any input is decoded by the
// buffer function, by the incremental coder in chunks whose sizes the input's first byte
// picks, and read as a PEM block through the entry points over a file stream, which reach the
// key code's PEM module on the default resource list (it lives here, above both the codec
// and the module). Whatever decodes is encoded again and must decode to itself.

#include "harness/FuzzSeeds.h"

#include "base/mem.h"
#include "streams/z_bio.h"
#include "codec/base64.h"
#include "codec/pem.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

Seed text(const std::string& s) { return Seed(s.begin(), s.end()); }

std::vector<Seed> seeds() {
    return {
        text("Zm9vYmFy"),
        text("Zm9vYg==\r\n"),
        text("-----BEGIN X-----\nYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXphYmNkZWZnaGlqa2xtbm9wcXJzdHV2\nd3h5eg==\n-----END X-----\n"),
        text("YWJj ZGVm\tZ2hp\n\nam==-"),
        text("YQ==YQ=="),
    };
}

Bytes decodeWhole(const std::uint8_t* data, std::int32_t size, int* rc) {
    Bytes out(static_cast<std::size_t>(size / 4 * 3) + 1);
    std::int32_t written = 0, flags = 0;
    *rc = zi_b64_decode_buffer(size, data, &flags, out.data(), &written, nullptr);
    if (written < 0 || static_cast<std::size_t>(written) > out.size()) zel::fuzz::fail("wrote past the room given");
    out.resize(static_cast<std::size_t>(written));
    return out;
}

void decodeInChunks(const std::uint8_t* data, std::int32_t size, std::uint8_t pattern) {
    ZI_B64_CTX* ctx = zi_b64_ctx_new(nullptr);
    if (ctx == nullptr) return;
    zi_b64_decode_init(ctx);
    Bytes out(static_cast<std::size_t>(size / 4 * 3) + 64);
    std::size_t at = 0;
    std::int32_t offset = 0;
    int rc = 1;
    while (offset < size && rc == 1) {
        std::int32_t chunk = 1 + (pattern + offset) % 17;
        if (chunk > size - offset) chunk = size - offset;
        std::int32_t count = 0;
        rc = zi_b64_decode_update(ctx, out.data() + at, &count, data + offset, chunk);
        at += static_cast<std::size_t>(count);
        if (at > out.size()) zel::fuzz::fail("incremental decoder wrote past its room");
        offset += chunk;
    }
    if (rc >= 0) {
        std::int32_t last = 0;
        if (zi_b64_decode_final(ctx, out.data() + at, &last) >= 0) at += static_cast<std::size_t>(last);
        if (at > out.size()) zel::fuzz::fail("final wrote past its room");
    }
    zi_b64_ctx_free(ctx);
}

void roundTrip(const Bytes& bytes) {
    const auto n = static_cast<std::int32_t>(bytes.size());
    std::int32_t size = 0;
    if (Z_BASE64_encode(bytes.data(), n, 2, nullptr, 0, &size) != 0) zel::fuzz::fail("size query failed");
    Bytes text(static_cast<std::size_t>(size));
    std::int32_t written = 0;
    static const std::uint8_t kNothing = 0;
    if (Z_BASE64_encode(n ? bytes.data() : &kNothing, n, 2, text.data(), size, &written) != 0) zel::fuzz::fail("encode failed");
    int rc = 0;
    Bytes again = decodeWhole(text.data(), written, &rc);
    if (rc != 0 || again != bytes) zel::fuzz::fail("encoded bytes did not decode to themselves");
}

// The library context over the default list, where the PEM module is.
Z_LIB_CTX* library() {
    static Z_LIB_CTX* lib = [] {
        Z_LIB_CTX* made = nullptr;
        if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &made) != 0) zel::fuzz::fail("no library context");
        return made;
    }();
    return lib;
}

void readPem(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/fuzz_base64_pem." + std::to_string(::getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Z_PEM_CTX* pem = nullptr;
    if (Z_PEM_CTX_new(library(), nullptr, 0, &pem) != 0) return;
    Z_BIO* in = Z_BIO_new_file(nullptr, path.c_str(), "rb");
    if (in != nullptr) {
        std::uint8_t* block = nullptr;
        std::int32_t length = 0;
        if (zi_pem_read_block(pem, in, "X", &block, &length) == 0) {
            Z_MEM* mem = nullptr;
            if (pem->method->getInfo(pem, 3, &mem) != 0) zel::fuzz::fail("no memory object");
            zi_mem_free(mem, block);
        }
        Z_BIO_free(in);
    }
    Z_PEM_CTX_free(pem);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const auto length = static_cast<std::int32_t>(size);
    int rc = 0;
    Bytes whole = decodeWhole(data, length, &rc);
    if (rc == 0) roundTrip(whole);
    if (size > 0) decodeInChunks(data + 1, length - 1, data[0]);
    Bytes block(static_cast<std::size_t>(length / 4 * 3) + 3);
    static_cast<void>(zi_b64_decode_block(block.data(), data, length));  // any answer will do: the target looks for crashes
    readPem(data, size);
    return 0;
}
