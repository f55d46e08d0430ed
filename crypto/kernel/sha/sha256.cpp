// SHA-224 and SHA-256 (FIPS 180): initial values, outputs, and the portable compression,
// which runs the rounds four at a time with the constants from the table, computing the
// schedule a group of four words at a time alongside them.

#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/digest_vectors.h"
#include "kernel/sha/sha256_steps.h"
#include "kernel/sha/sha_compile_variants.h"
#include "kernel/sha/sha_cores.h"
#include "kernel/state_fields.h"

#include <cstddef>

using namespace zi_digest_bytes;
using namespace zi_digest_vectors;
using zi_sha256_steps::schedule;

const std::uint32_t zi_sha256_core_descriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(ZI_SHA256_STATE, h), 8),
    0,
};

alignas(16) const std::uint32_t zi_sha256_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

// The words of the schedule go through a ring of sixteen, four per slot, each with its
// round constant added; a group of four words is computed while the rounds of the group
// four places before it run, so the schedule and the rounds proceed side by side.
ZI_SHA_BODY ZiStatus compressSmall(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA256_STATE*>(core);
    const std::uint32_t* k = zi_sha256_round_constants;
    alignas(16) std::uint32_t wk[16];
    for (; length >= 64; length -= 64, data += 64) {
        u32x4 w0 = load_be(data), w1 = load_be(data + 16), w2 = load_be(data + 32), w3 = load_be(data + 48);
        store(wk, w0 + load32x4(k));
        store(wk + 4, w1 + load32x4(k + 4));
        store(wk + 8, w2 + load32x4(k + 8));
        store(wk + 12, w3 + load32x4(k + 12));
        std::uint32_t a = st->h[0], b = st->h[1], c = st->h[2], d = st->h[3];
        std::uint32_t e = st->h[4], f = st->h[5], g = st->h[6], h = st->h[7];
        std::uint32_t ab, bc = b ^ c;
        for (int t = 16; t < 64; t += 16) {
            w0 = schedule(w0, w1, w2, w3);
            S256_ROUNDS4_0(0);
            store(wk, w0 + load32x4(k + t));
            w1 = schedule(w1, w2, w3, w0);
            S256_ROUNDS4_4(4);
            store(wk + 4, w1 + load32x4(k + t + 4));
            w2 = schedule(w2, w3, w0, w1);
            S256_ROUNDS4_0(8);
            store(wk + 8, w2 + load32x4(k + t + 8));
            w3 = schedule(w3, w0, w1, w2);
            S256_ROUNDS4_4(12);
            store(wk + 12, w3 + load32x4(k + t + 12));
        }
        S256_ROUNDS4_0(0);
        S256_ROUNDS4_4(4);
        S256_ROUNDS4_0(8);
        S256_ROUNDS4_4(12);
        zi_sha_add_working(st->h, a, b, c, d, e, f, g, h);
    }
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    clear_vector_registers();
    zi_mem_wipe(wk, sizeof wk);
    return ZI_ST_OK;
}

ZI_SHA_COMPRESS_VARIANTS(sha256_compress_small, compressSmall)

}  // namespace

ZiStatus zi_sha224_init(void* core, std::uint32_t flags) {
    if ((flags & 1) == 0) {
        auto* st = static_cast<ZI_SHA256_STATE*>(core);
        st->h[0] = 0xc1059ed8;
        st->h[1] = 0x367cd507;
        st->h[2] = 0x3070dd17;
        st->h[3] = 0xf70e5939;
        st->h[4] = 0xffc00b31;
        st->h[5] = 0x68581511;
        st->h[6] = 0x64f98fa7;
        st->h[7] = 0xbefa4fa4;
    }
    return ZI_ST_OK;
}

ZiStatus zi_sha256_init(void* core, std::uint32_t flags) {
    if ((flags & 1) == 0) {
        auto* st = static_cast<ZI_SHA256_STATE*>(core);
        st->h[0] = 0x6a09e667;
        st->h[1] = 0xbb67ae85;
        st->h[2] = 0x3c6ef372;
        st->h[3] = 0xa54ff53a;
        st->h[4] = 0x510e527f;
        st->h[5] = 0x9b05688c;
        st->h[6] = 0x1f83d9ab;
        st->h[7] = 0x5be0cd19;
    }
    return ZI_ST_OK;
}

ZiStatus zi_sha224_output(void* core, std::uint8_t* out) {
    const auto* st = static_cast<const ZI_SHA256_STATE*>(core);
    for (int i = 0; i < 7; ++i) store_be32(out + 4 * i, st->h[i]);
    return ZI_ST_OK;
}

ZiStatus zi_sha256_output(void* core, std::uint8_t* out) {
    const auto* st = static_cast<const ZI_SHA256_STATE*>(core);
    for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, st->h[i]);
    return ZI_ST_OK;
}

const Z_DIGEST_CORE zi_core_sha224_small = {
    zi_sha224_init, sha256_compress_small, zi_sha224_output, nullptr, nullptr,
    sizeof(ZI_SHA256_STATE), zi_sha256_core_descriptor};

const Z_DIGEST_CORE zi_core_sha256_small = {
    zi_sha256_init, sha256_compress_small, zi_sha256_output, nullptr, nullptr,
    sizeof(ZI_SHA256_STATE), zi_sha256_core_descriptor};
