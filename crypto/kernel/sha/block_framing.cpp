// Buffering, padding and length encoding of the 64- and 128-byte block digests.

#include "kernel/sha/block_framing.h"

#include "base/status.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/state_fields.h"

#include <cstddef>
#include <cstring>

using namespace zi_digest_bytes;

static_assert(offsetof(ZI_BLOCK64_STATE, countHigh) == offsetof(ZI_BLOCK64_STATE, countLow) + 4);
static_assert(offsetof(ZI_BLOCK128_STATE, bitsHigh) == offsetof(ZI_BLOCK128_STATE, bitsLow) + 4);

const std::uint32_t zi_framing_block64_descriptor[] = {
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(ZI_BLOCK64_STATE, buffer), 64),
    zi_field(ZI_FIELD_NUMBERS, 1, 4, offsetof(ZI_BLOCK64_STATE, position), 1),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(ZI_BLOCK64_STATE, countLow), 2),
    0,
};

const std::uint32_t zi_framing_block128_descriptor[] = {
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(ZI_BLOCK128_STATE, buffer), 128),
    zi_field(ZI_FIELD_NUMBERS, 1, 4, offsetof(ZI_BLOCK128_STATE, position), 1),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(ZI_BLOCK128_STATE, bitsLow), 2),
    0,
};

namespace {

// Copies into the block buffer byte by byte (memcpy decides the moves).
struct ByteCopy {
    static void copy(std::uint8_t* buffer, std::uint32_t at, const std::uint8_t* src,
                     std::uint32_t n) {
        std::memcpy(buffer + at, src, n);
    }
};

// Copies into the block buffer 32 bits at a time: single bytes until the buffer position
// is word aligned, then whole words, then the remaining bytes.
struct WordCopy {
    static void copy(std::uint8_t* buffer, std::uint32_t at, const std::uint8_t* src,
                     std::uint32_t n) {
        std::uint8_t* dst = buffer + at;
        while (n > 0 && (at & 3) != 0) {
            *dst++ = *src++;
            ++at;
            --n;
        }
        for (; n >= 4; n -= 4, dst += 4, src += 4) {
            std::uint32_t word;
            std::memcpy(&word, src, 4);
            std::memcpy(dst, &word, 4);
        }
        while (n-- > 0) *dst++ = *src++;
    }
};

// Feeds data through the partial-block buffer: tops up a partial block, compresses every
// whole block of the input in one call straight from the caller's memory, keeps the rest.
// The position is masked so that a corrupted imported state cannot address past the buffer.
template <std::uint32_t Block, class Copy>
ZiStatus absorb(Z_DIGEST_CTX* ctx, std::uint8_t* buffer, std::uint32_t* position,
                const std::uint8_t* data, std::uint32_t length) {
    if (length == 0) return ZI_ST_OK;
    const auto compress = ctx->method->core->compress;
    std::uint32_t held = *position & (Block - 1);
    if (held > 0) {
        const std::uint32_t room = Block - held;
        if (length < room) {
            Copy::copy(buffer, held, data, length);
            *position = held + length;
            return ZI_ST_OK;
        }
        Copy::copy(buffer, held, data, room);
        if (ZiStatus rc = compress(ctx->core, buffer, Block)) return rc;
        data += room;
        length -= room;
    }
    const std::uint32_t whole = length & ~(Block - 1);
    if (whole > 0) {
        if (ZiStatus rc = compress(ctx->core, data, whole)) return rc;
        data += whole;
        length -= whole;
    }
    if (length > 0) Copy::copy(buffer, 0, data, length);
    *position = length;
    return ZI_ST_OK;
}

// Appends the 0x80 marker and zeroes up to the encoded length, compressing an extra block
// when the marker lands past `room`, the last position that leaves space for the whole
// length field. The 128-byte framing's field is 16 bytes but only its low 8 are written.
template <std::uint32_t Block, std::uint32_t Room, std::uint32_t LengthAt>
ZiStatus pad(Z_DIGEST_CTX* ctx, std::uint8_t* buffer, std::uint32_t position) {
    std::uint32_t p = position & (Block - 1);
    buffer[p++] = 0x80;
    if (p > Room) {
        std::memset(buffer + p, 0, Block - p);
        if (ZiStatus rc = ctx->method->core->compress(ctx->core, buffer, Block)) return rc;
        std::memset(buffer, 0, LengthAt);
    } else {
        std::memset(buffer + p, 0, LengthAt - p);
    }
    return ZI_ST_OK;
}

// A restored count of buffered bytes must lie inside the block.
template <class State, std::uint32_t Block>
ZiStatus checkPosition(const Z_DIGEST_CTX* ctx) {
    return static_cast<const State*>(ctx->framing)->position < Block ? ZI_ST_OK : ZI_ST_BAD_DATA;
}

ZiStatus block64_init(Z_DIGEST_CTX* ctx, std::uint32_t flags) {
    auto* st = static_cast<ZI_BLOCK64_STATE*>(ctx->framing);
    st->position = 0;
    st->countLow = 0;
    st->countHigh = 0;
    return ctx->method->core->init(ctx->core, flags);
}

template <class Copy>
ZiStatus block64_update(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_BLOCK64_STATE*>(ctx->framing);
    st->countLow += length;
    if (st->countLow < length) ++st->countHigh;
    return absorb<64, Copy>(ctx, st->buffer, &st->position, data, length);
}

template <bool BigEndian>
ZiStatus block64_final(Z_DIGEST_CTX* ctx, std::uint8_t* out) {
    auto* st = static_cast<ZI_BLOCK64_STATE*>(ctx->framing);
    if (ZiStatus rc = pad<64, 56, 56>(ctx, st->buffer, st->position)) return rc;
    const std::uint32_t bitsLow = st->countLow << 3;
    const std::uint32_t bitsHigh = st->countHigh << 3 | st->countLow >> 29;
    if constexpr (BigEndian) {
        store_be32(st->buffer + 56, bitsHigh);
        store_be32(st->buffer + 60, bitsLow);
    } else {
        store_le32(st->buffer + 56, bitsLow);
        store_le32(st->buffer + 60, bitsHigh);
    }
    if (ZiStatus rc = zi_framing_finish(ctx, st->buffer, sizeof st->buffer, out)) return rc;
    return block64_init(ctx, 0);
}

ZiStatus block128_init(Z_DIGEST_CTX* ctx, std::uint32_t flags) {
    auto* st = static_cast<ZI_BLOCK128_STATE*>(ctx->framing);
    st->position = 0;
    st->bitsLow = 0;
    st->bitsHigh = 0;
    return ctx->method->core->init(ctx->core, flags);
}

ZiStatus block128_update(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_BLOCK128_STATE*>(ctx->framing);
    const std::uint32_t bits = length << 3;  // low 32 bits of the bit count; the rest below
    st->bitsLow += bits;
    if (st->bitsLow < bits) ++st->bitsHigh;
    st->bitsHigh += length >> 29;
    return absorb<128, ByteCopy>(ctx, st->buffer, &st->position, data, length);
}

ZiStatus block128_final(Z_DIGEST_CTX* ctx, std::uint8_t* out) {
    auto* st = static_cast<ZI_BLOCK128_STATE*>(ctx->framing);
    // The length field is 128 bits; its upper half (bytes 112..119) stays zero.
    if (ZiStatus rc = pad<128, 112, 120>(ctx, st->buffer, st->position)) return rc;
    store_be32(st->buffer + 120, st->bitsHigh);
    store_be32(st->buffer + 124, st->bitsLow);
    if (ZiStatus rc = zi_framing_finish(ctx, st->buffer, sizeof st->buffer, out)) return rc;
    return block128_init(ctx, 0);
}

}  // namespace

ZiStatus zi_framing_absorb16(Z_DIGEST_CTX* ctx, std::uint8_t* buffer, std::uint32_t* position,
                             const std::uint8_t* data, std::uint32_t length) {
    return absorb<16, ByteCopy>(ctx, buffer, position, data, length);
}

const Z_DIGEST_FRAMING zi_framing_block64_be = {
    block64_init, block64_update<ByteCopy>, block64_final<true>, nullptr,
    zi_framing_block64_descriptor, sizeof(ZI_BLOCK64_STATE), checkPosition<ZI_BLOCK64_STATE, 64>};

const Z_DIGEST_FRAMING zi_framing_block64_be_words = {
    block64_init, block64_update<WordCopy>, block64_final<true>, nullptr,
    zi_framing_block64_descriptor, sizeof(ZI_BLOCK64_STATE), checkPosition<ZI_BLOCK64_STATE, 64>};

const Z_DIGEST_FRAMING zi_framing_block64_le = {
    block64_init, block64_update<ByteCopy>, block64_final<false>, nullptr,
    zi_framing_block64_descriptor, sizeof(ZI_BLOCK64_STATE), checkPosition<ZI_BLOCK64_STATE, 64>};

const Z_DIGEST_FRAMING zi_framing_block64_le_words = {
    block64_init, block64_update<WordCopy>, block64_final<false>, nullptr,
    zi_framing_block64_descriptor, sizeof(ZI_BLOCK64_STATE), checkPosition<ZI_BLOCK64_STATE, 64>};

const Z_DIGEST_FRAMING zi_framing_block128 = {
    block128_init, block128_update, block128_final, nullptr,
    zi_framing_block128_descriptor, sizeof(ZI_BLOCK128_STATE), checkPosition<ZI_BLOCK128_STATE, 128>};
