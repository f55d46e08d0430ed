// Fuzz target: saved digest states offered to a running context of one of the digest
// records. Input: one byte choosing the record, then the state. A refused state must leave
// the context as it was; an accepted one must finish, save and move to another context.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "base/mem.h"
#include "kernel/digest.h"
#include "kernel/md/md_methods.h"
#include "kernel/sha/sha_methods.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

// The order is part of the input format: the first input byte picks a record by its index here, so
// moving an entry changes what stored inputs test.
const Z_DIGEST_METHOD* (*const kRecords[])() = {
    zi_method_sha1_c_small32, zi_method_sha1_786p_64,     zi_method_sha1_k8_64,
    zi_method_sha224_c_small, zi_method_sha256_c_small,   zi_method_sha224_k8_64_fast,
    zi_method_sha256_k8_64_fast, zi_method_sha384_c_small, zi_method_sha512_c_small,
    zi_method_md2_c_small,    zi_method_md4_c_small,      zi_method_md5_c_small,
    zi_method_md5_k8_64,
};
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

Z_DIGEST_CTX* running(const Z_DIGEST_METHOD* m, std::size_t bytes) {
    Z_DIGEST_CTX* ctx = nullptr;
    if (zi_digest_ctx_new(&ctx, m, zel::fuzz::defaultMemory()) != 0) zel::fuzz::fail("new");
    const Bytes data(bytes, 0x33);
    // With 0 bytes this is an update of length zero, which has to succeed too.
    if (zi_digest_update(ctx, data.data(), static_cast<std::uint32_t>(data.size())) != 0) zel::fuzz::fail("update");
    return ctx;
}

Bytes saved(Z_DIGEST_CTX* ctx) {
    std::uint32_t length = 0;
    // The first call, without a buffer, asks for the size; the second passes that size as the
    // capacity.
    if (zi_digest_ctx_export_state(ctx, nullptr, &length, 0) != 0) zel::fuzz::fail("export size");
    Bytes state(length);
    if (zi_digest_ctx_export_state(ctx, state.data(), &length, length) != 0) zel::fuzz::fail("export");
    return state;
}

Bytes finish(Z_DIGEST_CTX* ctx) {
    // Longer than the 64-byte block of MD5, SHA-1 and SHA-256, so for these a block is completed
    // however many bytes the state had buffered.
    const Bytes tail(77, 0x44);
    if (zi_digest_update(ctx, tail.data(), static_cast<std::uint32_t>(tail.size())) != 0) zel::fuzz::fail("update");
    Bytes out(ctx->method->digestLength);
    if (zi_digest_final(ctx, out.data()) != 0) zel::fuzz::fail("final");
    return out;
}

std::vector<Seed> seeds() {
    std::vector<Seed> all;
    for (std::size_t i = 0; i < kRecordCount; ++i) {
        // Nothing, part of a block, and more than one block even for SHA-512 with its 128 bytes.
        for (std::size_t bytes : {0u, 10u, 200u}) {
            Z_DIGEST_CTX* ctx = running(kRecords[i](), bytes);
            // The index is below kRecordCount, so the remainder taken in the target leads back to
            // the same record.
            Seed seed{static_cast<std::uint8_t>(i)};
            const Bytes state = saved(ctx);
            seed.insert(seed.end(), state.begin(), state.end());
            all.push_back(seed);
            zi_release_done(zi_digest_ctx_free(ctx));
        }
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The record byte is required; the state after it may be empty.
    if (size < 1) return 0;
    const Z_DIGEST_METHOD* m = kRecords[data[0] % kRecordCount]();
    Z_DIGEST_CTX* ctx = running(m, 5);
    // The contexts are compared through their exported states, so this has to be taken before the
    // import.
    const Bytes before = saved(ctx);
    std::uint32_t used = 0;
    if (zi_digest_ctx_import_state(ctx, data + 1, &used, static_cast<std::uint32_t>(size - 1)) != 0) {
        if (saved(ctx) != before) zel::fuzz::fail("a refused state changed the context");
    } else {
        const Bytes state = saved(ctx);
        // The copy has hashed nothing, so whatever it shares with ctx must have come through the
        // saved state.
        Z_DIGEST_CTX* copy = running(m, 0);
        if (zi_digest_ctx_import_state(copy, state.data(), &used, static_cast<std::uint32_t>(state.size())) != 0) {
            zel::fuzz::fail("a saved state of an accepted one is refused");
        }
        // Finishing changes both contexts, so it comes after the state has been saved and
        // imported.
        if (finish(ctx) != finish(copy)) zel::fuzz::fail("the copy finishes differently");
        zi_release_done(zi_digest_ctx_free(copy));
    }
    zi_release_done(zi_digest_ctx_free(ctx));
    return 0;
}
