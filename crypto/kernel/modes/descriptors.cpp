/*
 * Builds the zero-terminated word tables that describe the saved state of each mode record. Each
 * table opens with the same context fields, and the last of these moves on to the feedback area,
 * so the offsets after it count from the start of the feedback structure and not from the context.
 * The tables for CBC and the stream modes come from macros that take the block size, 8 or 16,
 * while ECB and CTR are written out. The entries must match the field types and sizes in modes.h.
 */
#include "kernel/modes/modes.h"

#include "kernel/state_fields.h"

#include <cstddef>

namespace {

// The context words every mode record saves before its feedback area. The key copy's count
// is the key length read just before it; the last word enters the feedback area, to which
// the relative fields that follow refer.
#define ZI_MODE_CONTEXT_FIELDS                                                       \
    zi_field(ZI_FIELD_NUMBERS, 2, 4, offsetof(Z_CIPHER_CTX, keyLength), 1),          \
        zi_field(ZI_FIELD_OWNED_PTR, 1, 1, offsetof(Z_CIPHER_CTX, keyCopy), 0),      \
        zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(Z_CIPHER_CTX, auxLength), 1),      \
        zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(Z_CIPHER_CTX, status), 1),         \
        zi_field(ZI_FIELD_ENTER_PTR, 8, 8, offsetof(Z_CIPHER_CTX, feedback), 1)

// The final true marks the offset as relative, so an entry made here is valid only after the entry
// that enters the feedback area.
constexpr std::uint32_t rel(std::uint32_t kind, std::uint32_t stored, std::uint32_t memory,
                            std::uint32_t offset, std::uint32_t count) {
    return zi_field(kind, stored, memory, offset, count, true);
}

template <unsigned B>
using Cbc = ZI_CBC_FEEDBACK<B>;
template <unsigned B>
using Stream = ZI_STREAM_FEEDBACK<B>;

}  // namespace

// ECB carries nothing from block to block, so the direction is its whole feedback state.
const std::uint32_t zi_ecb_descriptor[] = {
    ZI_MODE_CONTEXT_FIELDS,
    rel(ZI_FIELD_NUMBERS, 2, 2, offsetof(ZI_ECB_FEEDBACK, direction), 1),
    0,
};

// Both the running chain and the IV are saved, because a later reset may copy the IV back into the
// chain. The closing 0 is part of the macro.
#define ZI_CBC_FIELDS(B)                                                   \
    ZI_MODE_CONTEXT_FIELDS,                                                \
        rel(ZI_FIELD_NUMBERS, 2, 2, offsetof(Cbc<B>, direction), 1),       \
        rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Cbc<B>, chain), B),             \
        rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Cbc<B>, iv), B), 0

const std::uint32_t zi_cbc16_descriptor[] = {ZI_CBC_FIELDS(16)};
const std::uint32_t zi_cbc8_descriptor[] = {ZI_CBC_FIELDS(8)};

// The position goes with the register: without it a restored stream could not tell how many
// register bytes are already used.
#define ZI_STREAM_FIELDS(B)                                                \
    ZI_MODE_CONTEXT_FIELDS,                                                \
        rel(ZI_FIELD_NUMBERS, 2, 2, offsetof(Stream<B>, direction), 1),    \
        rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Stream<B>, reg), B),            \
        rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Stream<B>, iv), B),             \
        rel(ZI_FIELD_NUMBERS, 2, 2, offsetof(Stream<B>, position), 1), 0

const std::uint32_t zi_stream16_descriptor[] = {ZI_STREAM_FIELDS(16)};
const std::uint32_t zi_stream8_descriptor[] = {ZI_STREAM_FIELDS(8)};

// The direction is a single byte here, not the 16-bit field of the other modes. The keystream
// block is saved because a position inside it means that its remaining bytes are still to be used.
const std::uint32_t zi_ctr_descriptor[] = {
    ZI_MODE_CONTEXT_FIELDS,
    rel(ZI_FIELD_NUMBERS, 1, 1, offsetof(ZI_CTR_FEEDBACK, direction), 1),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(ZI_CTR_FEEDBACK, counter), 16),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(ZI_CTR_FEEDBACK, iv), 16),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(ZI_CTR_FEEDBACK, keystream), 16),
    rel(ZI_FIELD_NUMBERS, 2, 2, offsetof(ZI_CTR_FEEDBACK, position), 1),
    rel(ZI_FIELD_NUMBERS, 2, 2, offsetof(ZI_CTR_FEEDBACK, width), 1),
    0,
};
