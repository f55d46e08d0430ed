// SHA-1 compression for the x64 records: all 80 rounds and the message schedule unrolled,
// constants as immediates. One schedule serves both processor classes' records.

#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/sha_cores.h"

using namespace zi_digest_bytes;

namespace {

// Choice and majority written as sums of disjoint bit sets, so each half joins the
// running sum on its own instead of lengthening the chain through a.
#define SHA1_CH(b, c, d) (((b) & (c)) + (~(b) & (d)))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))

#define SHA1_LOAD(t) (w[t] = load_be32(data + 4 * (t)))
#define SHA1_NEXT(t) \
    (w[(t) & 15] = rotl32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))

#define SHA1_ROUND(a, b, c, d, e, f, k, word)           \
    do {                                                 \
        e += rotl32(a, 5) + f(b, c, d) + (k) + (word);   \
        b = rotl32(b, 30);                               \
    } while (0)

#define SHA1_FIVE(f, k, W, t)                 \
    SHA1_ROUND(a, b, c, d, e, f, k, W(t));     \
    SHA1_ROUND(e, a, b, c, d, f, k, W(t + 1)); \
    SHA1_ROUND(d, e, a, b, c, f, k, W(t + 2)); \
    SHA1_ROUND(c, d, e, a, b, f, k, W(t + 3)); \
    SHA1_ROUND(b, c, d, e, a, f, k, W(t + 4))

int sha1_compress_unrolled(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA1_STATE*>(core);
    std::uint32_t h0 = st->h[0], h1 = st->h[1], h2 = st->h[2], h3 = st->h[3], h4 = st->h[4];
    for (; length >= 64; length -= 64, data += 64) {
        std::uint32_t w[16];
        std::uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;
        SHA1_FIVE(SHA1_CH, 0x5A827999, SHA1_LOAD, 0);
        SHA1_FIVE(SHA1_CH, 0x5A827999, SHA1_LOAD, 5);
        SHA1_FIVE(SHA1_CH, 0x5A827999, SHA1_LOAD, 10);
        SHA1_ROUND(a, b, c, d, e, SHA1_CH, 0x5A827999, SHA1_LOAD(15));
        SHA1_ROUND(e, a, b, c, d, SHA1_CH, 0x5A827999, SHA1_NEXT(16));
        SHA1_ROUND(d, e, a, b, c, SHA1_CH, 0x5A827999, SHA1_NEXT(17));
        SHA1_ROUND(c, d, e, a, b, SHA1_CH, 0x5A827999, SHA1_NEXT(18));
        SHA1_ROUND(b, c, d, e, a, SHA1_CH, 0x5A827999, SHA1_NEXT(19));
        SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1, SHA1_NEXT, 20);
        SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1, SHA1_NEXT, 25);
        SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1, SHA1_NEXT, 30);
        SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1, SHA1_NEXT, 35);
        SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDC, SHA1_NEXT, 40);
        SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDC, SHA1_NEXT, 45);
        SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDC, SHA1_NEXT, 50);
        SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDC, SHA1_NEXT, 55);
        SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6, SHA1_NEXT, 60);
        SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6, SHA1_NEXT, 65);
        SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6, SHA1_NEXT, 70);
        SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6, SHA1_NEXT, 75);
        h0 += a;
        h1 += b;
        h2 += c;
        h3 += d;
        h4 += e;
    }
    st->h[0] = h0;
    st->h[1] = h1;
    st->h[2] = h2;
    st->h[3] = h3;
    st->h[4] = h4;
    return 0;
}

}  // namespace

const Z_DIGEST_CORE zi_core_sha1_786p_64 = {
    zi_sha1_init, sha1_compress_unrolled, zi_sha1_output, nullptr, nullptr,
    sizeof(ZI_SHA1_STATE), zi_sha1_core_descriptor};

const Z_DIGEST_CORE zi_core_sha1_k8_64 = {
    zi_sha1_init, sha1_compress_unrolled, zi_sha1_output, nullptr, nullptr,
    sizeof(ZI_SHA1_STATE), zi_sha1_core_descriptor};
