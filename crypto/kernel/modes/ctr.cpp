/*
 * Runs a 16-byte block cipher in counter mode, where encryption and decryption are the same XOR
 * with encrypted counter blocks. ctrUpdate splits the data into leftover keystream, whole blocks
 * and a tail, and leaves the block work to a callable. zi_ctr_update supplies one built on the
 * cipher's block table, zi_ctr_update_with one that wraps a routine given by the caller. The
 * feedback state holds the counter, its width, the saved keystream block and the position in it,
 * so a message can be split at any byte.
 */
#include "kernel/modes/mode_common.h"
#include "kernel/modes/modes.h"

#include "base/secure_mem.h"

#include <cstring>

using namespace zi_modes;

int zi_ctr_direction(Z_CIPHER_CTX*, void* feedback, const std::uint8_t*, std::uint32_t,
                     std::uint32_t direction, std::uint32_t flags) {
    return setDirection<ZI_CTR_FEEDBACK>(feedback, direction, flags);
}

ZiStatus zi_ctr_set_iv(Z_CIPHER_CTX*, void* feedback, const std::uint8_t* iv, std::uint32_t ivLength) {
    return setChainIv<16, ZI_CTR_FEEDBACK>(feedback, iv, ivLength);
}

ZiStatus zi_ctr_reset(Z_CIPHER_CTX*, void* feedback, std::uint32_t flags) {
    return resetChain<16, ZI_CTR_FEEDBACK>(feedback, flags);
}

namespace {

// The callable must XOR the keystream for the given number of blocks into src, write it to dst,
// and move the counter on by that many blocks. Nothing here advances the counter, so a callable
// that did not would repeat keystream.
template <typename Run>
ZiStatus ctrUpdate(std::uint8_t* out, const std::uint8_t* in, std::uint32_t length, ZI_CTR_FEEDBACK* fb,
                   Run&& run) {
    std::uint32_t width = zi_ctr_width(fb);
    unsigned pos = fb->position % 16;

    // The rest of the keystream block from an earlier call.
    if (pos != 0) {
        // With pos = 10 and length = 40, 6 bytes come from the saved block, 32 go through as two
        // whole blocks, and a tail of 2 leaves pos at 2. A short call that does not finish the
        // block leaves nothing for the steps below.
        unsigned n = length < 16 - pos ? length : 16 - pos;
        for (unsigned i = 0; i < n; ++i) out[i] = in[i] ^ fb->keystream[pos + i];
        in += n;
        out += n;
        length -= n;
        pos = (pos + n) % 16;
    }
    std::uint32_t blocks = length / 16;
    if (blocks != 0) {
        run(in, out, blocks, fb->counter, width);
        in += 16 * blocks;
        out += 16 * blocks;
        length -= 16 * blocks;
    }
    // A tail: a whole keystream block is made and kept, and the counter moves past it.
    if (length != 0) {
        static constexpr std::uint8_t kZero[16] = {};
        // XOR with zeros gives the keystream itself, so the same callable can fill the saved
        // block.
        run(kZero, fb->keystream, 1, fb->counter, width);
        for (unsigned i = 0; i < length; ++i) out[i] = in[i] ^ fb->keystream[i];
        pos = length;
    }
    fb->position = static_cast<std::uint16_t>(pos);
    return ZI_ST_OK;
}

}  // namespace

ZiStatus zi_ctr_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                       void* feedback) {
    const Z_BLOCK_TABLE* table = blockTable(ctx);
    const void* schedule = zi_encrypt_schedule(ctx);
    // Counter blocks are encrypted a batch at a time through the core's many-blocks run, so
    // the core can work on several independent blocks at once.
    constexpr std::uint32_t kBatch = 8;
    auto run = [&](const std::uint8_t* src, std::uint8_t* dst, std::uint32_t blocks, std::uint8_t* counter,
                   std::uint32_t width) {
        std::uint8_t keystream[16 * kBatch];
        while (blocks != 0) {
            std::uint32_t n = blocks < kBatch ? blocks : kBatch;
            for (std::uint32_t b = 0; b < n; ++b) {
                // The counter is copied before it is incremented, so the first block uses the
                // value set as IV. The buffer holds counter blocks at first and is then encrypted
                // in place into keystream.
                std::memcpy(keystream + 16 * b, counter, 16);
                zi_ctr_increment(counter, width);
            }
            if (table->encryptMany != nullptr) {
                table->encryptMany(keystream, keystream, 16 * n, schedule);
            } else {
                for (std::uint32_t b = 0; b < n; ++b) table->encryptBlock(keystream + 16 * b, schedule);
            }
            // src and dst move along inside this loop, which is why the batch loop only has to
            // count blocks down.
            for (std::uint32_t b = 0; b < n; ++b, src += 16, dst += 16) xorBlock<16>(dst, src, keystream + 16 * b);
            blocks -= n;
        }
        // Keystream XORed with the ciphertext gives back the plaintext, so it must not stay on the
        // stack.
        zi_mem_wipe(keystream, sizeof keystream);
    };
    return ctrUpdate(out, in, length, static_cast<ZI_CTR_FEEDBACK*>(feedback), run);
}

ZiStatus zi_ctr_update_with(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                            void* feedback, ZI_CTR_RUN run) {
    const void* schedule = zi_encrypt_schedule(ctx);
    // Adapts the routine to the signature ctrUpdate expects by adding the key schedule as first
    // argument.
    auto call = [&](const std::uint8_t* src, std::uint8_t* dst, std::uint32_t blocks, std::uint8_t* counter,
                    std::uint32_t width) { run(schedule, src, dst, blocks, counter, width); };
    return ctrUpdate(out, in, length, static_cast<ZI_CTR_FEEDBACK*>(feedback), call);
}

ZiStatus zi_ctr_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void* feedback, std::int32_t id,
                        std::int32_t* value, void** pointer) {
    auto* fb = static_cast<ZI_CTR_FEEDBACK*>(feedback);
    // Checks a state that was brought in from elsewhere before it is used. Width 0 is accepted
    // here, although the width control below never stores it.
    if (id == ZI_CIPHER_CTRL_IMPORTED) {
        // The counter is the last `width` bytes of the 16-byte block (0 meaning 4, and set
        // only to 4..16); the position indexes the saved keystream block.
        bool widthOk = fb->width == 0 || (fb->width >= 4 && fb->width <= 16);
        return widthOk && fb->position < 16 ? ZI_ST_OK : ZI_ST_BAD_DATA;
    }
    if (id == ZI_CIPHER_CTRL_COUNTER_WIDTH) {
        if (value == nullptr) return ZI_ST_OK;
        // Out-of-range widths are clamped, not refused: 2 becomes 4 and 20 becomes 16. The width
        // in effect is written back through value, so the caller can see what was set.
        std::int32_t width = *value < 4 ? 4 : *value > 16 ? 16 : *value;
        fb->width = static_cast<std::uint16_t>(width);
        *value = width;
        return ZI_ST_OK;
    }
    // Every other id gets the answer shared by the chained modes.
    return answerChainControl<16, ZI_CTR_FEEDBACK>(feedback, id, value, pointer);
}
