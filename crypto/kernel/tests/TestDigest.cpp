/*
 * Provides a SHA-256 digest method record in two layers: framing that buffers bytes, counts the
 * message and pads it, and a core that keeps the eight chaining words and compresses with
 * OpenSSL's SHA256_Transform. Message bytes enter through framingUpdate, which hands full 64-byte
 * blocks to coreCompress; framingFinal sends the padding down the same path, has coreOutput write
 * the digest and then starts afresh. Both states live in memory held by the digest context, so
 * init must run before the first update.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "TestDigest.h"

#include "kernel/state_fields.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zel::test {
namespace {

struct Framing {
    std::uint8_t block[64];
    std::uint32_t count;   // bytes in the block
    std::uint32_t length[2];  // message length in bytes, low word first
};

struct Core {
    std::uint32_t h[8];
};

const std::uint32_t kFramingFields[] = {
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(Framing, block), 64),
    zi_field(ZI_FIELD_NUMBERS, 1, 4, offsetof(Framing, count), 1),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(Framing, length), 2),
    0,
};
const std::uint32_t kCoreFields[] = {zi_field(ZI_FIELD_NUMBERS, 4, 4, 0, 8), 0};

int coreInit(void* core, std::uint32_t flags) {
    // Bit 0 of flags leaves the chaining words as they are instead of loading the initial values.
    if (flags & 1) return 0;
    static const std::uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(static_cast<Core*>(core)->h, kInit, sizeof kInit);
    return 0;
}

int coreCompress(void* core, const std::uint8_t* data, std::uint32_t length) {
    SHA256_CTX c{};
    std::memcpy(c.h, static_cast<Core*>(core)->h, 32);
    // Takes whole blocks only: a length of 130 compresses the blocks at 0 and 64 and ignores the
    // last 2 bytes.
    for (std::uint32_t i = 0; i + 64 <= length; i += 64) SHA256_Transform(&c, data + i);
    std::memcpy(static_cast<Core*>(core)->h, c.h, 32);
    return 0;
}

int coreOutput(void* core, std::uint8_t* out) {
    for (int i = 0; i < 8; ++i) {
        std::uint32_t v = static_cast<Core*>(core)->h[i];
        // Words go out high byte first, so 0x6a09e667 becomes 6a 09 e6 67.
        out[4 * i] = static_cast<std::uint8_t>(v >> 24);
        out[4 * i + 1] = static_cast<std::uint8_t>(v >> 16);
        out[4 * i + 2] = static_cast<std::uint8_t>(v >> 8);
        out[4 * i + 3] = static_cast<std::uint8_t>(v);
    }
    return 0;
}

const Z_DIGEST_CORE kCore = {coreInit, coreCompress, coreOutput, nullptr, nullptr, sizeof(Core), kCoreFields};

int framingInit(Z_DIGEST_CTX* ctx, std::uint32_t flags) {
    std::memset(ctx->framing, 0, sizeof(Framing));
    return ctx->method->core->init(ctx->core, flags);
}

int framingUpdate(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length) {
    auto* f = static_cast<Framing*>(ctx->framing);
    std::uint64_t total = (static_cast<std::uint64_t>(f->length[1]) << 32 | f->length[0]) + length;
    f->length[0] = static_cast<std::uint32_t>(total);
    f->length[1] = static_cast<std::uint32_t>(total >> 32);
    while (length != 0) {
        // With 60 bytes buffered and 10 arriving, the first round takes 4 and compresses, the
        // second buffers 6.
        std::uint32_t n = std::min<std::uint32_t>(length, 64 - f->count);
        std::memcpy(f->block + f->count, data, n);
        f->count += n;
        data += n;
        length -= n;
        if (f->count == 64) {
            // Calls this core directly rather than through ctx->method, so the framing works only
            // with Core as its state.
            coreCompress(ctx->core, f->block, 64);
            f->count = 0;
        }
    }
    return 0;
}

int framingFinal(Z_DIGEST_CTX* ctx, std::uint8_t* out) {
    auto* f = static_cast<Framing*>(ctx->framing);
    // Read before the padding goes through framingUpdate, which adds the padding to the length
    // too.
    std::uint64_t bits = (static_cast<std::uint64_t>(f->length[1]) << 32 | f->length[0]) * 8;
    std::uint8_t pad[72] = {0x80};
    // The 8 length bytes must end a block: count 3 gives 53 + 8 and fills one block, count 60
    // gives 60 + 8 and fills two. Count 56 is the longest case, 64 + 8 = 72, the size of pad.
    std::uint32_t padLength = (f->count < 56 ? 56 : 120) - f->count;
    for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    framingUpdate(ctx, pad, padLength + 8);
    coreOutput(ctx->core, out);
    return framingInit(ctx, 0);
}

int framingCleanup(Z_DIGEST_CTX*) {
    ++testDigestCleanups();
    return 0;
}

const Z_DIGEST_FRAMING kFraming = {framingInit, framingUpdate, framingFinal, framingCleanup, kFramingFields,
                                   sizeof(Framing)};

const std::uint8_t kOid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};

const Z_DIGEST_METHOD kMethod = {"sha256 test", sizeof kOid, kOid, 32, 0, 64, &kFraming, &kCore, nullptr, 2, 0x3};

}  // namespace

const Z_DIGEST_METHOD* testSha256Method() { return &kMethod; }

int& testDigestCleanups() {
    static int count = 0;
    return count;
}

}  // namespace zel::test
