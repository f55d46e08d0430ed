/*
 * Turns a block cipher into a byte-wise stream cipher, in CFB and OFB modes, for 8-byte and
 * 16-byte blocks. Both modes share one feedback state: a register and the number of its bytes
 * already used. An update first uses up what an earlier call left in the register, then handles
 * whole blocks, then a tail, and stores the new position. A message can therefore be cut at any
 * byte and give the same output. Both use the encryption schedule in either direction, since the
 * cipher only produces keystream.
 */
#include "kernel/modes/mode_common.h"
#include "kernel/modes/modes.h"

#include <cstring>

using namespace zi_modes;

template <unsigned B>
int zi_stream_direction(Z_CIPHER_CTX*, void* feedback, const std::uint8_t*, std::uint32_t,
                        std::uint32_t direction, std::uint32_t flags) {
    return setDirection<ZI_STREAM_FEEDBACK<B>>(feedback, direction, flags);
}

template <unsigned B>
ZiStatus zi_stream_set_iv(Z_CIPHER_CTX*, void* feedback, const std::uint8_t* iv, std::uint32_t ivLength) {
    return setChainIv<B, ZI_STREAM_FEEDBACK<B>>(feedback, iv, ivLength);
}

template <unsigned B>
ZiStatus zi_stream_reset(Z_CIPHER_CTX*, void* feedback, std::uint32_t flags) {
    return resetChain<B, ZI_STREAM_FEEDBACK<B>>(feedback, flags);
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
        // Each register byte is used as keystream once and then replaced by ciphertext. When the
        // block is full, the register holds the complete ciphertext block that the next encryption
        // needs.
        reg[from + i] = encrypt ? o : c;
        out[i] = o;
    }
}

}  // namespace

template <unsigned B>
ZiStatus zi_cfb_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                       void* feedback) {
    auto* fb = static_cast<ZI_STREAM_FEEDBACK<B>*>(feedback);
    const Z_BLOCK_TABLE* table = blockTable(ctx);
    const void* schedule = zi_encrypt_schedule(ctx);
    bool encrypt = fb->direction & 1;
    // The remainder keeps the index inside the register whatever the stored position is.
    unsigned pos = fb->position % B;

    // Bytes from pos on are still unused keystream, so no cipher call is needed. With B = 16, pos
    // = 10 and length = 20, this takes 6 bytes and returns pos to 0; the tail below takes the
    // other 14 and leaves pos at 14.
    if (pos != 0) {
        unsigned n = length < B - pos ? length : B - pos;
        cfbBytes<B>(fb->reg, pos, out, in, n, encrypt);
        in += n;
        out += n;
        length -= n;
        pos = (pos + n) % B;
    }
    // Reached with data left only when pos is 0, because the step above either finishes the block
    // or uses up the input.
    for (; length >= B; length -= B, in += B, out += B) {
        table->encryptBlock(fb->reg, schedule);
        std::uint8_t c[B];
        // The ciphertext is set aside first: when decrypting in place, writing out destroys it,
        // yet it has to go into the register next.
        std::memcpy(c, in, B);
        xorBlock<B>(out, c, fb->reg);
        std::memcpy(fb->reg, encrypt ? out : c, B);
    }
    // A tail encrypts the register once and uses only its first bytes; the next call goes on at
    // pos.
    if (length != 0) {
        table->encryptBlock(fb->reg, schedule);
        cfbBytes<B>(fb->reg, 0, out, in, length, encrypt);
        pos = length;
    }
    fb->position = static_cast<std::uint16_t>(pos);
    return ZI_ST_OK;
}

// The register is only ever encrypted again and takes in no message bytes, so encryption and
// decryption are the same operation and the direction is not looked at.
template <unsigned B>
ZiStatus zi_ofb_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                       void* feedback) {
    auto* fb = static_cast<ZI_STREAM_FEEDBACK<B>*>(feedback);
    const Z_BLOCK_TABLE* table = blockTable(ctx);
    const void* schedule = zi_encrypt_schedule(ctx);
    unsigned pos = fb->position % B;

    // Fast path for a call that starts on a block boundary. If pos is not 0 it does not run at
    // all, and the loop below handles the whole input.
    for (; pos == 0 && length >= B; length -= B, in += B, out += B) {
        table->encryptBlock(fb->reg, schedule);
        xorBlock<B>(out, in, fb->reg);
    }
    // With B = 16, pos = 4 and length = 40, the pieces are 12, 16 and 12 bytes, and pos ends at
    // 12. New keystream is made only when pos is 0, so leftover bytes are used before the register
    // changes.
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
    return ZI_ST_OK;
}

template <unsigned B>
ZiStatus zi_stream_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void* feedback, std::int32_t id,
                           std::int32_t* value, void** pointer) {
    return answerChainControl<B, ZI_STREAM_FEEDBACK<B>>(feedback, id, value, pointer);
}

// Covers both modes at once, as they share the direction, IV, reset and control functions.
#define ZI_INSTANTIATE_STREAM(B)                                                                      \
    template int zi_stream_direction<B>(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t,     \
                                        std::uint32_t, std::uint32_t);                                \
    template ZiStatus zi_stream_set_iv<B>(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t);       \
    template ZiStatus zi_stream_reset<B>(Z_CIPHER_CTX*, void*, std::uint32_t);                             \
    template ZiStatus zi_cfb_update<B>(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t,   \
                                       void*);                                                             \
    template ZiStatus zi_ofb_update<B>(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t,   \
                                       void*);                                                             \
    template ZiStatus zi_stream_control<B>(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void*, std::int32_t,     \
                                           std::int32_t*, void**);

ZI_INSTANTIATE_STREAM(8)
ZI_INSTANTIATE_STREAM(16)
