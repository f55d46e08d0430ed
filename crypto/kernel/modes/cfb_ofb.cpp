#include "kernel/modes/mode_common.h"
#include "kernel/modes/modes.h"

#include <cstring>

using namespace zi_modes;

template <unsigned B>
int zi_stream_direction(Z_CIPHER_CTX*, void* feedback, const std::uint8_t*, std::uint32_t,
                        std::uint32_t direction, std::uint32_t flags) {
    auto* fb = static_cast<ZI_STREAM_FEEDBACK<B>*>(feedback);
    if (flags & kDirectionQuery) return fb->direction & 1;
    fb->direction = direction & 1;
    fb->position = 0;
    return 0;
}

template <unsigned B>
int zi_stream_set_iv(Z_CIPHER_CTX*, void* feedback, const std::uint8_t* iv, std::uint32_t ivLength) {
    if (ivLength != 0 && ivLength != B) return ZI_ST_BAD_LENGTH;
    if (iv == nullptr) return 0;
    auto* fb = static_cast<ZI_STREAM_FEEDBACK<B>*>(feedback);
    std::memcpy(fb->iv, iv, B);
    std::memcpy(fb->reg, iv, B);
    fb->position = 0;
    return 0;
}

template <unsigned B>
int zi_stream_reset(Z_CIPHER_CTX*, void* feedback, std::uint32_t flags) {
    if (flags & kResetNothing) return 0;
    auto* fb = static_cast<ZI_STREAM_FEEDBACK<B>*>(feedback);
    if (flags & kResetSaveChain) {
        std::memcpy(fb->iv, fb->reg, B);
    } else {
        std::memcpy(fb->reg, fb->iv, B);
    }
    fb->position = 0;
    return 0;
}

namespace {

// CFB: the register takes each ciphertext byte, the output when encrypting and the input when
// decrypting. Input is read before the output byte is written, so in place works.
template <unsigned B>
inline void cfbBytes(std::uint8_t* reg, unsigned from, std::uint8_t* out, const std::uint8_t* in,
                     unsigned count, bool encrypt) {
    for (unsigned i = 0; i < count; ++i) {
        std::uint8_t c = in[i];
        std::uint8_t o = c ^ reg[from + i];
        reg[from + i] = encrypt ? o : c;
        out[i] = o;
    }
}

}  // namespace

template <unsigned B>
int zi_cfb_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                  void* feedback) {
    auto* fb = static_cast<ZI_STREAM_FEEDBACK<B>*>(feedback);
    const Z_BLOCK_TABLE* table = blockTable(ctx);
    const void* schedule = zi_encrypt_schedule(ctx);
    bool encrypt = fb->direction & 1;
    unsigned pos = fb->position % B;

    if (pos != 0) {
        unsigned n = length < B - pos ? length : B - pos;
        cfbBytes<B>(fb->reg, pos, out, in, n, encrypt);
        in += n;
        out += n;
        length -= n;
        pos = (pos + n) % B;
    }
    for (; length >= B; length -= B, in += B, out += B) {
        table->encryptBlock(fb->reg, schedule);
        std::uint8_t c[B];
        std::memcpy(c, in, B);
        xorBlock<B>(out, c, fb->reg);
        std::memcpy(fb->reg, encrypt ? out : c, B);
    }
    if (length != 0) {
        table->encryptBlock(fb->reg, schedule);
        cfbBytes<B>(fb->reg, 0, out, in, length, encrypt);
        pos = length;
    }
    fb->position = static_cast<std::uint16_t>(pos);
    return 0;
}

template <unsigned B>
int zi_ofb_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                  void* feedback) {
    auto* fb = static_cast<ZI_STREAM_FEEDBACK<B>*>(feedback);
    const Z_BLOCK_TABLE* table = blockTable(ctx);
    const void* schedule = zi_encrypt_schedule(ctx);
    unsigned pos = fb->position % B;

    for (; pos == 0 && length >= B; length -= B, in += B, out += B) {
        table->encryptBlock(fb->reg, schedule);
        xorBlock<B>(out, in, fb->reg);
    }
    while (length != 0) {
        if (pos == 0) table->encryptBlock(fb->reg, schedule);
        unsigned n = length < B - pos ? length : B - pos;
        for (unsigned i = 0; i < n; ++i) out[i] = in[i] ^ fb->reg[pos + i];
        in += n;
        out += n;
        length -= n;
        pos = (pos + n) % B;
    }
    fb->position = static_cast<std::uint16_t>(pos);
    return 0;
}

template <unsigned B>
int zi_stream_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void* feedback, std::int32_t id,
                      std::int32_t* value, void** pointer) {
    auto* fb = static_cast<ZI_STREAM_FEEDBACK<B>*>(feedback);
    switch (id) {
    case ZI_CIPHER_CTRL_CHAIN_BLOCK: return zi_answer_pointer(pointer, fb->reg);
    case ZI_CIPHER_CTRL_SAVED_IV: return zi_answer_pointer(pointer, fb->iv);
    case ZI_CIPHER_CTRL_DIRECTION: return zi_answer_number(value, fb->direction & 1);
    case ZI_CIPHER_CTRL_POSITION: return zi_answer_number(value, fb->position);
    case ZI_CIPHER_CTRL_SET_POSITION: {
        if (value == nullptr) return ZI_ST_NULL_ARG;
        // A position past the block would index outside the register.
        auto position = static_cast<std::uint16_t>(*value);
        if (position >= B) return ZI_ST_BAD_PARAMETER;
        fb->position = position;
        return 0;
    }
    default: return zi_answer_nothing(value, pointer);
    }
}

#define ZI_INSTANTIATE_STREAM(B)                                                                      \
    template int zi_stream_direction<B>(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t,     \
                                        std::uint32_t, std::uint32_t);                                \
    template int zi_stream_set_iv<B>(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t);       \
    template int zi_stream_reset<B>(Z_CIPHER_CTX*, void*, std::uint32_t);                             \
    template int zi_cfb_update<B>(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t,   \
                                  void*);                                                             \
    template int zi_ofb_update<B>(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t,   \
                                  void*);                                                             \
    template int zi_stream_control<B>(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void*, std::int32_t,     \
                                      std::int32_t*, void**);

ZI_INSTANTIATE_STREAM(8)
ZI_INSTANTIATE_STREAM(16)
