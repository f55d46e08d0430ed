// SHA-256 compression for the x64 records: fully unrolled, round constants as immediates.
// The message schedule runs four words at a time in vector lanes, sixteen words ahead of
// the rounds, and hands them each word with its round constant added.

#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/digest_vectors.h"
#include "kernel/sha/sha256_steps.h"
#include "kernel/sha/sha_compile_variants.h"
#include "kernel/sha/sha_cores.h"

using namespace zi_digest_bytes;
using namespace zi_digest_vectors;
using zi_sha256_steps::schedule;

namespace {

#define S256_K(k0, k1, k2, k3) (u32x4{k0, k1, k2, k3})

ZI_SHA_BODY ZiStatus compressUnrolled(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA256_STATE*>(core);
    alignas(16) std::uint32_t wk[64];
    for (; length >= 64; length -= 64, data += 64) {
        const u32x4 w0 = load_be(data), w1 = load_be(data + 16), w2 = load_be(data + 32),
                    w3 = load_be(data + 48);
        store(wk, w0 + S256_K(0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5));
        store(wk + 4, w1 + S256_K(0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5));
        store(wk + 8, w2 + S256_K(0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3));
        store(wk + 12, w3 + S256_K(0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174));
        // The chaining values stay in memory between blocks: in registers beside the eight working
        // variables and the two majority terms they would push those onto the stack.
        std::uint32_t a = st->h[0], b = st->h[1], c = st->h[2], d = st->h[3];
        std::uint32_t e = st->h[4], f = st->h[5], g = st->h[6], h = st->h[7];
        std::uint32_t ab, bc = b ^ c;

        const u32x4 w4 = schedule(w0, w1, w2, w3);
        store(wk + 16, w4 + S256_K(0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc));
        S256_ROUNDS4_0(0);
        const u32x4 w5 = schedule(w1, w2, w3, w4);
        store(wk + 20, w5 + S256_K(0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da));
        S256_ROUNDS4_4(4);
        const u32x4 w6 = schedule(w2, w3, w4, w5);
        store(wk + 24, w6 + S256_K(0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7));
        S256_ROUNDS4_0(8);
        const u32x4 w7 = schedule(w3, w4, w5, w6);
        store(wk + 28, w7 + S256_K(0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967));
        S256_ROUNDS4_4(12);
        const u32x4 w8 = schedule(w4, w5, w6, w7);
        store(wk + 32, w8 + S256_K(0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13));
        S256_ROUNDS4_0(16);
        const u32x4 w9 = schedule(w5, w6, w7, w8);
        store(wk + 36, w9 + S256_K(0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85));
        S256_ROUNDS4_4(20);
        const u32x4 w10 = schedule(w6, w7, w8, w9);
        store(wk + 40, w10 + S256_K(0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3));
        S256_ROUNDS4_0(24);
        const u32x4 w11 = schedule(w7, w8, w9, w10);
        store(wk + 44, w11 + S256_K(0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070));
        S256_ROUNDS4_4(28);
        const u32x4 w12 = schedule(w8, w9, w10, w11);
        store(wk + 48, w12 + S256_K(0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5));
        S256_ROUNDS4_0(32);
        const u32x4 w13 = schedule(w9, w10, w11, w12);
        store(wk + 52, w13 + S256_K(0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3));
        S256_ROUNDS4_4(36);
        const u32x4 w14 = schedule(w10, w11, w12, w13);
        store(wk + 56, w14 + S256_K(0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208));
        S256_ROUNDS4_0(40);
        const u32x4 w15 = schedule(w11, w12, w13, w14);
        store(wk + 60, w15 + S256_K(0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2));
        S256_ROUNDS4_4(44);
        S256_ROUNDS4_0(48);
        S256_ROUNDS4_4(52);
        S256_ROUNDS4_0(56);
        S256_ROUNDS4_4(60);

        zi_sha_add_working(st->h, a, b, c, d, e, f, g, h);
    }
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    clear_vector_registers();
    zi_mem_wipe(wk, sizeof wk);
    return ZI_ST_OK;
}

ZI_SHA_COMPRESS_VARIANTS(sha256_compress_unrolled, compressUnrolled)

}  // namespace

const Z_DIGEST_CORE zi_core_sha224_k8_fast = {
    zi_sha224_init, sha256_compress_unrolled, zi_sha224_output, nullptr, nullptr,
    sizeof(ZI_SHA256_STATE), zi_sha256_core_descriptor};

const Z_DIGEST_CORE zi_core_sha256_k8_fast = {
    zi_sha256_init, sha256_compress_unrolled, zi_sha256_output, nullptr, nullptr,
    sizeof(ZI_SHA256_STATE), zi_sha256_core_descriptor};
