#pragma once

// Base64 (RFC 4648 alphabet, "=" padding): the incremental coder that writes lines of 64
// characters (48 input bytes) with a chosen line ending and reads lines of up to 80
// characters, and the one-call buffer functions over it. The decoder skips blanks and line
// ends, stops at a line beginning with "-" and at the "=" padding, and refuses anything else:
// characters outside the alphabet (bytes of 0x80 and above included), padding inside the
// data, and data that does not end on a whole group of four characters.

#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_MEM;

struct ZI_B64_CTX {
    std::int32_t buffered;    // bytes (encoder) or characters (decoder) held in `data`
    std::int32_t lineLength;  // encoder: input bytes per line (48); decoder: bytes of the last full line
    std::uint8_t data[80];
    std::int32_t lineCount;   // decoder: characters stored on the current input line
    std::int32_t expectLineEnd;
    std::int32_t flags;       // encoder: 0x1 CR, 0x2 LF after each line; decoder: 0x1 CR seen, 0x2 LF seen
    Z_MEM* mem;
};

inline constexpr std::int32_t ZI_B64_CR = 0x1;
inline constexpr std::int32_t ZI_B64_LF = 0x2;

// A zero-filled context from the memory object (null: the process default); null on failure.
ZI_B64_CTX* zi_b64_ctx_new(Z_MEM* mem);
void zi_b64_ctx_free(ZI_B64_CTX* ctx);  // wipes it; null accepted
ZEL_DELETER(ZI_B64_CTX, zi_b64_ctx_free);
void zi_b64_set_flags(ZI_B64_CTX* ctx, std::int32_t flags);
[[nodiscard]] std::int32_t zi_b64_get_flags(const ZI_B64_CTX* ctx);

void zi_b64_encode_init(ZI_B64_CTX* ctx);
// Writes whole lines (64 characters and the line end) and a terminating zero after them;
// *count is the characters written. Output room: 66 characters per 48 bytes of input + 1.
void zi_b64_encode_update(ZI_B64_CTX* ctx, std::uint8_t* out, std::int32_t* count, const std::uint8_t* in,
                          std::int32_t length);
void zi_b64_encode_final(ZI_B64_CTX* ctx, std::uint8_t* out, std::int32_t* count);
// Groups of three bytes as four characters, padded, and a zero after them; the characters.
[[nodiscard]] std::int32_t zi_b64_encode_block(std::uint8_t* out, const std::uint8_t* in, std::int32_t length);

void zi_b64_decode_init(ZI_B64_CTX* ctx);
// 1: more may follow; 0: the end of the base64 data was reached (or the text was empty);
// -1: malformed text. *count is the bytes written (never more than 3 per 4 characters stored).
[[nodiscard]] int zi_b64_decode_update(ZI_B64_CTX* ctx, std::uint8_t* out, std::int32_t* count, const std::uint8_t* in,
                         std::int32_t length);
// 1, or -1 when the characters still held do not form whole, well-padded groups.
[[nodiscard]] int zi_b64_decode_final(ZI_B64_CTX* ctx, std::uint8_t* out, std::int32_t* count);
// Bytes written (3 per group, padding included) or -1.
[[nodiscard]] std::int32_t zi_b64_decode_block(std::uint8_t* out, const std::uint8_t* in, std::int32_t length);

// Buffer functions. Line modes: 0 none, 1 CR, 2 LF, 3 CR LF.
[[nodiscard]] int Z_BASE64_encode(const std::uint8_t* in, std::int32_t length, std::int32_t lineMode, std::uint8_t* out,
                    std::int32_t capacity, std::int32_t* written);
[[nodiscard]] int zi_base64_encode(const std::uint8_t* in, std::int32_t length, std::int32_t lineMode, std::uint8_t* out,
                     std::int32_t capacity, std::int32_t* written, Z_MEM* mem);
[[nodiscard]] int zi_b64_encode_buffer(std::int32_t length, const std::uint8_t* in, std::int32_t lineMode, std::uint8_t* out,
                         std::int32_t* written, Z_MEM* mem);
// Malformed text gives Z_ERR_BAD_FORMAT; *written holds the bytes decoded before the fault.
[[nodiscard]] int Z_BASE64_decode(const std::uint8_t* text, std::int32_t length, std::int32_t* lineFlags, std::uint8_t* out,
                    std::int32_t capacity, std::int32_t* written);
[[nodiscard]] int zi_base64_decode(const std::uint8_t* text, std::int32_t length, std::int32_t* lineFlags, std::uint8_t* out,
                     std::int32_t capacity, std::int32_t* written, Z_MEM* mem);
[[nodiscard]] int zi_b64_decode_buffer(std::int32_t length, const std::uint8_t* text, std::int32_t* lineFlags, std::uint8_t* out,
                         std::int32_t* written, Z_MEM* mem);

// The size the encoder needs for `length` bytes in the line mode, terminating zero included;
// -1 for a negative length or an unknown mode.
std::int64_t zi_base64_encoded_size(std::int32_t length, std::int32_t lineMode);
