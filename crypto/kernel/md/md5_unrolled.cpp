// MD5 compression for the x64 record: all 64 steps unrolled, constants as immediates. It
// shares the state layout of the portable record but does not use its table pointer.

#include "kernel/md/md_cores.h"
#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"

using namespace zi_digest_bytes;

namespace {

// G(x, y, z) = (x & z) | (y & ~z) has disjoint halves, so it is added half by half and
// each half joins the sum without waiting for the other.
#define MD5_STEP_F(a, b, c, d, k, t, s) a = b + rotl32(a + (((c ^ d) & b) ^ d) + x[k] + (t), s)
// In each step b is the word the step before has just written. The term with b is added last, so
// the rest of the sum can be computed while b is still on its way. Plain addition equals the OR
// because no bit is set in both halves.
#define MD5_STEP_G(a, b, c, d, k, t, s) a = b + rotl32(a + (~d & c) + x[k] + (t) + (d & b), s)
// The macros read the local array x by name and assign to their first argument, so they work only
// inside a function that has such an x, with plain variables for a to d.
#define MD5_STEP_H(a, b, c, d, k, t, s) a = b + rotl32(a + (b ^ c ^ d) + x[k] + (t), s)
#define MD5_STEP_I(a, b, c, d, k, t, s) a = b + rotl32(a + (c ^ (b | ~d)) + x[k] + (t), s)

// Gives the same result as md5_compress_small for the same state and data, with the loops written
// out and no access to st->t. A change to the steps of one must be made in the other.
ZiStatus md5_compress_unrolled(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_MD5_STATE*>(core);
    // The chaining words stay in locals across all blocks and go back to the state once, after the
    // loop. With fewer than 64 bytes the loop is skipped and the same values are written back.
    std::uint32_t s0 = st->abcd[0], s1 = st->abcd[1], s2 = st->abcd[2], s3 = st->abcd[3];
    std::uint32_t x[16];
    for (; length >= 64; length -= 64, data += 64) {
        for (int i = 0; i < 16; ++i) x[i] = load_le32(data + 4 * i);
        // The steps work on copies, because s0 to s3 must still hold the block's input value for
        // the additions at the end.
        std::uint32_t a = s0, b = s1, c = s2, d = s3;

        // Round 1 takes the message words in order. Its function ((c ^ d) & b) ^ d is the choice
        // "c where b is 1, else d" with one operation fewer: a bit of b at 1 leaves c ^ d ^ d = c,
        // a bit at 0 leaves d.
        MD5_STEP_F(a, b, c, d, 0, 0xd76aa478, 7);
        MD5_STEP_F(d, a, b, c, 1, 0xe8c7b756, 12);
        MD5_STEP_F(c, d, a, b, 2, 0x242070db, 17);
        MD5_STEP_F(b, c, d, a, 3, 0xc1bdceee, 22);
        // Four steps bring the variable names back to a, b, c, d, so the argument pattern repeats
        // from here with the next four words.
        MD5_STEP_F(a, b, c, d, 4, 0xf57c0faf, 7);
        MD5_STEP_F(d, a, b, c, 5, 0x4787c62a, 12);
        MD5_STEP_F(c, d, a, b, 6, 0xa8304613, 17);
        MD5_STEP_F(b, c, d, a, 7, 0xfd469501, 22);
        MD5_STEP_F(a, b, c, d, 8, 0x698098d8, 7);
        MD5_STEP_F(d, a, b, c, 9, 0x8b44f7af, 12);
        MD5_STEP_F(c, d, a, b, 10, 0xffff5bb1, 17);
        MD5_STEP_F(b, c, d, a, 11, 0x895cd7be, 22);
        MD5_STEP_F(a, b, c, d, 12, 0x6b901122, 7);
        MD5_STEP_F(d, a, b, c, 13, 0xfd987193, 12);
        MD5_STEP_F(c, d, a, b, 14, 0xa679438e, 17);
        MD5_STEP_F(b, c, d, a, 15, 0x49b40821, 22);

        // Round 2 steps the word index by 5 modulo 16, starting at 1: 1, 6, 11, then 16 wraps to
        // 0. The constants carry on from the seventeenth entry of the portable table.
        MD5_STEP_G(a, b, c, d, 1, 0xf61e2562, 5);
        MD5_STEP_G(d, a, b, c, 6, 0xc040b340, 9);
        MD5_STEP_G(c, d, a, b, 11, 0x265e5a51, 14);
        MD5_STEP_G(b, c, d, a, 0, 0xe9b6c7aa, 20);
        MD5_STEP_G(a, b, c, d, 5, 0xd62f105d, 5);
        MD5_STEP_G(d, a, b, c, 10, 0x02441453, 9);
        MD5_STEP_G(c, d, a, b, 15, 0xd8a1e681, 14);
        MD5_STEP_G(b, c, d, a, 4, 0xe7d3fbc8, 20);
        MD5_STEP_G(a, b, c, d, 9, 0x21e1cde6, 5);
        MD5_STEP_G(d, a, b, c, 14, 0xc33707d6, 9);
        MD5_STEP_G(c, d, a, b, 3, 0xf4d50d87, 14);
        MD5_STEP_G(b, c, d, a, 8, 0x455a14ed, 20);
        MD5_STEP_G(a, b, c, d, 13, 0xa9e3e905, 5);
        MD5_STEP_G(d, a, b, c, 2, 0xfcefa3f8, 9);
        MD5_STEP_G(c, d, a, b, 7, 0x676f02d9, 14);
        MD5_STEP_G(b, c, d, a, 12, 0x8d2a4c8a, 20);

        // Round 3 steps the index by 3, starting at 5: 5, 8, 11, 14, then 17 wraps to 1.
        MD5_STEP_H(a, b, c, d, 5, 0xfffa3942, 4);
        MD5_STEP_H(d, a, b, c, 8, 0x8771f681, 11);
        MD5_STEP_H(c, d, a, b, 11, 0x6d9d6122, 16);
        MD5_STEP_H(b, c, d, a, 14, 0xfde5380c, 23);
        MD5_STEP_H(a, b, c, d, 1, 0xa4beea44, 4);
        MD5_STEP_H(d, a, b, c, 4, 0x4bdecfa9, 11);
        MD5_STEP_H(c, d, a, b, 7, 0xf6bb4b60, 16);
        MD5_STEP_H(b, c, d, a, 10, 0xbebfbc70, 23);
        MD5_STEP_H(a, b, c, d, 13, 0x289b7ec6, 4);
        MD5_STEP_H(d, a, b, c, 0, 0xeaa127fa, 11);
        MD5_STEP_H(c, d, a, b, 3, 0xd4ef3085, 16);
        MD5_STEP_H(b, c, d, a, 6, 0x04881d05, 23);
        MD5_STEP_H(a, b, c, d, 9, 0xd9d4d039, 4);
        MD5_STEP_H(d, a, b, c, 12, 0xe6db99e5, 11);
        MD5_STEP_H(c, d, a, b, 15, 0x1fa27cf8, 16);
        MD5_STEP_H(b, c, d, a, 2, 0xc4ac5665, 23);

        // Round 4 steps the index by 7, starting at 0: 0, 7, 14, then 21 wraps to 5. The last step
        // has 7 * 15 = 105, which is word 9.
        MD5_STEP_I(a, b, c, d, 0, 0xf4292244, 6);
        MD5_STEP_I(d, a, b, c, 7, 0x432aff97, 10);
        MD5_STEP_I(c, d, a, b, 14, 0xab9423a7, 15);
        MD5_STEP_I(b, c, d, a, 5, 0xfc93a039, 21);
        MD5_STEP_I(a, b, c, d, 12, 0x655b59c3, 6);
        MD5_STEP_I(d, a, b, c, 3, 0x8f0ccc92, 10);
        MD5_STEP_I(c, d, a, b, 10, 0xffeff47d, 15);
        MD5_STEP_I(b, c, d, a, 1, 0x85845dd1, 21);
        MD5_STEP_I(a, b, c, d, 8, 0x6fa87e4f, 6);
        MD5_STEP_I(d, a, b, c, 15, 0xfe2ce6e0, 10);
        MD5_STEP_I(c, d, a, b, 6, 0xa3014314, 15);
        MD5_STEP_I(b, c, d, a, 13, 0x4e0811a1, 21);
        MD5_STEP_I(a, b, c, d, 4, 0xf7537e82, 6);
        MD5_STEP_I(d, a, b, c, 11, 0xbd3af235, 10);
        MD5_STEP_I(c, d, a, b, 2, 0x2ad7d2bb, 15);
        MD5_STEP_I(b, c, d, a, 9, 0xeb86d391, 21);

        // Sixteen steps per round leave a to d in their first roles, so each is added to the word
        // it was copied from.
        s0 += a;
        s1 += b;
        s2 += c;
        s3 += d;
    }
    st->abcd[0] = s0;
    st->abcd[1] = s1;
    st->abcd[2] = s2;
    st->abcd[3] = s3;
    // The schedule held message words (for HMAC, key bytes): it goes with the call.
    zi_mem_wipe(x, sizeof x);
    return ZI_ST_OK;
}

}  // namespace

// The shared init can be used directly since this compression needs no table pointer. The state
// size and descriptor are still those of the portable record, so t takes up room here without
// being read.
const Z_DIGEST_CORE zi_core_md5_k8_64 = {
    zi_md4_md5_init, md5_compress_unrolled, zi_md4_md5_output, nullptr, nullptr,
    sizeof(ZI_MD5_STATE), zi_md5_core_descriptor};
