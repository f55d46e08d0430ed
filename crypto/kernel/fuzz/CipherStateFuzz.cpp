// Fuzz target: saved cipher states offered to a keyed, running context of one of the cipher
// records. Input: one byte choosing the record, then the state. A refused state must leave
// the context as it was; an accepted one must run, save and move to another context.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "base/mem.h"
#include "kernel/aes/aes.h"
#include "kernel/cipher.h"
#include "kernel/null/null_algorithms.h"
#include "kernel/rc4/rc4.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

const Z_CIPHER_METHOD* (*const kRecords[])() = {
    zi_method_aes_ecb_c_tiny,    zi_method_aes_cbc_c_tiny,     zi_method_aes_cfb128_c_tiny,
    zi_method_aes_ofb128_c_tiny, zi_method_aes_ctr_c_tiny,     zi_method_aes_ecb_core2_64,
    zi_method_aes_cbc_core2_64,  zi_method_aes_ctr_core2_64,   zi_method_aes_ecb_x86_intel,
    zi_method_aes_cbc_x86_intel, zi_method_aes_ctr_x86_intel,  zi_method_aes_ctr_x86_intel_len,
    zi_method_rc4_c_small,       zi_method_cipher_null,
};
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

const std::uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                               0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const std::uint8_t kIv[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                              0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};

// The record, or its portable twin where this processor cannot run it.
const Z_CIPHER_METHOD* record(std::uint8_t choice) {
    const Z_CIPHER_METHOD* m = kRecords[choice % kRecordCount]();
    if (zi_cipher_method_query_len(m, nullptr, ZI_CIPHER_INFO_USABLE) == 0) return zi_method_aes_ctr_c_tiny();
    return m;
}

// A context keyed with a kept copy, given its IV and run for `bytes` bytes.
Z_CIPHER_CTX* running(const Z_CIPHER_METHOD* m, const std::uint8_t* key, std::size_t bytes) {
    Z_CIPHER_CTX* ctx = nullptr;
    if (zi_cipher_ctx_new(&ctx, m, zel::fuzz::defaultMemory()) != 0) zel::fuzz::fail("new");
    std::uint32_t keyLength = m->minKeyLength == 0 ? 8 : 16;
    if (zi_cipher_ctx_set_key(ctx, key, keyLength, 1, ZI_CIPHER_INIT_KEEP_KEY) != 0) zel::fuzz::fail("key");
    if (m->ivLength != 0 && zi_cipher_ctx_set_iv(ctx, kIv, m->ivLength, 0) != 0) zel::fuzz::fail("iv");
    std::uint8_t data[48] = {};
    if (m->blockSize != 1) bytes -= bytes % m->blockSize;
    if (zi_cipher_ctx_update(ctx, data, data, static_cast<std::uint32_t>(bytes)) != 0) zel::fuzz::fail("update");
    return ctx;
}

Bytes saved(Z_CIPHER_CTX* ctx) {
    std::uint32_t length = 0;
    if (zi_cipher_ctx_export_state(ctx, nullptr, &length, 0) != 0) zel::fuzz::fail("export size");
    Bytes state(length);
    if (zi_cipher_ctx_export_state(ctx, state.data(), &length, length) != 0) zel::fuzz::fail("export");
    return state;
}

Bytes run(Z_CIPHER_CTX* ctx, std::size_t bytes) {
    Bytes data(bytes, 0x5a);
    if (ctx->method->blockSize != 1) data.resize(bytes - bytes % ctx->method->blockSize);
    if (zi_cipher_ctx_update(ctx, data.data(), data.data(), static_cast<std::uint32_t>(data.size())) != 0) {
        zel::fuzz::fail("update after import");
    }
    return data;
}

std::vector<Seed> seeds() {
    std::vector<Seed> all;
    for (std::size_t i = 0; i < kRecordCount; ++i) {
        const Z_CIPHER_METHOD* m = record(static_cast<std::uint8_t>(i));
        for (std::size_t bytes : {0u, 5u, 32u}) {
            Z_CIPHER_CTX* ctx = running(m, kKey, bytes);
            Seed seed{static_cast<std::uint8_t>(i)};
            Bytes state = saved(ctx);
            seed.insert(seed.end(), state.begin(), state.end());
            all.push_back(seed);
            zi_release_done(zi_cipher_ctx_free(ctx));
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
    const Z_CIPHER_METHOD* m = record(data[0]);
    static const std::uint8_t otherKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Z_CIPHER_CTX* ctx = running(m, otherKey, 3);
    const Bytes before = saved(ctx);
    std::uint32_t used = 0;
    const ZiStatus rc = zi_cipher_ctx_import_state(ctx, data + 1, &used, static_cast<std::uint32_t>(size - 1));
    if (rc) {
        if (saved(ctx) != before) zel::fuzz::fail("a refused state changed the context");
    } else {
        // An accepted state runs (when it leaves the context keyed), is saved, and continues
        // the same way in another context.
        if (ctx->status & ZI_CIPHER_KEYED) run(ctx, 37);
        const Bytes state = saved(ctx);
        Z_CIPHER_CTX* copy = running(m, kKey, 0);
        if (zi_cipher_ctx_import_state(copy, state.data(), &used, static_cast<std::uint32_t>(state.size())) != 0) {
            zel::fuzz::fail("a saved state of an accepted one is refused");
        }
        if (ctx->keyLength != 0 && (ctx->status & ZI_CIPHER_KEYED) && run(ctx, 19) != run(copy, 19)) zel::fuzz::fail("the copy runs differently");
        zi_release_done(zi_cipher_ctx_free(copy));
    }
    zi_release_done(zi_cipher_ctx_free(ctx));
    return 0;
}
