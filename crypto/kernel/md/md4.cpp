// MD4 (RFC 1320) and the initial value and output it shares with MD5.

#include "kernel/md/md_cores.h"
#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/state_fields.h"

#include <cstddef>

using namespace zi_digest_bytes;

const std::uint32_t zi_md4_core_descriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(ZI_MD4_STATE, abcd), 4),
    0,
};

// MD5 cores call this too, passing a ZI_MD5_STATE through the same cast, so it may touch nothing
// but abcd, which sits at the same offset in both layouts.
ZiStatus zi_md4_md5_init(void* core, std::uint32_t flags) {
    // With bit 0 set, chaining words already in the state survive, so a computation can go on from
    // them.
    if ((flags & 1) == 0) {
        auto* abcd = static_cast<ZI_MD4_STATE*>(core)->abcd;
        abcd[0] = 0x67452301;
        abcd[1] = 0xEFCDAB89;
        abcd[2] = 0x98BADCFE;
        abcd[3] = 0x10325476;
    }
    return ZI_ST_OK;
}

ZiStatus zi_md4_md5_output(void* core, std::uint8_t* out) {
    const auto* abcd = static_cast<const ZI_MD4_STATE*>(core)->abcd;
    // Byte order is fixed here whatever the host: 0x67452301 comes out as 01 23 45 67. The
    // caller's buffer must hold 16 bytes.
    for (int i = 0; i < 4; ++i) store_le32(out + 4 * i, abcd[i]);
    return ZI_ST_OK;
}

namespace {

// Bitwise choice: where a bit of x is 1 the result takes y, elsewhere z.
inline std::uint32_t md4_f(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
// Bitwise majority: a result bit is 1 when at least two of the three inputs have it set.
inline std::uint32_t md4_g(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline std::uint32_t md4_h(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }

ZiStatus md4_compress(void* core, const std::uint8_t* data, std::uint32_t length) {
    static constexpr unsigned kShift1[4] = {3, 7, 11, 19};
    static constexpr unsigned kShift2[4] = {3, 5, 9, 13};
    static constexpr unsigned kShift3[4] = {3, 9, 11, 15};
    // Reads the message as a 4 by 4 table column by column: entry i is 4 * (i % 4) + i / 4, so
    // step 6 takes word 9.
    static constexpr int kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    // Entry i is the four bits of i reversed, so step 1 (0001) takes word 8 (1000).
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    auto* st = static_cast<ZI_MD4_STATE*>(core);
    std::uint32_t x[16];
    // Only whole 64-byte blocks are consumed. A remainder of 1 to 63 bytes is left unread with no
    // error, so the caller must hold it back.
    for (; length >= 64; length -= 64, data += 64) {
        for (int i = 0; i < 16; ++i) x[i] = load_le32(data + 4 * i);
        // The four words rotate roles each step; v[(16 - i) & 3] is the one updated at step i.
        std::uint32_t v[4] = {st->abcd[0], st->abcd[1], st->abcd[2], st->abcd[3]};
        // Step 0 updates v[0] from v[1], v[2], v[3]; step 1 updates v[3] from v[0], v[1], v[2].
        // Sixteen steps are four full turns, so each round starts with the roles back in place.
        for (int i = 0; i < 16; ++i) {
            std::uint32_t& a = v[(16 - i) & 3];
            const std::uint32_t b = v[(17 - i) & 3], c = v[(18 - i) & 3], d = v[(19 - i) & 3];
            a = rotl32(a + md4_f(b, c, d) + x[i], kShift1[i & 3]);
        }
        for (int i = 0; i < 16; ++i) {
            std::uint32_t& a = v[(16 - i) & 3];
            const std::uint32_t b = v[(17 - i) & 3], c = v[(18 - i) & 3], d = v[(19 - i) & 3];
            a = rotl32(a + md4_g(b, c, d) + x[kOrder2[i]] + 0x5A827999, kShift2[i & 3]);
        }
        for (int i = 0; i < 16; ++i) {
            std::uint32_t& a = v[(16 - i) & 3];
            const std::uint32_t b = v[(17 - i) & 3], c = v[(18 - i) & 3], d = v[(19 - i) & 3];
            a = rotl32(a + md4_h(b, c, d) + x[kOrder3[i]] + 0x6ED9EBA1, kShift3[i & 3]);
        }
        // The roles are back at their start after 48 steps, so v[i] lines up with abcd[i]. Adding
        // the old value keeps the block function from being run backwards.
        for (int i = 0; i < 4; ++i) st->abcd[i] += v[i];
    }
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    zi_mem_wipe(x, sizeof x);
    return ZI_ST_OK;
}

}  // namespace

const Z_DIGEST_CORE zi_core_md4_small = {
    zi_md4_md5_init, md4_compress, zi_md4_md5_output, nullptr, nullptr,
    sizeof(ZI_MD4_STATE), zi_md4_core_descriptor};
