// Base64: the incremental coder and the buffer functions over it.

#include "base64.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_err.h"

#include <cstring>

namespace {

// 48 bytes fill a line of 64 characters, as three bytes become four. The two constants must keep
// that ratio and stay multiples of 3 and 4, or padding would appear in the middle of the text.
constexpr std::int32_t kLineBytes = 48;
constexpr std::int32_t kLineChars = 64;
constexpr std::int32_t kMaxLine = 80;
// The length a decoder starts with before it has seen a full line. It must be above zero, so that
// an end mark with nothing held counts as a short line and ends the text.
constexpr std::int32_t kStartLineLength = 30;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character classes of the decoder; values 0 to 63 are the alphabet's.
enum : std::uint8_t {
    // The special classes start at 64, just above the six-bit values, so one comparison with 64
    // separates characters that carry data from the rest.
    kPad = 0x40,
    kBlank = 0x41,
    kLineEnd = 0x42,
    kReturn = 0x43,
    kEndMark = 0x44,
    kInvalid = 0xFF,
};

struct ClassTable {
    std::uint8_t of[128];
    constexpr ClassTable() : of{} {
        // Everything starts as invalid and the known characters are then written over that, so a
        // character not listed below is refused.
        for (auto& c : of) c = kInvalid;
        // The index in the alphabet is the six-bit value: 'A' gets 0 and '/' gets 63.
        for (int i = 0; i < 64; ++i) of[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
        of[static_cast<unsigned char>('=')] = kPad;
        of[static_cast<unsigned char>(' ')] = kBlank;
        of[static_cast<unsigned char>('\t')] = kBlank;
        of[static_cast<unsigned char>('\n')] = kLineEnd;
        of[static_cast<unsigned char>('\r')] = kReturn;
        of[static_cast<unsigned char>('-')] = kEndMark;
    }
};
constexpr ClassTable kClasses;

// Bytes of 0x80 and above lie outside the table and outside the alphabet.
std::uint8_t classOf(std::uint8_t c) { return c < 128 ? kClasses.of[c] : static_cast<std::uint8_t>(kInvalid); }

// Padding counts as data because it is stored with the group it completes and takes a place in the
// line.
bool isData(std::uint8_t cls) { return cls < 64 || cls == kPad; }
// These may follow the last group of a block and are cut off before it is decoded.
bool isTrailing(std::uint8_t cls) { return cls == kBlank || cls == kLineEnd || cls == kReturn || cls == kEndMark; }

std::int32_t lineEndLength(std::int32_t flags) { return ((flags & ZI_B64_CR) ? 1 : 0) + ((flags & ZI_B64_LF) ? 1 : 0); }

// CR goes before LF, so both flags together give the usual "\r\n". Returns the position after what
// was written, and with no flags the pointer comes back unchanged.
std::uint8_t* putLineEnd(std::uint8_t* out, std::int32_t flags) {
    if (flags & ZI_B64_CR) *out++ = '\r';
    if (flags & ZI_B64_LF) *out++ = '\n';
    return out;
}

bool validMode(std::int32_t mode) { return mode >= 0 && mode <= 3; }

// Falls back to the default allocator when none is given, and returns null when that can't be had
// either, so callers need a single null check.
Z_MEM* memoryOr(Z_MEM* mem) {
    if (mem != nullptr) return mem;
    Z_MEM* fallback = nullptr;
    return zi_mem_get_default(&fallback) == 0 ? fallback : nullptr;
}

}  // namespace

// The allocator is kept in the context so that freeing returns the block to the same place. An
// init function for encoding or decoding must follow before the context is used.
ZI_B64_CTX* zi_b64_ctx_new(Z_MEM* mem) {
    mem = memoryOr(mem);
    if (mem == nullptr) return nullptr;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(ZI_B64_CTX), &block) != 0) return nullptr;
    auto* ctx = static_cast<ZI_B64_CTX*>(block);
    ctx->mem = mem;
    return ctx;
}

void zi_b64_ctx_free(ZI_B64_CTX* ctx) {
    if (ctx == nullptr) return;
    // The allocator is read first because the context that holds it is wiped as it is freed. The
    // wipe matters as the context may still hold input bytes.
    Z_MEM* mem = ctx->mem;
    zi_mem_free_wipe(mem, ctx, sizeof *ctx);
}

// The flags mean different things by direction: for encoding, the line ends to write; for
// decoding, the ones seen in the input. Both init functions overwrite them, so set them after
// init.
void zi_b64_set_flags(ZI_B64_CTX* ctx, std::int32_t flags) { ctx->flags = flags; }
std::int32_t zi_b64_get_flags(const ZI_B64_CTX* ctx) { return ctx->flags; }

// ---- encoding -----------------------------------------------------------------------------------

std::int32_t zi_b64_encode_block(std::uint8_t* out, const std::uint8_t* in, std::int32_t length) {
    std::int32_t written = 0;
    // The length may go below zero in a short last group, for example 4, 1, -2, which ends the
    // loop.
    for (; length > 0; length -= 3, in += 3) {
        const std::uint32_t b0 = in[0];
        // Missing bytes count as zero and are not read, so a short last group stays within the
        // input.
        const std::uint32_t b1 = length > 1 ? in[1] : 0;
        const std::uint32_t b2 = length > 2 ? in[2] : 0;
        // The bytes 4D 61 6E form 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu". The
        // single byte 4D gives 19 and 16 and then two padding signs, "TQ==".
        const std::uint32_t group = b0 << 16 | b1 << 8 | b2;
        *out++ = static_cast<std::uint8_t>(kAlphabet[group >> 18 & 0x3F]);
        *out++ = static_cast<std::uint8_t>(kAlphabet[group >> 12 & 0x3F]);
        *out++ = length > 1 ? static_cast<std::uint8_t>(kAlphabet[group >> 6 & 0x3F]) : '=';
        *out++ = length > 2 ? static_cast<std::uint8_t>(kAlphabet[group & 0x3F]) : '=';
        written += 4;
    }
    *out = 0;
    // The count leaves out the closing zero byte, so the output needs room for one byte more than
    // is returned.
    return written;
}

void zi_b64_encode_init(ZI_B64_CTX* ctx) {
    ctx->buffered = 0;
    ctx->lineLength = kLineBytes;
    ctx->lineCount = 0;
    // LF is the default line end; a caller who wants another sets the flags afterwards.
    ctx->flags = ZI_B64_LF;
}

// Writes only full lines and keeps up to 47 bytes for the next call, so the text doesn't depend on
// how the input is cut up. For 100 bytes with LF it writes two lines, 130 characters, and holds 4
// bytes for the final call.
void zi_b64_encode_update(ZI_B64_CTX* ctx, std::uint8_t* out, std::int32_t* count, const std::uint8_t* in,
                          std::int32_t length) {
    *count = 0;
    if (length <= 0) return;
    // A count outside the buffer would make the copy below run past it, so such a state starts
    // again as empty.
    if (ctx->buffered < 0 || ctx->buffered >= kLineBytes) ctx->buffered = 0;
    // The comparison is strict: when the bytes come to exactly 48, the line is written now and
    // nothing stays behind.
    if (ctx->buffered + length < kLineBytes) {
        std::memcpy(ctx->data + ctx->buffered, in, static_cast<std::size_t>(length));
        ctx->buffered += length;
        return;
    }
    std::int32_t total = 0;
    if (ctx->buffered != 0) {
        // With 40 bytes held, 8 more complete the line. The test above ensures that the input has
        // at least that many.
        const std::int32_t fill = kLineBytes - ctx->buffered;
        std::memcpy(ctx->data + ctx->buffered, in, static_cast<std::size_t>(fill));
        in += fill;
        length -= fill;
        // The block encoder's closing zero is overwritten by the line end or by the next line, so
        // a single zero remains at the end of the output.
        std::uint8_t* end = putLineEnd(out + zi_b64_encode_block(out, ctx->data, kLineBytes), ctx->flags);
        total += static_cast<std::int32_t>(end - out);
        out = end;
        ctx->buffered = 0;
    }
    // Full lines are encoded straight from the input without passing through the buffer.
    while (length >= kLineBytes) {
        std::uint8_t* end = putLineEnd(out + zi_b64_encode_block(out, in, kLineBytes), ctx->flags);
        total += static_cast<std::int32_t>(end - out);
        out = end;
        in += kLineBytes;
        length -= kLineBytes;
    }
    if (length != 0) std::memcpy(ctx->data, in, static_cast<std::size_t>(length));
    ctx->buffered = length;
    *out = 0;
    *count = total;
}

void zi_b64_encode_final(ZI_B64_CTX* ctx, std::uint8_t* out, std::int32_t* count) {
    *count = 0;
    // With nothing held there is no last line, so input that is a multiple of 48 bytes gets no
    // extra line end here.
    if (ctx->buffered <= 0 || ctx->buffered >= kLineBytes) {
        ctx->buffered = 0;
        *out = 0;
        return;
    }
    // The short last line gets its line end too, and this is the one place where padding can
    // arise.
    std::uint8_t* end = putLineEnd(out + zi_b64_encode_block(out, ctx->data, ctx->buffered), ctx->flags);
    *end = 0;
    *count = static_cast<std::int32_t>(end - out);
    zi_mem_wipe(ctx->data, sizeof ctx->data);
    ctx->buffered = 0;
}

// ---- decoding -----------------------------------------------------------------------------------

std::int32_t zi_b64_decode_block(std::uint8_t* out, const std::uint8_t* in, std::int32_t length) {
    // Leading blanks are skipped here, while a blank between characters of a group makes the block
    // fail.
    while (length > 0 && classOf(*in) == kBlank) {
        ++in;
        --length;
    }
    while (length > 3 && isTrailing(classOf(in[length - 1]))) --length;
    // After trimming, only whole groups of four are accepted. An empty block is valid and gives 0.
    if (length < 0 || length % 4 != 0) return -1;
    std::int32_t written = 0;
    for (std::int32_t at = 0; at < length; at += 4) {
        const bool last = at + 4 == length;
        std::uint32_t group = 0;
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t cls = classOf(in[at + i]);
            if (cls == kPad) {
                // Padding only closes the last group: "xx==" or "xxx=".
                if (!last || i < 2) return -1;
                ++padding;
            } else if (cls < 64) {
                // A data character after padding, as in "xx=x", is refused.
                if (padding != 0) return -1;
                // The four values go to bits 18, 12, 6 and 0. Padding adds nothing, so its bits
                // stay zero.
                group |= static_cast<std::uint32_t>(cls) << (18 - 6 * i);
            } else {
                return -1;
            }
        }
        *out++ = static_cast<std::uint8_t>(group >> 16);
        *out++ = static_cast<std::uint8_t>(group >> 8);
        *out++ = static_cast<std::uint8_t>(group);
        // A padded group also counts as three bytes, with zeros in place of the missing ones.
        // "TQ==" writes 4D 00 00 and returns 3; the caller subtracts the padding, and the output
        // must have room for the full three.
        written += 3;
    }
    return written;
}

void zi_b64_decode_init(ZI_B64_CTX* ctx) {
    ctx->buffered = 0;
    ctx->lineLength = kStartLineLength;
    ctx->lineCount = 0;
    ctx->expectLineEnd = 0;
    // Cleared because decoding collects the line ends it meets here.
    ctx->flags = 0;
}

// Returns 1 when more text may follow, 0 when padding or an end mark closed the text, and -1 for
// bad input. Characters are gathered up to 64 and decoded as a block, and what is incomplete waits
// in the context for the next call or the final one.
int zi_b64_decode_update(ZI_B64_CTX* ctx, std::uint8_t* out, std::int32_t* count, const std::uint8_t* in,
                         std::int32_t length) {
    *count = 0;
    std::int32_t held = ctx->buffered;
    if (held < 0 || held >= kLineChars) return -1;  // not a state this coder leaves behind
    // A dash with nothing held is taken as the start of a closing line such as PEM's, so the text
    // is over and nothing is produced.
    if (length <= 0 || (held == 0 && classOf(in[0]) == kEndMark)) return 0;
    std::int32_t line = ctx->lineCount;
    std::int32_t expect = ctx->expectLineEnd;
    std::int32_t padding = 0;
    std::int32_t padAt = -1;
    // Padding may be split between calls: with "xx=" held and "=" arriving, the count has to start
    // at 1 to reach 2.
    if (held > 0 && ctx->data[held - 1] == '=') {
        padAt = held;
        padding = 1;
    }
    std::int32_t produced = 0;
    int result = 1;
    for (std::int32_t i = 0; i < length; ++i) {
        if (line >= kMaxLine) {
            result = -1;
            break;
        }
        const std::uint8_t c = in[i];
        const std::uint8_t cls = classOf(c);
        if (cls == kInvalid) {
            result = -1;
            break;
        }
        if (cls == kReturn) ctx->flags |= ZI_B64_CR;
        if (cls == kLineEnd) ctx->flags |= ZI_B64_LF;
        // After a decoded block its line ends are skipped, and the first other character starts a
        // new line.
        if (expect) {
            if (cls == kReturn || cls == kLineEnd) continue;
            expect = 0;
            line = 0;
        }
        if (isData(cls)) {
            ctx->data[held++] = c;
            ++line;
            if (cls == kPad) {
                if (padAt < 0) padAt = held;
                ++padding;
            }
        }
        // A block is decoded when 64 characters are held, when an end mark comes, or when the
        // input ends on a padded group. An unpadded tail stays held: "TWFu" alone produces nothing
        // here and is decoded by the final call.
        const bool blockDue = (i + 1 == length && held % 4 == 0 && (held >= kLineChars || padding != 0)) ||
                              cls == kEndMark || held >= kLineChars;
        if (!blockDue) continue;
        expect = 1;
        std::int32_t size = 0;
        if (held > 0) {
            size = zi_b64_decode_block(out, ctx->data, held);
            held = 0;
            // More padding signs than decoded bytes can't be valid, and subtracting them would
            // give a negative size.
            if (size < 0 || size < padding) {
                result = -1;
                break;
            }
            size -= padding;
        } else {
            // An end mark with nothing held has no bytes to give. Setting padding makes the test
            // for a short line below succeed, and decoding stops.
            padding = 1;
        }
        produced += size;
        out += size;
        // Any padding ends the text, and what follows it in this input is not read.
        if ((size < ctx->lineLength && padding != 0) || padAt >= 0) {
            result = 0;
            break;
        }
        ctx->lineLength = size;
    }
    // The state is stored on every way out of the loop, including errors and the end of the text.
    ctx->buffered = held;
    ctx->lineCount = line;
    ctx->expectLineEnd = expect;
    *count = produced;
    return result;
}

int zi_b64_decode_final(ZI_B64_CTX* ctx, std::uint8_t* out, std::int32_t* count) {
    *count = 0;
    const std::int32_t held = ctx->buffered;
    // The buffer counts as empty from here on, whatever the outcome, so a second final call gives
    // 1 and no bytes.
    ctx->buffered = 0;
    if (held == 0) return 1;
    if (held < 0 || held > kLineChars) return -1;
    std::int32_t size = zi_b64_decode_block(out, ctx->data, held);
    if (size < 0) return -1;
    // The padding bytes of a last group are not data.
    for (std::int32_t i = held - 1; i >= 0 && ctx->data[i] == '='; --i) --size;
    // The wipe comes after the padding was counted, because that loop still reads the held
    // characters.
    zi_mem_wipe(ctx->data, sizeof ctx->data);
    *count = size;
    return 1;
}

// ---- buffer functions ------------------------------------------------------------------------------

std::int64_t zi_base64_encoded_size(std::int32_t length, std::int32_t lineMode) {
    if (length < 0 || !validMode(lineMode)) return -1;
    // The arithmetic is done in 64 bits because the text is a third longer than its input and
    // could exceed 32 bits.
    const std::int64_t n = length;
    // Rounded-up groups, a line end for each started line, and the closing zero. For 100 bytes
    // with LF: 136 + 3 + 1 = 140. A multiple of 48 counts one line end more than is written, so
    // this is an upper bound.
    return 4 * ((n + 2) / 3) + (n / kLineBytes + 1) * lineEndLength(lineMode) + 1;
}

int zi_b64_encode_buffer(std::int32_t length, const std::uint8_t* in, std::int32_t lineMode, std::uint8_t* out,
                         std::int32_t* written, Z_MEM* mem) {
    const std::int64_t size = zi_base64_encoded_size(length, lineMode);
    // A mode outside the range and a result too large for 32 bits share one code; a negative
    // length has its own.
    if (size < 0 || size > INT32_MAX) return length < 0 ? Z_ERR_BAD_LENGTH : Z_ERR_BAD_VALUE;
    // Without an output buffer this is a size query. Its answer includes the closing zero, while
    // the count after real encoding doesn't.
    if (out == nullptr) {
        if (written == nullptr) return Z_ERR_NULL_ARG;
        *written = static_cast<std::int32_t>(size);
        return 0;
    }
    if (in == nullptr) {
        if (written != nullptr) *written = 0;
        return Z_ERR_NULL_ARG;
    }
    ZI_B64_CTX* ctx = zi_b64_ctx_new(mem);
    if (ctx == nullptr) return Z_ERR_ALLOC_FAILURE;
    zi_b64_encode_init(ctx);
    // This must come after init, which would otherwise put the default LF back.
    zi_b64_set_flags(ctx, lineMode);
    std::int32_t lines = 0, last = 0;
    zi_b64_encode_update(ctx, out, &lines, in, length);
    // Continues where the full lines ended, over the closing zero that the update call left.
    zi_b64_encode_final(ctx, out + lines, &last);
    zi_b64_ctx_free(ctx);
    if (written != nullptr) *written = lines + last;
    return 0;
}

int zi_base64_encode(const std::uint8_t* in, std::int32_t length, std::int32_t lineMode, std::uint8_t* out,
                     std::int32_t capacity, std::int32_t* written, Z_MEM* mem) {
    const std::int64_t size = zi_base64_encoded_size(length, lineMode);
    if (size < 0 || size > INT32_MAX) return length < 0 ? Z_ERR_BAD_LENGTH : Z_ERR_BAD_VALUE;
    if (out == nullptr) {
        if (written == nullptr) return Z_ERR_NULL_ARG;
        *written = static_cast<std::int32_t>(size);
        return 0;
    }
    if (in == nullptr || written == nullptr) return Z_ERR_NULL_ARG;
    // The capacity is compared with the upper bound, so a buffer that would just fit the real text
    // may be refused. The function called next has no capacity argument and relies on this check.
    if (capacity < size) return Z_ERR_BUFFER_TOO_SMALL;
    return zi_b64_encode_buffer(length, in, lineMode, out, written, mem);
}

int Z_BASE64_encode(const std::uint8_t* in, std::int32_t length, std::int32_t lineMode, std::uint8_t* out,
                    std::int32_t capacity, std::int32_t* written) {
    return zi_base64_encode(in, length, lineMode, out, capacity, written, nullptr);
}

int zi_b64_decode_buffer(std::int32_t length, const std::uint8_t* text, std::int32_t* lineFlags, std::uint8_t* out,
                         std::int32_t* written, Z_MEM* mem) {
    if (length < 0) return Z_ERR_BAD_LENGTH;
    if (out == nullptr) {
        if (written == nullptr) return Z_ERR_NULL_ARG;
        *written = length / 4 * 3;
        return 0;
    }
    if (written != nullptr) *written = 0;
    if (text == nullptr) return Z_ERR_NULL_ARG;
    ZI_B64_CTX* ctx = zi_b64_ctx_new(mem);
    if (ctx == nullptr) return Z_ERR_ALLOC_FAILURE;
    zi_b64_decode_init(ctx);
    std::int32_t produced = 0, last = 0;
    int rc = zi_b64_decode_update(ctx, out, &produced, text, length);
    // The final call is made after both 0 and 1, as an unpadded tail may still be held. After
    // padding it finds nothing and adds no bytes.
    if (rc >= 0 && zi_b64_decode_final(ctx, out + produced, &last) < 0) rc = -1;
    if (rc >= 0) produced += last;
    // The flags are read before the context is freed, and they are reported on failure too.
    if (lineFlags != nullptr) *lineFlags = zi_b64_get_flags(ctx);
    zi_b64_ctx_free(ctx);
    // On bad input this is the count of bytes decoded before the error, so the status must be
    // checked first.
    if (written != nullptr) *written = produced;
    return rc < 0 ? Z_ERR_BAD_FORMAT : 0;
}

int zi_base64_decode(const std::uint8_t* text, std::int32_t length, std::int32_t* lineFlags, std::uint8_t* out,
                     std::int32_t capacity, std::int32_t* written, Z_MEM* mem) {
    if (text == nullptr) return Z_ERR_NULL_ARG;
    if (length < 0) return Z_ERR_BAD_LENGTH;
    // Line ends are left out of the count, but blanks are not, so a text with blanks may fail the
    // test for whole groups here.
    std::int32_t useful = length;
    for (std::int32_t i = 0; i < length; ++i) {
        if (text[i] == '\r' || text[i] == '\n') --useful;
    }
    if (useful % 4 != 0) return Z_ERR_BAD_LENGTH;
    // Padding is not subtracted: "TQ==" and a newline has 4 useful characters and needs 3 bytes of
    // room, though 1 byte is reported as written. The decoder really writes all three.
    const std::int32_t size = useful / 4 * 3;
    if (out == nullptr) {
        if (written == nullptr) return Z_ERR_NULL_ARG;
        *written = size;
        return 0;
    }
    if (capacity < size) return Z_ERR_BUFFER_TOO_SMALL;
    return zi_b64_decode_buffer(length, text, lineFlags, out, written, mem);
}

int Z_BASE64_decode(const std::uint8_t* text, std::int32_t length, std::int32_t* lineFlags, std::uint8_t* out,
                    std::int32_t capacity, std::int32_t* written) {
    return zi_base64_decode(text, length, lineFlags, out, capacity, written, nullptr);
}
