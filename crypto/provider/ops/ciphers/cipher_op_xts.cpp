// The XTS cipher object (SP 800-38E). The message is cut into data units of the length set
// with 41009 (16 bytes unless set): each unit goes through the cipher context in a call of
// its own, so the tweak advances by one from unit to unit. The last unit is held back until
// the final step, together with a partial block after it, which ciphertext stealing then
// takes into that unit: a message of L >= U bytes runs as L / U - 1 units of U bytes and a
// last one of U + L mod U bytes, whatever the pieces it arrives in.
//
// The object keeps the generic state with the data unit as its block: an input buffer of two
// units (the unit held back and the bytes after it) and an output buffer of two units.

#include "cipher_op.h"

#include "asn1/item.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "provider/ops/op_common.h"

#include <algorithm>
#include <cstring>

namespace {

enum : std::int32_t {
    kAlternativeId = 30013,
    kSavedStateId = 30023,
    kPaddingOnId = 41002,
    kBufferingId = 41003,
    kUnitLengthId = 41009,
    kPaddingTypeId = 41020,
};

enum : std::int32_t {
    kMalformed = 10,
    kNotInitialised = 1001,
    kNoMemory = 1002,
    kUnknownId = 1005,
    kOutputTooSmall = 1305,
};

// A data unit is at least one block and, as SP 800-38E allows, at most 2^20 blocks.
constexpr std::uint32_t kBlock = 16;
constexpr std::uint32_t kLongestUnit = (1u << 20) * kBlock;
constexpr std::uint32_t kDefaultUnit = kBlock;

[[nodiscard]] int mapped(ZiStatus status) { return zi_err_map_status(status); }

void releaseBuffers(Z_CR* object, ZI_CIPHER_OP* op) {
    if (op->in != nullptr) zi_mem_free_wipe(object->mem, op->in, op->inSize);
    if (op->out != nullptr) zi_mem_free_wipe(object->mem, op->out, 2 * op->blockSize);
    op->in = op->out = nullptr;
    op->inSize = 0;
    op->buffered = op->pending = 0;
}

// Lays both buffers out for data units of `unit` bytes; what they held is wiped.
[[nodiscard]] int layOut(Z_CR* object, ZI_CIPHER_OP* op, std::uint32_t unit) {
    releaseBuffers(object, op);
    std::uint8_t* in = nullptr;
    std::uint8_t* out = nullptr;
    if (zi_mem_alloc_zero(object->mem, 2 * unit, reinterpret_cast<void**>(&in)) != 0 ||
        zi_mem_alloc_zero(object->mem, 2 * unit, reinterpret_cast<void**>(&out)) != 0) {
        zi_mem_free(object->mem, in);
        return zi_op_fail(object, kNoMemory, ZI_CIPHER_PLACE_PADDING, Z_ERR_ALLOC_FAILURE);
    }
    op->blockSize = unit;
    op->inSize = 2 * unit;
    op->in = in;
    op->out = out;
    return 0;
}

bool validUnit(std::int64_t unit) { return unit >= kBlock && unit <= kLongestUnit; }

[[nodiscard]] int xtsAttach(Z_CR* object, const Z_RES_ITEM* item) {
    int rc = zi_cipher_op_attach(object, item);
    if (rc != 0) return rc;
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    op->flags |= ZI_CIPHER_OP_HOLD_EXTRA | ZI_CIPHER_OP_BUFFERS;
    op->padType = ZI_CIPHER_PAD_NONE;
    op->pad = nullptr;
    // A unit length stored before binding; one out of range is refused when the stored
    // settings are applied.
    std::uint32_t unit = kDefaultUnit;
    const Z_ITEM* stored = zi_op_stored(object, ZI_CR_CLASS_SETTING, kUnitLengthId);
    if (stored != nullptr && stored->tag == ZI_CR_TAG_INT && validUnit(stored->length)) {
        unit = static_cast<std::uint32_t>(stored->length);
    }
    rc = layOut(object, op, unit);
    if (rc != 0) zi_cipher_op_detach(object);
    return rc;
}

// A saved state must describe the XTS layout: hold-back and buffering on, no padding. The
// restore checks everything else.
bool xtsState(const Z_DATA* state) {
    if (state == nullptr || state->data == nullptr || state->length < 8) return false;
    const std::uint32_t flags = zi_op_get32(state->data);
    const std::uint32_t padType = zi_op_get32(state->data + 4);
    const std::uint32_t layout = ZI_CIPHER_OP_HOLD_EXTRA | ZI_CIPHER_OP_BUFFERS;
    return (flags & layout) == layout && padType == ZI_CIPHER_PAD_NONE;
}

[[nodiscard]] int xtsSetInfo(Z_CR* object, std::int32_t id, void* value) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    std::int32_t number = 0;
    switch (id) {
    case kUnitLengthId:
        if (int rc = zi_op_read_int(value, &number)) return rc;
        if (!validUnit(number)) return Z_ERR_BAD_VALUE;
        return layOut(object, op, static_cast<std::uint32_t>(number));
    case kAlternativeId: return Z_ERR_NOT_SUPPORTED;
    // XTS ends its messages by stealing, never by padding, and cannot work unbuffered:
    // only the values it runs with are taken.
    case kPaddingOnId:
    case kPaddingTypeId:
    case kBufferingId: {
        if (int rc = zi_op_read_int(value, &number)) return rc;
        const bool keeps = id == kBufferingId ? number != 0 : number == ZI_CIPHER_PAD_NONE;
        return keeps ? 0 : zi_op_fail(object, kUnknownId, ZI_CIPHER_PLACE_SET_INFO, Z_ERR_NOT_SUPPORTED);
    }
    case kSavedStateId:
        if (!xtsState(static_cast<const Z_DATA*>(value))) {
            return zi_op_fail(object, kMalformed, ZI_CIPHER_PLACE_RESTORE, Z_ERR_INVALID_STATE);
        }
        return zi_cipher_op_set_info(object, id, value);
    default: return zi_cipher_op_set_info(object, id, value);
    }
}

[[nodiscard]] int xtsGetInfo(Z_CR* object, std::int32_t id, void* out) {
    if (id == kUnitLengthId) {
        if (out == nullptr) return Z_ERR_NULL_ARG;
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(zi_cipher_op(object)->blockSize);
        return 0;
    }
    return zi_cipher_op_get_info(object, id, out);
}

bool ready(const ZI_CIPHER_OP* op) {
    return (op->flags & ZI_CIPHER_OP_INITIALISED) && !(op->flags & ZI_CIPHER_OP_IV_MISSING) && op->in != nullptr &&
           op->out != nullptr;
}

// Every whole data unit but the last goes through the context; the last, with any bytes
// after it, stays buffered. Output comes after what is still pending; what the caller's
// buffer cannot take waits in the output buffer.
[[nodiscard]] int xtsUpdate(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                            std::uint32_t* outLength) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    if (!ready(op)) return zi_op_fail(object, kNotInitialised, ZI_CIPHER_PLACE_UPDATE, Z_ERR_INIT_NOT_CALLED);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    const std::uint32_t capacity = *outLength;
    if (capacity < inLength) return zi_op_fail(object, kOutputTooSmall, ZI_CIPHER_PLACE_UPDATE, Z_ERR_BUFFER_TOO_SMALL);
    if (inLength != 0 && (in == nullptr || out == nullptr)) return Z_ERR_NULL_ARG;
    op->flags |= ZI_CIPHER_OP_UPDATED;

    const std::uint32_t unit = op->blockSize;
    const std::uint64_t total = std::uint64_t{op->buffered} + inLength;
    const std::uint64_t kept = total < unit ? total : total % unit + unit;
    const std::uint64_t processed = total - kept;
    const std::uint64_t all = op->pending + processed;
    if (all > UINT32_MAX || total > UINT32_MAX) return Z_ERR_BAD_LENGTH;

    // The buffered bytes and the input side by side, and the output in order, in blocks of
    // their own: the caller's buffers may be one and the same.
    std::uint8_t* source = nullptr;
    std::uint8_t* result = nullptr;
    if (total != 0 && zi_mem_alloc(object->mem, static_cast<std::uint32_t>(total), reinterpret_cast<void**>(&source)) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    if (all != 0 && zi_mem_alloc(object->mem, static_cast<std::uint32_t>(all), reinterpret_cast<void**>(&result)) != 0) {
        zi_mem_free_wipe(object->mem, source, static_cast<std::uint32_t>(total));
        return Z_ERR_ALLOC_FAILURE;
    }
    if (op->buffered != 0) std::memcpy(source, op->in, op->buffered);
    if (inLength != 0) std::memcpy(source + op->buffered, in, inLength);
    if (op->pending != 0) std::memcpy(result, op->out, op->pending);
    int rc = 0;
    for (std::uint64_t at = 0; rc == 0 && at < processed; at += unit) {
        rc = mapped(zi_cipher_ctx_update(op->cipher, result + op->pending + at, source + at, unit));
    }
    const std::uint32_t delivered = static_cast<std::uint32_t>(std::min<std::uint64_t>(all, capacity));
    const std::uint32_t spilled = static_cast<std::uint32_t>(all - delivered);
    // What waits and what stays buffered never exceed the two units the buffers hold.
    if (rc == 0 && (spilled > 2 * unit || kept > op->inSize)) rc = Z_ERR_INTERNAL_ERROR;
    if (rc == 0) {
        if (delivered != 0) std::memcpy(out, result, delivered);
        if (spilled != 0) std::memcpy(op->out, result + delivered, spilled);
        op->pending = spilled;
        if (kept != 0) std::memcpy(op->in, source + processed, static_cast<std::size_t>(kept));
        op->buffered = static_cast<std::uint32_t>(kept);
        *outLength = delivered;
    }
    if (source != nullptr) zi_mem_free_wipe(object->mem, source, static_cast<std::uint32_t>(total));
    if (result != nullptr) zi_mem_free_wipe(object->mem, result, static_cast<std::uint32_t>(all));
    return rc;
}

// The pending output, then the last data unit through the context in one call.
[[nodiscard]] int xtsFinal(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    if (!ready(op)) return zi_op_fail(object, kNotInitialised, ZI_CIPHER_PLACE_FINAL, Z_ERR_INIT_NOT_CALLED);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    const std::uint32_t needed = op->pending + op->buffered;
    if (out == nullptr) {
        *outLength = needed;
        return 0;
    }
    if (*outLength < needed) return zi_op_fail(object, kOutputTooSmall, ZI_CIPHER_PLACE_FINAL, Z_ERR_BUFFER_TOO_SMALL);
    if (op->pending != 0) std::memcpy(out, op->out, op->pending);
    int rc = op->buffered != 0 ? mapped(zi_cipher_ctx_update(op->cipher, out + op->pending, op->in, op->buffered)) : 0;
    op->flags &= ~(ZI_CIPHER_OP_INITIALISED | ZI_CIPHER_OP_UPDATED);
    zi_mem_wipe(op->in, op->inSize);
    zi_mem_wipe(op->out, 2 * op->blockSize);
    op->buffered = op->pending = 0;
    if (rc != 0) {
        zi_mem_wipe(out, needed);
        return rc;
    }
    *outLength = needed;
    return 0;
}

}  // namespace

const ZI_CR_CIPHER_IMPL zi_cipher_op_xts_impl = {
    {{1, Z_CR_KIND_CIPHER}, xtsAttach, zi_cipher_op_detach, nullptr, xtsGetInfo, xtsSetInfo},
    zi_cipher_op_init,
    zi_cipher_op_one_shot,
    xtsUpdate,
    xtsFinal,
};
