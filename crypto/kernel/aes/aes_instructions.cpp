// "x86 intel": AES on the processor's AES instructions. Every function that executes them carries
// its own target attribute, so the library still loads and runs on a processor without them; the
// records answer the usable query (ZI_CIPHER_INFO_USABLE) from the processor probe and only callers
// that asked (the selectors) run them.

#include "kernel/aes/aes.h"
#include "kernel/aes/aes_key_setup.h"
#include "kernel/aes/aes_instructions_rounds.h"
#include "kernel/aes/aes_records.h"

#include "base/status.h"
#include "kernel/info_answers.h"
#include "kernel/modes/modes.h"
#include "base/cpu_features.h"

#include <cstring>

namespace {

using namespace zi_aesni;

// ---- Key expansion --------------------------------------------------------------------

// AESKEYGENASSIST on a word placed in dword 1: dword 0 is SubWord(w), dword 1 is
// RotWord(SubWord(w)) xor the round constant (RotWord and SubWord commute).
template <int Rcon>
ZI_AESNI_INLINE __m128i assist(std::uint32_t w) {
    // The unused dwords are zero, so only the word in dword 1 matters. Rcon is a template
    // parameter because the instruction takes its constant as an immediate, fixed at compile time.
    return _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, static_cast<int>(w), 0), Rcon);
}

// The switch turns the run-time round number into that compile-time constant. Round is i / nk - 1
// from the key expansion: it reaches 9 only for 16-byte keys (i = 40, nk = 4), stops at 7 for 24
// bytes and at 6 for 32, so the default case serves round 9.
ZI_AESNI std::uint32_t subRotRcon(std::uint32_t w, int round) {
    __m128i x;
    switch (round) {
    case 0: x = assist<0x01>(w); break;
    case 1: x = assist<0x02>(w); break;
    case 2: x = assist<0x04>(w); break;
    case 3: x = assist<0x08>(w); break;
    case 4: x = assist<0x10>(w); break;
    case 5: x = assist<0x20>(w); break;
    case 6: x = assist<0x40>(w); break;
    case 7: x = assist<0x80>(w); break;
    case 8: x = assist<0x1b>(w); break;
    default: x = assist<0x36>(w); break;
    }
    return static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
}

// Reads dword 0, which the round constant does not touch, so 0 serves as a filler.
ZI_AESNI std::uint32_t subWord(std::uint32_t w) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(assist<0>(w)));
}

// The caller must have checked the length. With nk key words of 4, 6 or 8 the schedule has 10, 12
// or 14 rounds and needs 44, 52 or 60 words; the last figure is the full size of w.
ZI_AESNI void zi_aesni_expand_key(AesNiSchedule* s, const std::uint8_t* key, std::uint32_t keyLength) {
    int nk = static_cast<int>(keyLength / 4);
    s->rounds = nk + 6;
    s->keyLength = static_cast<std::int32_t>(keyLength);
    alignas(16) std::uint32_t w[60];
    std::memcpy(w, key, keyLength);
    int total = 4 * (s->rounds + 1);
    for (int i = nk; i < total; ++i) {
        std::uint32_t t = w[i - 1];
        // The word that starts each nk-word group is rotated, substituted and mixed with a
        // constant. A 32-byte key also substitutes the word in the middle of the group: i = 8
        // takes this branch, i = 12 the next one, and i = 9 to 11 neither.
        if (i % nk == 0) {
            t = subRotRcon(t, i / nk - 1);
        } else if (nk == 8 && i % nk == 4) {
            t = subWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    // The words hold the key bytes in memory order, so they can be copied straight into the vector
    // round keys. For 10 rounds that is 176 bytes; the slots of higher rounds keep what they held.
    std::memcpy(s->roundKeys, w, static_cast<std::size_t>(total) * 4);
    std::memset(w, 0, sizeof w);
    // The empty assembly takes the address of w and declares memory touched, so the compiler
    // cannot drop the preceding memset as a store nobody reads.
    __asm__ __volatile__("" : : "r"(w) : "memory");
}

// Swaps from both ends towards the middle. The round count is even, so one key stays in place:
// index 5 of 0 to 10 for 10 rounds.
ZI_AESNI void reverseRoundKeys(AesNiSchedule* s) {
    for (int i = 0, j = s->rounds; i < j; ++i, --j) {
        __m128i t = s->roundKeys[i];
        s->roundKeys[i] = s->roundKeys[j];
        s->roundKeys[j] = t;
    }
}

ZI_AESNI void zi_aesni_make_decrypt_schedule(AesNiSchedule* s) {
    reverseRoundKeys(s);
    // AESDEC expects the round keys of the equivalent inverse cipher, hence AESIMC on the inner
    // ones. The first and last keys are used outside the InvMixColumns rounds and must stay as
    // they are.
    for (int i = 1; i < s->rounds; ++i) s->roundKeys[i] = _mm_aesimc_si128(s->roundKeys[i]);
}

// Back to the encryption form: MixColumns is InvMixColumns applied three times (the
// MixColumns matrix has order 4).
ZI_AESNI void zi_aesni_make_encrypt_schedule(AesNiSchedule* s) {
    // The same inner range as in the other direction. Reversal maps that range onto itself, so
    // converting before or after it gives the same schedule.
    for (int i = 1; i < s->rounds; ++i) {
        s->roundKeys[i] = _mm_aesimc_si128(_mm_aesimc_si128(_mm_aesimc_si128(s->roundKeys[i])));
    }
    reverseRoundKeys(s);
}

// Expands a key of 16, 24 or 32 bytes; ZI_ST_BAD_LENGTH for another length.
ZiStatus niExpand(AesNiSchedule* s, const std::uint8_t* key, std::uint32_t keyLength) {
    // Checked before anything is written, so a rejected length leaves the existing schedule
    // intact.
    if (keyLength != 16 && keyLength != 24 && keyLength != 32) return ZI_ST_BAD_LENGTH;
    zi_aesni_expand_key(s, key, keyLength);
    return ZI_ST_OK;
}

// The direction rules of every AES record (aes_key_setup.h) over this schedule.
ZiStatus niKeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t direction,
                    std::uint32_t) {
    auto* s = static_cast<AesNiSchedule*>(ctx->state);
    // Only the expansion writes rounds, so the non-zero test tells the shared rules whether a
    // schedule is already there. The last two callbacks convert it in place, which allows a change
    // of direction without the key bytes.
    return zi_aes::keySetupByDirection(
        ctx, key != nullptr, s->rounds != 0, direction, [&] { return niExpand(s, key, keyLength); },
        [s] { zi_aesni_make_decrypt_schedule(s); }, [s] { zi_aesni_make_encrypt_schedule(s); });
}

ZiStatus niKeySetupEncrypt(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t,
                           std::uint32_t) {
    auto* s = static_cast<AesNiSchedule*>(ctx->state);
    // The direction parameter is ignored: CTR encrypts counter blocks whether the data is being
    // encrypted or decrypted, so this schedule never takes the decryption form.
    return zi_aes::keySetupEncryptOnly(ctx, key != nullptr, s->rounds != 0,
                                       [&] { return niExpand(s, key, keyLength); });
}

// ---- Block functions and runs ---------------------------------------------------------

ZI_AESNI void niEncryptBlock(std::uint8_t* block, const void* sched) {
    const AesNiSchedule* s = schedule(sched);
#define ZI_CALL(R) storeu(block, encrypt1<R>(loadu(block), Keys<R>(s)))
    // Picks the template instance for the schedule's round count, so the round loops have a fixed
    // length. Any count other than 10 or 12 runs as 14, so the schedule must have been expanded
    // first.
    ZI_BY_ROUNDS(s, ZI_CALL)
#undef ZI_CALL
}

ZI_AESNI void niDecryptBlock(std::uint8_t* block, const void* sched) {
    // The schedule must already be in the decryption form, reversed and with converted inner keys;
    // nothing here can detect the other form.
    const AesNiSchedule* s = schedule(sched);
#define ZI_CALL(R) storeu(block, decrypt1<R>(loadu(block), Keys<R>(s)))
    ZI_BY_ROUNDS(s, ZI_CALL)
#undef ZI_CALL
}

// The leading (length mod 64) / 16 blocks one at a time, then four per iteration.
template <int R, bool Encrypt>
ZI_AESNI void runBlocks(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const AesNiSchedule* s) {
    const Keys<R> keys(s);
    std::uint32_t blocks = length / 16;
    // With length 112, seven blocks, three are done here and four in one pass below. Bytes beyond
    // the last whole block are ignored.
    for (std::uint32_t n = blocks % 4; n != 0; --n, in += 16, out += 16) {
        storeu(out, Encrypt ? encrypt1<R>(loadu(in), keys) : decrypt1<R>(loadu(in), keys));
    }
    for (blocks /= 4; blocks != 0; --blocks, in += 64, out += 64) {
        // All four inputs are loaded before the first store, so out may be the same buffer as in.
        __m128i a = loadu(in), b = loadu(in + 16), c = loadu(in + 32), d = loadu(in + 48);
        if constexpr (Encrypt) {
            encrypt4<R>(a, b, c, d, keys);
        } else {
            decrypt4<R>(a, b, c, d, keys);
        }
        storeu(out, a);
        storeu(out + 16, b);
        storeu(out + 32, c);
        storeu(out + 48, d);
    }
}

ZI_AESNI void niEncryptMany(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const void* sched) {
    const AesNiSchedule* s = schedule(sched);
#define ZI_CALL(R) runBlocks<R, true>(in, out, length, s)
    ZI_BY_ROUNDS(s, ZI_CALL)
#undef ZI_CALL
}

ZI_AESNI void niDecryptMany(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const void* sched) {
    const AesNiSchedule* s = schedule(sched);
#define ZI_CALL(R) runBlocks<R, false>(in, out, length, s)
    ZI_BY_ROUNDS(s, ZI_CALL)
#undef ZI_CALL
}

// ---- CBC ----------------------------------------------------------------------------------

template <int R>
ZI_AESNI void cbcEncrypt(const AesNiSchedule* s, const std::uint8_t* in, std::uint8_t* out, std::uint32_t blocks,
                         std::uint8_t* chainBytes) {
    const Keys<R> keys(s);
    __m128i chain = loadu(chainBytes);
    for (; blocks != 0; --blocks, in += 16, out += 16) {
        // Each block needs the ciphertext before it, so encryption cannot be interleaved four at a
        // time as decryption is.
        chain = encrypt1<R>(_mm_xor_si128(loadu(in), chain), keys);
        storeu(out, chain);
    }
    storeu(chainBytes, chain);
}

// Every ciphertext block is loaded before the output block that may overlay it is stored.
template <int R>
ZI_AESNI void cbcDecrypt(const AesNiSchedule* s, const std::uint8_t* in, std::uint8_t* out, std::uint32_t blocks,
                         std::uint8_t* chainBytes) {
    const Keys<R> keys(s);
    __m128i chain = loadu(chainBytes);
    for (std::uint32_t n = blocks % 4; n != 0; --n, in += 16, out += 16) {
        __m128i c = loadu(in);
        storeu(out, _mm_xor_si128(decrypt1<R>(c, keys), chain));
        chain = c;
    }
    for (blocks /= 4; blocks != 0; --blocks, in += 64, out += 64) {
        __m128i c0 = loadu(in), c1 = loadu(in + 16), c2 = loadu(in + 32), c3 = loadu(in + 48);
        // decrypt4 overwrites its arguments, while the ciphertexts are still needed: c0 to c2 are
        // xored into the next three plaintexts and c3 becomes the new chain.
        __m128i a = c0, b = c1, c = c2, d = c3;
        decrypt4<R>(a, b, c, d, keys);
        storeu(out, _mm_xor_si128(a, chain));
        storeu(out + 16, _mm_xor_si128(b, c0));
        storeu(out + 32, _mm_xor_si128(c, c1));
        storeu(out + 48, _mm_xor_si128(d, c2));
        chain = c3;
    }
    // The last ciphertext block goes back to the feedback, so the next call continues the same
    // chain.
    storeu(chainBytes, chain);
}

ZI_AESNI ZiStatus niCbcUpdate(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                              void* feedback) {
    auto* fb = static_cast<ZI_CBC_FEEDBACK<16>*>(feedback);
    std::uint32_t blocks = length / 16;
    if (blocks == 0) return ZI_ST_OK;
    // Bit 0 of the direction set means encrypt. Each branch fetches the schedule for its own
    // direction, since the two forms are not interchangeable.
    if (fb->direction & 1) {
        const AesNiSchedule* s = schedule(zi_encrypt_schedule(ctx));
#define ZI_CALL(R) cbcEncrypt<R>(s, in, out, blocks, fb->chain)
        ZI_BY_ROUNDS(s, ZI_CALL)
#undef ZI_CALL
    } else {
        const AesNiSchedule* s = schedule(zi_decrypt_schedule(ctx));
#define ZI_CALL(R) cbcDecrypt<R>(s, in, out, blocks, fb->chain)
        ZI_BY_ROUNDS(s, ZI_CALL)
#undef ZI_CALL
    }
    return ZI_ST_OK;
}

// ---- Counter runs -----------------------------------------------------------------------

std::uint32_t loadBe32(const std::uint8_t* p) {
    // The casts come before the shifts because a byte would otherwise be promoted to signed int,
    // where a shift by 24 can reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

ZI_AESNI_INLINE __m128i counterBlock(__m128i base, std::uint32_t value) {
    // Dword 3 covers bytes 12..15, and the swap makes them big-endian: value 1 is stored as 00 00
    // 00 01.
    return _mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(value)), 3);
}

// Keystream of counter blocks whose bytes 12..15 count modulo 2^32 (bytes 0..11 fixed).
template <int R>
ZI_AESNI void counterRun(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const AesNiSchedule* s,
                         std::uint8_t* counter) {
    const Keys<R> keys(s);
    const __m128i base = loadu(counter);
    // The count is kept as a native number and wraps silently from 0xffffffff to 0. Carrying into
    // byte 11 is left to the callers, which split their runs at that point.
    std::uint32_t c = loadBe32(counter + 12);
    std::uint32_t blocks = length / 16;
    for (std::uint32_t n = blocks % 4; n != 0; --n, in += 16, out += 16, ++c) {
        storeu(out, _mm_xor_si128(loadu(in), encrypt1<R>(counterBlock(base, c), keys)));
    }
    for (blocks /= 4; blocks != 0; --blocks, in += 64, out += 64, c += 4) {
        __m128i a = counterBlock(base, c), b = counterBlock(base, c + 1);
        __m128i e = counterBlock(base, c + 2), d = counterBlock(base, c + 3);
        encrypt4<R>(a, b, e, d, keys);
        storeu(out, _mm_xor_si128(loadu(in), a));
        storeu(out + 16, _mm_xor_si128(loadu(in + 16), b));
        storeu(out + 32, _mm_xor_si128(loadu(in + 32), e));
        storeu(out + 48, _mm_xor_si128(loadu(in + 48), d));
    }
    std::uint32_t be = __builtin_bswap32(c);
    // Only bytes 12..15 are written back, now naming the first counter block not yet used.
    std::memcpy(counter + 12, &be, 4);
}

ZI_AESNI void zi_aesni_counter_run(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length,
                                   const void* sched, std::uint8_t* counter) {
    const AesNiSchedule* s = schedule(sched);
#define ZI_CALL(R) counterRun<R>(in, out, length, s, counter)
    ZI_BY_ROUNDS(s, ZI_CALL)
#undef ZI_CALL
}

// After bytes 12..15 wrapped to zero: the carry runs into byte 11 and down, through at most
// width - 4 bytes.
void propagateCarry(std::uint8_t* counter, std::uint32_t width) {
    // A width of 4 or less drops the carry; 16 lets it reach byte 0, and a larger width would step
    // below the block. With width 8 and bytes 8..11 at 00 00 00 ff, byte 11 becomes 0, byte 10
    // becomes 1 and the loop stops.
    for (std::uint32_t i = 11, left = width > 4 ? width - 4 : 0; left != 0; --i, --left) {
        if (++counter[i] != 0) break;
    }
}

// Whole blocks of the CTR loop: counter runs that stop only where bytes 12..15 wrap.
void niCtrRun(const void* sched, const std::uint8_t* in, std::uint8_t* out, std::uint32_t blocks,
              std::uint8_t* counter, std::uint32_t width) {
    while (blocks != 0) {
        // Ranges from 1 to 2^32, hence 64 bits. For a count of 0xfffffffe and 5 blocks, the first
        // run takes 2, the carry follows, and the second run takes 3 from zero.
        std::uint64_t untilWrap = 0x100000000ull - loadBe32(counter + 12);
        std::uint32_t n = blocks < untilWrap ? blocks : static_cast<std::uint32_t>(untilWrap);
        // The byte count is formed in 32 bits, so blocks must stay below 2^28.
        zi_aesni_counter_run(in, out, n * 16, sched, counter);
        if (n == untilWrap) propagateCarry(counter, width);
        in += 16 * static_cast<std::size_t>(n);
        out += 16 * static_cast<std::size_t>(n);
        blocks -= n;
    }
}

ZiStatus niCtrUpdate(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length, void* feedback) {
    return zi_ctr_update_with(ctx, out, in, length, feedback, niCtrRun);
}

// ---- Records ------------------------------------------------------------------------------

ZiStatus niInfo(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void*, std::int32_t id, std::int32_t* value, void**) {
    // Other ids are accepted with success and leave the value untouched.
    if (id == ZI_CIPHER_INFO_USABLE) return zi_answer_number(value, zi_cpu_has_feature(ZI_CPU_AES));
    return ZI_ST_OK;
}

constexpr Z_BLOCK_TABLE kNiBlocks = {niEncryptBlock, niDecryptBlock, niEncryptMany, niDecryptMany};
// Counter mode needs the forward cipher alone, so the decryption entries are null and must not be
// called.
constexpr Z_BLOCK_TABLE kNiEncryptBlocks = {niEncryptBlock, nullptr, niEncryptMany, nullptr};
constexpr ZI_AES_CTR_RUN_TABLE kNiCounterRun = {zi_aesni_counter_run, nullptr};

using namespace zi_aes;

// The round keys are read with aligned loads, which fault on a misaligned address; each of these
// records therefore carries ZI_CIPHER_ALIGN16 for its state.
constexpr Z_CIPHER_METHOD kEcb =
    ecbRecord("aes-ecb x86 intel", niKeySetup, zi_ecb_update, &kNiBlocks, ZI_CIPHER_ALIGN16, niInfo);
constexpr Z_CIPHER_METHOD kCbc =
    cbcRecord("aes-cbc x86 intel", niKeySetup, niCbcUpdate, &kNiBlocks, ZI_CIPHER_ALIGN16, niInfo);
constexpr Z_CIPHER_METHOD kCtr =
    ctrRecord("aes-ctr x86 intel", niKeySetupEncrypt, niCtrUpdate, &kNiEncryptBlocks, ZI_CIPHER_ALIGN16, niInfo);
constexpr Z_CIPHER_METHOD kCtrLen = ctrRecord("aes-ctr x86 intel len", niKeySetupEncrypt, zi_aes_ctr_len_update,
                                              &kNiCounterRun, ZI_CIPHER_ALIGN16, niInfo);

}  // namespace

// Reaches the cipher only through the run function in the record's block table, so that table must
// be a ZI_AES_CTR_RUN_TABLE. The run counts in bytes 12..15 alone; this function splits the data
// and adds the carry.
ZiStatus zi_aes_ctr_len_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                               void* feedback) {
    auto* fb = static_cast<ZI_CTR_FEEDBACK*>(feedback);
    auto run = static_cast<const ZI_AES_CTR_RUN_TABLE*>(ctx->method->blockTable)->run;
    const void* sched = zi_encrypt_schedule(ctx);
    std::uint32_t width = zi_ctr_width(fb);
    if (length == 0) return ZI_ST_OK;

    // 1. The rest of the saved keystream block.
    unsigned p = fb->position % 16;
    // Position 0 means no keystream is left over. From position 13 with 5 bytes, bytes 13 to 15
    // are used, p returns to 0 and 2 bytes remain for the steps below.
    while (p != 0 && length != 0) {
        *out++ = *in++ ^ fb->keystream[p];
        p = (p + 1) % 16;
        --length;
    }
    if (length == 0) {
        fb->position = static_cast<std::uint16_t>(p % 16);
        return ZI_ST_OK;
    }

    // 2. The runs want a 16-byte aligned counter block.
    alignas(16) std::uint8_t local[16];
    bool aligned = (reinterpret_cast<std::uintptr_t>(fb->counter) & 15) == 0;
    std::uint8_t* counter = aligned ? fb->counter : local;
    if (!aligned) std::memcpy(local, fb->counter, 16);

    // 3. Whole blocks, split where bytes 12..15 wrap.
    while (length >= 16) {
        std::uint64_t c = loadBe32(counter + 12);
        std::uint64_t blocks = length / 16;
        // Ending exactly on the wrap counts too: at 0xffffffff with one block the counter becomes
        // zero and the carry is due. When this holds, the distance to the wrap is at most blocks,
        // so it fits in n.
        bool wraps = c + blocks >= 0x100000000ull;
        std::uint32_t n = wraps ? static_cast<std::uint32_t>(0x100000000ull - c) : static_cast<std::uint32_t>(blocks);
        run(in, out, n * 16, sched, counter);
        if (wraps) propagateCarry(counter, width);
        in += 16 * static_cast<std::size_t>(n);
        out += 16 * static_cast<std::size_t>(n);
        length -= n * 16;
    }

    // 4. A tail: one keystream block from 16 zero bytes, kept for the next call.
    p = 0;
    if (length != 0) {
        static constexpr std::uint8_t kZero[16] = {};
        // Encrypting zeros yields the bare keystream, and the run advances the counter by one
        // block. A zero count afterwards can only mean that this step wrapped.
        run(kZero, fb->keystream, 16, sched, counter);
        if (loadBe32(counter + 12) == 0) propagateCarry(counter, width);
        for (std::uint32_t i = 0; i < length; ++i) out[i] = in[i] ^ fb->keystream[i];
        // The next call resumes at the first unused keystream byte: 21 bytes from position 0 make
        // one whole block and a tail of 5, leaving position 5.
        p = length;
    }

    // 5.
    if (!aligned) std::memcpy(fb->counter, local, 16);
    fb->position = static_cast<std::uint16_t>(p % 16);
    return ZI_ST_OK;
}

// The records are constants with static storage, so the returned pointers stay valid for the life
// of the program and need no release.
const Z_CIPHER_METHOD* zi_method_aes_ecb_x86_intel() { return &kEcb; }
const Z_CIPHER_METHOD* zi_method_aes_cbc_x86_intel() { return &kCbc; }
const Z_CIPHER_METHOD* zi_method_aes_ctr_x86_intel() { return &kCtr; }
const Z_CIPHER_METHOD* zi_method_aes_ctr_x86_intel_len() { return &kCtrLen; }
