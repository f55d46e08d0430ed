// Fuzz target: saved HMAC (and CBC-MAC) states offered to a keyed, running MAC context.
// Input: one byte choosing the inner algorithm, then the state. A refused state must leave
// the context as it was; an accepted one must finish, save and move to another context.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "base/mem.h"
#include "kernel/aes/aes.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "kernel/md/md_methods.h"
#include "kernel/sha/sha_methods.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

// HMAC over these digests; the last choice is CBC-MAC over AES-CBC.
const Z_DIGEST_METHOD* (*const kDigests[])() = {
    zi_method_sha1_c_small32, zi_method_sha256_c_small, zi_method_sha256_k8_64_fast,
    zi_method_sha384_c_small, zi_method_sha512_c_small, zi_method_md5_c_small, zi_method_md2_c_small,
};
constexpr std::size_t kChoices = sizeof kDigests / sizeof kDigests[0] + 1;

Z_DIGEST_CTX* running(std::size_t choice, std::uint8_t keyByte, std::size_t bytes) {
    Z_DIGEST_CTX* ctx = nullptr;
    const bool cbcMac = choice == kChoices - 1;
    if (zi_digest_ctx_new(&ctx, cbcMac ? zi_method_cbc_mac() : zi_method_hmac(), zel::fuzz::defaultMemory()) != 0) {
        zel::fuzz::fail("new");
    }
    void* inner = cbcMac ? static_cast<void*>(const_cast<Z_CIPHER_METHOD*>(zi_method_aes_cbc_c_tiny()))
                         : static_cast<void*>(const_cast<Z_DIGEST_METHOD*>(kDigests[choice]()));
    if (zi_digest_ctx_ctrl(ctx, cbcMac ? ZI_MAC_SET_CIPHER : ZI_MAC_SET_DIGEST, nullptr, &inner) != 0) {
        zel::fuzz::fail("inner");
    }
    const Bytes key(16, keyByte);
    if (zi_digest_ctx_set_key(ctx, key.data(), 16) != 0 || zi_digest_init(ctx) != 0) zel::fuzz::fail("key");
    const Bytes data(bytes, 0x33);
    if (zi_digest_update(ctx, data.data(), static_cast<std::uint32_t>(data.size())) != 0) zel::fuzz::fail("update");
    return ctx;
}

Bytes saved(Z_DIGEST_CTX* ctx) {
    std::uint32_t length = 0;
    if (zi_digest_ctx_export_state(ctx, nullptr, &length, 0) != 0) zel::fuzz::fail("export size");
    Bytes state(length);
    if (zi_digest_ctx_export_state(ctx, state.data(), &length, length) != 0) zel::fuzz::fail("export");
    return state;
}

// The MAC of 77 more bytes, or nothing when the context refuses to go on (a state saved
// before the MAC had its key: no pads, or an inner cipher without a schedule). A context and
// its copy must agree either way.
Bytes finish(Z_DIGEST_CTX* ctx) {
    const Bytes tail(77, 0x44);
    if (zi_digest_update(ctx, tail.data(), static_cast<std::uint32_t>(tail.size())) != 0) return {};
    std::int32_t length = 0;
    if (zi_digest_ctx_ctrl(ctx, ZI_DIGEST_INFO_DIGEST_LENGTH, &length, nullptr) != 0) zel::fuzz::fail("length");
    Bytes out(static_cast<std::size_t>(length));
    if (zi_digest_final(ctx, out.data()) != 0) return {};
    return out;
}

std::vector<Seed> seeds() {
    std::vector<Seed> all;
    for (std::size_t i = 0; i < kChoices; ++i) {
        for (std::size_t bytes : {0u, 10u, 200u}) {
            Z_DIGEST_CTX* ctx = running(i, 0x0b, bytes);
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
    if (size < 1) return 0;
    const std::size_t choice = data[0] % kChoices;
    Z_DIGEST_CTX* ctx = running(choice, 0x22, 5);
    const Bytes before = saved(ctx);
    std::uint32_t used = 0;
    if (zi_digest_ctx_import_state(ctx, data + 1, &used, static_cast<std::uint32_t>(size - 1)) != 0) {
        if (saved(ctx) != before) zel::fuzz::fail("a refused state changed the context");
    } else {
        const Bytes state = saved(ctx);
        Z_DIGEST_CTX* copy = running(choice, 0x0b, 0);
        if (zi_digest_ctx_import_state(copy, state.data(), &used, static_cast<std::uint32_t>(state.size())) != 0) {
            zel::fuzz::fail("a saved state of an accepted one is refused");
        }
        if (finish(ctx) != finish(copy)) zel::fuzz::fail("the copy finishes differently");
        zi_release_done(zi_digest_ctx_free(copy));
    }
    zi_release_done(zi_digest_ctx_free(ctx));
    return 0;
}
