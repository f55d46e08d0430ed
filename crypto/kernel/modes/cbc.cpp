#include "kernel/modes/mode_common.h"
#include "kernel/modes/modes.h"

#include <cstring>

using namespace zi_modes;

template <unsigned B>
int zi_cbc_direction(Z_CIPHER_CTX*, void* feedback, const std::uint8_t*, std::uint32_t,
                     std::uint32_t direction, std::uint32_t flags) {
    auto* fb = static_cast<ZI_CBC_FEEDBACK<B>*>(feedback);
    if (flags & kDirectionQuery) return fb->direction & 1;
    fb->direction = direction & 1;
    return 0;
}

template <unsigned B>
int zi_cbc_set_iv(Z_CIPHER_CTX*, void* feedback, const std::uint8_t* iv, std::uint32_t ivLength) {
    if (ivLength != 0 && ivLength != B) return ZI_ST_BAD_LENGTH;
    if (iv == nullptr) return 0;
    auto* fb = static_cast<ZI_CBC_FEEDBACK<B>*>(feedback);
    std::memcpy(fb->iv, iv, B);
    std::memcpy(fb->chain, iv, B);
    return 0;
}

template <unsigned B>
int zi_cbc_reset(Z_CIPHER_CTX*, void* feedback, std::uint32_t flags) {
    if (flags & kResetNothing) return 0;
    auto* fb = static_cast<ZI_CBC_FEEDBACK<B>*>(feedback);
    if (flags & kResetSaveChain) {
        std::memcpy(fb->iv, fb->chain, B);
    } else {
        std::memcpy(fb->chain, fb->iv, B);
    }
    return 0;
}

template <unsigned B>
int zi_cbc_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                  void* feedback) {
    auto* fb = static_cast<ZI_CBC_FEEDBACK<B>*>(feedback);
    const Z_BLOCK_TABLE* table = blockTable(ctx);
    std::uint32_t blocks = length / B;
    if (fb->direction & 1) {
        const void* schedule = zi_encrypt_schedule(ctx);
        for (std::uint32_t n = 0; n < blocks; ++n, in += B, out += B) {
            xorBlock<B>(fb->chain, fb->chain, in);
            table->encryptBlock(fb->chain, schedule);
            std::memcpy(out, fb->chain, B);
        }
    } else {
        const void* schedule = zi_decrypt_schedule(ctx);
        for (std::uint32_t n = 0; n < blocks; ++n, in += B, out += B) {
            std::uint8_t cipher[B];
            std::uint8_t x[B];
            std::memcpy(cipher, in, B);  // read before the output block may overwrite it
            std::memcpy(x, in, B);
            table->decryptBlock(x, schedule);
            xorBlock<B>(out, x, fb->chain);
            std::memcpy(fb->chain, cipher, B);
        }
    }
    return 0;
}

template <unsigned B>
int zi_cbc_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void* feedback, std::int32_t id,
                   std::int32_t* value, void** pointer) {
    auto* fb = static_cast<ZI_CBC_FEEDBACK<B>*>(feedback);
    switch (id) {
    case ZI_CIPHER_CTRL_CHAIN_BLOCK: return zi_answer_pointer(pointer, fb->chain);
    case ZI_CIPHER_CTRL_SAVED_IV: return zi_answer_pointer(pointer, fb->iv);
    case ZI_CIPHER_CTRL_DIRECTION: return zi_answer_number(value, fb->direction & 1);
    default: return zi_answer_nothing(value, pointer);
    }
}

#define ZI_INSTANTIATE_CBC(B)                                                                         \
    template int zi_cbc_direction<B>(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t,        \
                                     std::uint32_t, std::uint32_t);                                   \
    template int zi_cbc_set_iv<B>(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t);          \
    template int zi_cbc_reset<B>(Z_CIPHER_CTX*, void*, std::uint32_t);                                \
    template int zi_cbc_update<B>(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t,   \
                                  void*);                                                             \
    template int zi_cbc_control<B>(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void*, std::int32_t,        \
                                   std::int32_t*, void**);

ZI_INSTANTIATE_CBC(8)
ZI_INSTANTIATE_CBC(16)
