#include "kernel/modes/mode_common.h"
#include "kernel/modes/modes.h"

#include <cstring>

using namespace zi_modes;

template <unsigned B>
int zi_cbc_direction(Z_CIPHER_CTX*, void* feedback, const std::uint8_t*, std::uint32_t,
                     std::uint32_t direction, std::uint32_t flags) {
    return setDirection<ZI_CBC_FEEDBACK<B>>(feedback, direction, flags);
}

template <unsigned B>
int zi_cbc_set_iv(Z_CIPHER_CTX*, void* feedback, const std::uint8_t* iv, std::uint32_t ivLength) {
    return setChainIv<B, ZI_CBC_FEEDBACK<B>>(feedback, iv, ivLength);
}

template <unsigned B>
int zi_cbc_reset(Z_CIPHER_CTX*, void* feedback, std::uint32_t flags) {
    return resetChain<B, ZI_CBC_FEEDBACK<B>>(feedback, flags);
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
    return answerChainControl<B, ZI_CBC_FEEDBACK<B>>(feedback, id, value, pointer);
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
