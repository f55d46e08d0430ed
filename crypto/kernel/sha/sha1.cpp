// SHA-1 (FIPS 180): initial value, output, and the portable compression whose message
// schedule lives in a 16-word circular buffer.

#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/sha/sha_cores.h"
#include "kernel/state_fields.h"

#include <cstddef>

using namespace zi_digest_bytes;

const std::uint32_t zi_sha1_core_descriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(ZI_SHA1_STATE, h), 5),
    0,
};

int zi_sha1_init(void* core, std::uint32_t flags) {
    if ((flags & 1) == 0) {
        auto* st = static_cast<ZI_SHA1_STATE*>(core);
        st->h[0] = 0x67452301;
        st->h[1] = 0xEFCDAB89;
        st->h[2] = 0x98BADCFE;
        st->h[3] = 0x10325476;
        st->h[4] = 0xC3D2E1F0;
    }
    return 0;
}

int zi_sha1_output(void* core, std::uint8_t* out) {
    const auto* st = static_cast<const ZI_SHA1_STATE*>(core);
    for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, st->h[i]);
    return 0;
}

namespace {

int sha1_compress_small32(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_SHA1_STATE*>(core);
    std::uint32_t w[16];
    for (; length >= 64; length -= 64, data += 64) {
        std::uint32_t a = st->h[0], b = st->h[1], c = st->h[2], d = st->h[3], e = st->h[4];
        for (int t = 0; t < 80; ++t) {
            std::uint32_t word;
            if (t < 16) {
                word = load_be32(data + 4 * t);
            } else {
                word = rotl32(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
            }
            w[t & 15] = word;
            std::uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t temp = rotl32(a, 5) + f + e + k + word;
            e = d;
            d = c;
            c = rotl32(b, 30);
            b = a;
            a = temp;
        }
        st->h[0] += a;
        st->h[1] += b;
        st->h[2] += c;
        st->h[3] += d;
        st->h[4] += e;
    }
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    zi_mem_wipe(w, sizeof w);
    return 0;
}

}  // namespace

const Z_DIGEST_CORE zi_core_sha1_small32 = {
    zi_sha1_init, sha1_compress_small32, zi_sha1_output, nullptr, nullptr,
    sizeof(ZI_SHA1_STATE), zi_sha1_core_descriptor};
