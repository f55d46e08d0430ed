/*
 * Encrypts or decrypts whole blocks independently of each other, with no IV and no chaining. The
 * direction slot stores one bit in the feedback area, and the update slot reads it to pick the
 * block function and the key schedule, so the direction must be set before data is processed.
 */
#include "kernel/modes/mode_common.h"
#include "kernel/modes/modes.h"

#include <cstring>

using namespace zi_modes;

// With the query flag the stored bit is returned and nothing changes; otherwise the bit is stored
// and the result is 0.
int zi_ecb_direction(Z_CIPHER_CTX*, void* feedback, const std::uint8_t*, std::uint32_t,
                     std::uint32_t direction, std::uint32_t flags) {
    return setDirection<ZI_ECB_FEEDBACK>(feedback, direction, flags);
}

// Whole blocks only; bytes after the last whole block are neither read nor written.
ZiStatus zi_ecb_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                       void* feedback) {
    const Z_BLOCK_TABLE* table = blockTable(ctx);
    std::uint32_t blockSize = ctx->method->blockSize;
    // With 16-byte blocks a length of 35 gives 32, and a length of 15 gives 0 and returns early.
    std::uint32_t whole = length - length % blockSize;
    if (whole == 0) return ZI_ST_OK;
    bool encrypt = static_cast<ZI_ECB_FEEDBACK*>(feedback)->direction & 1;
    auto many = encrypt ? table->encryptMany : table->decryptMany;
    const void* schedule = encrypt ? zi_encrypt_schedule(ctx) : zi_decrypt_schedule(ctx);
    // The many-blocks function takes input and output separately, so it needs no copy beforehand.
    if (many != nullptr) {
        many(in, out, whole, schedule);
        return ZI_ST_OK;
    }
    auto one = encrypt ? table->encryptBlock : table->decryptBlock;
    // The one-block function works in place, so the input must first be in the output buffer;
    // memmove allows the two to overlap.
    if (out != in) std::memmove(out, in, whole);
    for (std::uint32_t i = 0; i < whole; i += blockSize) one(out + i, schedule);
    return ZI_ST_OK;
}

ZiStatus zi_ecb_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void* feedback, std::int32_t id,
                        std::int32_t* value, void** pointer) {
    auto* fb = static_cast<ZI_ECB_FEEDBACK*>(feedback);
    if (id == ZI_CIPHER_CTRL_DIRECTION) return zi_answer_number(value, fb->direction & 1);
    return zi_answer_nothing(value, pointer);
}
