// Streaming through the symmetric cipher object: update buffers partial blocks and holds
// back what the final step needs, final pads or strips, one-shot runs both.
//
// An update sees the message as the bytes it buffered followed by the new input. It runs
// every whole block it may through the cipher context and keeps the rest. What it produces
// comes after any output still pending from an earlier call; what does not fit the caller's
// buffer waits in the object's output buffer and is delivered first next time. The input
// is never overwritten before it has been read, so a caller may encrypt in place.

#include "cipher_op.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "kernel/cipher.h"
#include "kernel/pad/cipher_pad.h"
#include "provider/ops/op_common.h"
#include "provider/random/random_bridge.h"

#include <algorithm>
#include <cstring>

namespace {

enum : std::int32_t {
    kNotInitialised = 1001,
    kBufferedWithoutPadding = 1301,
    kOutputTooSmall = 1305,
    kNoRandom = 1308,
};

constexpr std::uint32_t kScratch = 2 * ZI_CIPHER_OP_MAX_BLOCK;

[[nodiscard]] int mapped(ZiStatus status) { return zi_err_map_status(status); }

// Two segments read as one: the buffered bytes, then the caller's input.
struct Joined {
    const std::uint8_t* first;
    std::uint32_t firstLength;
    const std::uint8_t* second;

    void copy(std::uint32_t from, std::uint32_t length, std::uint8_t* to) const {
        for (std::uint32_t i = 0; i < length; ++i) {
            std::uint32_t at = from + i;
            to[i] = at < firstLength ? first[at] : second[at - firstLength];
        }
    }
};

// Bytes to leave buffered out of `total`: the remainder after whole blocks, raised block by
// block while the final step still needs more (the hold-back), never beyond the buffer.
std::uint32_t keptBytes(const ZI_CIPHER_OP* op, std::uint32_t total) {
    const std::uint32_t b = op->blockSize;
    std::uint32_t hold = 0;
    if (op->pad != nullptr) {
        bool stealing = (op->flags & ZI_CIPHER_OP_STEALING) != 0;
        if (!(op->flags & ZI_CIPHER_OP_ENCRYPTING) || stealing) hold = op->inSize;
    } else if (op->flags & ZI_CIPHER_OP_HOLD_EXTRA) {
        hold = (total % b) + b;
    }
    std::uint32_t kept = total % b;
    while (kept < hold && kept + b <= op->inSize && kept + b <= total) kept += b;
    return kept;
}

// Whether [a, a + n) and [b, b + m) share a byte.
bool overlaps(const std::uint8_t* a, std::uint32_t n, const std::uint8_t* b, std::uint32_t m) {
    return n != 0 && m != 0 && a < b + m && b < a + n;
}

[[nodiscard]] int bufferedUpdate(ZI_CIPHER_OP* op, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                                 std::uint32_t capacity, std::uint32_t* produced) {
    const std::uint32_t b = op->blockSize;
    const std::uint32_t buffered = op->buffered;
    const std::uint32_t pending = op->pending;
    const std::uint32_t total = buffered + inLength;
    const std::uint32_t kept = keptBytes(op, total);
    const std::uint32_t toProcess = total - kept;
    const Joined stream{op->in, buffered, in};

    // The blocks that start in the buffer go through a scratch block; the rest of the input
    // goes through the context at its own offset in the caller's buffer.
    const std::uint32_t head = std::min(toProcess, (buffered + b - 1) / b * b);
    const std::uint32_t rest = toProcess - head;
    const std::uint32_t restAt = head > buffered ? head - buffered : 0;  // in the input and in the output

    std::uint8_t keep[kScratch], headOut[kScratch], spill[kScratch];
    stream.copy(toProcess, kept, keep);
    ZiStatus rc = ZI_ST_OK;
    if (head != 0) {
        std::uint8_t headIn[kScratch];
        stream.copy(0, head, headIn);
        rc = zi_cipher_ctx_update(op->cipher, headOut, headIn, head);
        zi_mem_wipe(headIn, sizeof headIn);
    }
    if (!rc && rest != 0) rc = zi_cipher_ctx_update(op->cipher, out + restAt, in + restAt, rest);
    if (rc) {
        zi_mem_wipe(keep, sizeof keep);
        zi_mem_wipe(headOut, sizeof headOut);
        return mapped(rc);
    }

    // The output in order: pending bytes, the head, the rest. What the caller's buffer
    // cannot take stays pending.
    const std::uint32_t all = pending + head + rest;
    const std::uint32_t delivered = std::min(all, capacity);
    const std::uint32_t spilled = all - delivered;
    auto piece = [&](std::uint32_t at) -> std::uint8_t {
        if (at < pending) return op->out[at];
        if (at < pending + head) return headOut[at - pending];
        return out[restAt + at - pending - head];
    };
    for (std::uint32_t i = 0; i < spilled; ++i) spill[i] = piece(delivered + i);
    if (delivered > pending + head) {
        std::memmove(out + pending + head, out + restAt, delivered - pending - head);
    }
    if (delivered > pending) std::memcpy(out + pending, headOut, std::min(head, delivered - pending));
    std::memcpy(out, op->out, std::min(pending, delivered));

    std::memcpy(op->out, spill, spilled);
    op->pending = spilled;
    std::memcpy(op->in, keep, kept);
    op->buffered = kept;
    *produced = delivered;
    zi_mem_wipe(keep, sizeof keep);
    zi_mem_wipe(headOut, sizeof headOut);
    zi_mem_wipe(spill, sizeof spill);
    return 0;
}

// The random context the padding draws from: the object's random object, or the crypto
// context's default one.
[[nodiscard]] int paddingRandom(Z_CR* object, ZI_CIPHER_OP* op, ZI_RANDOM_BRIDGE* bridge) {
    Z_CR* random = nullptr;
    int rc = zi_op_random_object(object, op->random, &random);
    if (rc == 0) rc = zi_random_bridge_open(random, bridge);
    return rc;
}

void resetAfterFinal(ZI_CIPHER_OP* op) {
    op->flags &= ~(ZI_CIPHER_OP_INITIALISED | ZI_CIPHER_OP_UPDATED);
    op->flags |= ZI_CIPHER_OP_IV_MISSING;
    if (op->in != nullptr) zi_mem_wipe(op->in, op->inSize);
    if (op->out != nullptr) zi_mem_wipe(op->out, 2 * op->blockSize);
    op->buffered = 0;
    op->pending = 0;
}

}  // namespace

int zi_cipher_op_update(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                        std::uint32_t* outLength) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    if (!(op->flags & ZI_CIPHER_OP_INITIALISED) || (op->flags & ZI_CIPHER_OP_IV_MISSING)) {
        return zi_op_fail(object, kNotInitialised, ZI_CIPHER_PLACE_UPDATE, Z_ERR_INIT_NOT_CALLED);
    }
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    const std::uint32_t capacity = *outLength;
    if (capacity < inLength) return zi_op_fail(object, kOutputTooSmall, ZI_CIPHER_PLACE_UPDATE, Z_ERR_BUFFER_TOO_SMALL);
    if (inLength != 0 && (in == nullptr || out == nullptr)) return Z_ERR_NULL_ARG;

    if (op->flags & ZI_CIPHER_OP_NEEDS_END_AAD) {
        Z_DATA none{0, nullptr};
        ZiStatus rc = zi_cipher_ctx_ctrl(op->cipher, 17, &none, nullptr);
        if (rc != ZI_ST_OK) return mapped(rc);
        op->flags &= ~ZI_CIPHER_OP_NEEDS_END_AAD;
    }
    op->flags |= ZI_CIPHER_OP_UPDATED;

    if (op->in == nullptr) {
        // Neither padding nor buffering: whole blocks straight through.
        if (inLength % op->blockSize != 0) return Z_ERR_BAD_DATA;
        ZiStatus rc = inLength != 0 ? zi_cipher_ctx_update(op->cipher, out, in, inLength) : ZI_ST_OK;
        if (rc) return mapped(rc);
        *outLength = inLength;
        return 0;
    }

    // Input that overlaps the output other than exactly in place is read from a copy.
    std::uint8_t* copy = nullptr;
    if (in != out && overlaps(in, inLength, out, capacity)) {
        if (zi_mem_dup(object->mem, in, inLength, reinterpret_cast<void**>(&copy)) != 0) return Z_ERR_ALLOC_FAILURE;
        in = copy;
    }
    std::uint32_t produced = 0;
    int rc = bufferedUpdate(op, in, inLength, out, capacity, &produced);
    if (copy != nullptr) zi_mem_free_wipe(object->mem, copy, inLength);
    if (rc == 0) *outLength = produced;
    return rc;
}

int zi_cipher_op_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    if (!(op->flags & ZI_CIPHER_OP_INITIALISED) || (op->flags & ZI_CIPHER_OP_IV_MISSING)) {
        return zi_op_fail(object, kNotInitialised, ZI_CIPHER_PLACE_FINAL, Z_ERR_INIT_NOT_CALLED);
    }
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    const bool padding = op->pad != nullptr && !(op->flags & ZI_CIPHER_OP_STEALING);
    const std::uint32_t needed = op->pending + (padding ? op->inSize : op->buffered);
    const std::uint32_t capacity = *outLength;
    if (out == nullptr) {
        *outLength = needed;
        return 0;
    }
    if (capacity < needed) return zi_op_fail(object, kOutputTooSmall, ZI_CIPHER_PLACE_FINAL, Z_ERR_BUFFER_TOO_SMALL);
    if (op->pad == nullptr && op->buffered != 0) {
        return zi_op_fail(object, kBufferedWithoutPadding, ZI_CIPHER_PLACE_FINAL, Z_ERR_BAD_LENGTH);
    }

    std::uint32_t written = op->pending;
    if (written != 0) std::memcpy(out, op->out, written);
    int rc = 0;
    if (op->pad != nullptr) {
        std::uint32_t tail = 0;
        if (op->flags & ZI_CIPHER_OP_ENCRYPTING) {
            ZI_RANDOM_BRIDGE bridge{};
            if (op->flags & ZI_CIPHER_OP_PAD_RANDOM) {
                rc = paddingRandom(object, op, &bridge);
                if (rc != 0) zi_op_note(object, kNoRandom, ZI_CIPHER_PLACE_FINAL);
            }
            if (rc == 0) {
                rc = mapped(zi_cipher_pad_encrypt_final(op->pad, op->cipher, bridge.context, out + written, &tail,
                                                        capacity - written, op->in, op->buffered, 0));
            }
            zi_random_bridge_close(&bridge);
        } else {
            rc = mapped(zi_cipher_pad_decrypt_final(op->pad, op->cipher, out + written, &tail, capacity - written,
                                                    op->in, op->buffered, 0));
        }
        written += tail;
    }
    resetAfterFinal(op);
    if (rc != 0) {
        zi_mem_wipe(out, std::min(capacity, written));
        return rc;
    }
    *outLength = written;
    return 0;
}

// The update and final slots of the object's own record, so that a family's final step (a
// tag check, the last data unit) runs here as it does when called alone. When the final
// step fails, what the update released is cleared as well: a one-shot decryption whose tag
// or padding is refused hands out nothing.
int zi_cipher_op_one_shot(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                          std::uint32_t* outLength) {
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    const auto* record = zi_cr_impl_as<ZI_CR_CIPHER_IMPL>(object);
    const std::uint32_t capacity = *outLength;
    std::uint32_t first = capacity;
    int rc = record->update(object, in, inLength, out, &first);
    if (rc != 0) return rc;
    std::uint32_t second = capacity - first;
    rc = record->final(object, out != nullptr ? out + first : nullptr, &second);
    if (rc != 0) {
        if (out != nullptr) zi_mem_wipe(out, first);
        return rc;
    }
    *outLength = first + second;
    return 0;
}
