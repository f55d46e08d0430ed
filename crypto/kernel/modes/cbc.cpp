/*
 * Runs a block cipher in CBC mode for 8-byte and 16-byte blocks. The direction, IV, reset and
 * control functions hand the feedback state to shared chain helpers, and zi_cbc_update does the
 * actual work. The state carries the direction and the chain block, which is the last ciphertext
 * block, from one update to the next. So direction and IV must be in place before the first
 * update, and a message may be split over several calls at block boundaries.
 */
#include "kernel/modes/mode_common.h"
#include "kernel/modes/modes.h"

#include "base/secure_mem.h"

#include <cstring>

using namespace zi_modes;

template <unsigned B>
int zi_cbc_direction(Z_CIPHER_CTX*, void* feedback, const std::uint8_t*, std::uint32_t,
                     std::uint32_t direction, std::uint32_t flags) {
    return setDirection<ZI_CBC_FEEDBACK<B>>(feedback, direction, flags);
}

template <unsigned B>
ZiStatus zi_cbc_set_iv(Z_CIPHER_CTX*, void* feedback, const std::uint8_t* iv, std::uint32_t ivLength) {
    return setChainIv<B, ZI_CBC_FEEDBACK<B>>(feedback, iv, ivLength);
}

template <unsigned B>
ZiStatus zi_cbc_reset(Z_CIPHER_CTX*, void* feedback, std::uint32_t flags) {
    return resetChain<B, ZI_CBC_FEEDBACK<B>>(feedback, flags);
}

template <unsigned B>
ZiStatus zi_cbc_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                       void* feedback) {
    auto* fb = static_cast<ZI_CBC_FEEDBACK<B>*>(feedback);
    const Z_BLOCK_TABLE* table = blockTable(ctx);
    // Whole blocks only: 20 bytes with B = 16 process one block, and the other 4 are neither read
    // nor reported. Padding and buffering are up to the caller.
    std::uint32_t blocks = length / B;
    if (fb->direction & 1) {
        const void* schedule = zi_encrypt_schedule(ctx);
        // Each block needs the ciphertext of the one before, so encryption cannot be batched. The
        // input is mixed into the chain before the output is written, which lets out equal in.
        for (std::uint32_t n = 0; n < blocks; ++n, in += B, out += B) {
            xorBlock<B>(fb->chain, fb->chain, in);
            table->encryptBlock(fb->chain, schedule);
            std::memcpy(out, fb->chain, B);
        }
    } else {
        // Decryption has no chain between the block operations, so a batch of ciphertext
        // blocks is copied aside (the output may overwrite the input) and decrypted together.
        constexpr std::uint32_t kBatch = 8;
        const void* schedule = zi_decrypt_schedule(ctx);
        std::uint8_t cipher[B * kBatch];
        std::uint8_t plain[B * kBatch];
        while (blocks != 0) {
            std::uint32_t n = blocks < kBatch ? blocks : kBatch;
            std::memcpy(cipher, in, B * n);
            // The many-blocks routine is optional in the table and takes a byte count, not a block
            // count. Without it, the blocks are decrypted one at a time in place.
            if (table->decryptMany != nullptr) {
                table->decryptMany(cipher, plain, B * n, schedule);
            } else {
                std::memcpy(plain, cipher, B * n);
                for (std::uint32_t b = 0; b < n; ++b) table->decryptBlock(plain + B * b, schedule);
            }
            // The first block of a batch is combined with the chain from the batch or call before.
            // Block b after it uses saved ciphertext block b - 1, so with n = 3 the partners are
            // chain, cipher 0 and cipher 1.
            xorBlock<B>(out, plain, fb->chain);
            for (std::uint32_t b = 1; b < n; ++b) xorBlock<B>(out + B * b, plain + B * b, cipher + B * (b - 1));
            // Must come after the first block has used the old chain, and must read the saved
            // copy, because with in-place output the input already holds plaintext.
            std::memcpy(fb->chain, cipher + B * (n - 1), B);
            in += B * n;
            out += B * n;
            blocks -= n;
        }
        // Up to eight blocks of raw decrypted data would otherwise stay on the stack. The other
        // buffer holds only ciphertext.
        zi_mem_wipe(plain, sizeof plain);
    }
    return ZI_ST_OK;
}

template <unsigned B>
ZiStatus zi_cbc_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void* feedback, std::int32_t id,
                        std::int32_t* value, void** pointer) {
    return answerChainControl<B, ZI_CBC_FEEDBACK<B>>(feedback, id, value, pointer);
}

// The template bodies are in this source file, so other files can link only to the block sizes
// instantiated here. A new size needs its own line below.
#define ZI_INSTANTIATE_CBC(B)                                                                         \
    template int zi_cbc_direction<B>(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t,        \
                                     std::uint32_t, std::uint32_t);                                   \
    template ZiStatus zi_cbc_set_iv<B>(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t);          \
    template ZiStatus zi_cbc_reset<B>(Z_CIPHER_CTX*, void*, std::uint32_t);                                \
    template ZiStatus zi_cbc_update<B>(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t,   \
                                       void*);                                                             \
    template ZiStatus zi_cbc_control<B>(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void*, std::int32_t,        \
                                        std::int32_t*, void**);

ZI_INSTANTIATE_CBC(8)
ZI_INSTANTIATE_CBC(16)
