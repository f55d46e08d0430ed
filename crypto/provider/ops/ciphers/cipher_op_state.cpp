// The saved state of a symmetric cipher object (info 30023). Integers are big-endian:
//
//   1      format 2
//   4      algorithm id of the crypto object
//   1      1 when encrypting
//   4      length L of the provider name, then L bytes of it
//   4      state flags
//   4      padding type
//   1      1 when the input buffer follows: its S bytes and the buffered count (4)
//   1      1 when the output buffer follows: its 2B bytes and the pending count (4)
//   rest   the cipher context's exported state
//
// The crypto-object layer checks and removes the part up to the name before a restore
// reaches the object, so the object reads from the flags on. A restored state is outside
// input: every count is checked against the buffers it will index and the context state is
// imported into a fresh context, before anything of the object changes.

#include "cipher_op.h"

#include "base/mem.h"
#include "dispatch/res_item.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "provider/ops/op_common.h"

#include <cstring>

namespace {

enum : std::int32_t {
    kMalformed = 10,
    kNotInitialised = 1001,
    kNoExport = 1004,
    kOutputTooSmall = 1305,
    kNullItem = 1311,
};

constexpr std::uint8_t kFormat = 2;
constexpr std::uint32_t kFixedPart = 20;  // every field but the name, the buffers and the context state
constexpr std::uint32_t kFlagsPart = 10;  // flags, padding type and the first presence byte

[[nodiscard]] int mapped(ZiStatus status) { return zi_err_map_status(status); }

// Where a restored state's parts lie; filled only when every length checks out.
struct Parsed {
    std::uint32_t flags;
    std::uint32_t padType;
    const std::uint8_t* in;  // inSize bytes, or null
    std::uint32_t buffered;
    const std::uint8_t* out;  // 2B bytes, or null
    std::uint32_t pending;
    const std::uint8_t* context;
    std::uint32_t contextLength;
};

// The input buffer size the padding selection lays out for these flags and this type; 0 when
// the type is not one the selection knows (it refuses those).
bool inputSizeFor(std::uint32_t flags, std::uint32_t padType, std::uint32_t blockSize, std::uint32_t* size) {
    *size = 0;
    if (blockSize <= 1) return true;
    bool method = false, twoBlocks = (flags & ZI_CIPHER_OP_HOLD_EXTRA) != 0;
    switch (padType) {
    case ZI_CIPHER_PAD_NONE: break;
    case ZI_CIPHER_PAD_PKCS5:
    case ZI_CIPHER_PAD_ISO10126: method = true; break;
    case ZI_CIPHER_PAD_CTS: method = twoBlocks = true; break;
    default: return false;
    }
    if (method || (flags & ZI_CIPHER_OP_BUFFERS)) *size = blockSize * (twoBlocks ? 2 : 1);
    return true;
}

[[nodiscard]] int parse(Z_CR* object, const ZI_CIPHER_OP* op, const Z_DATA* state, Parsed* parsed) {
    auto malformed = [&] { return zi_op_fail(object, kMalformed, ZI_CIPHER_PLACE_RESTORE, Z_ERR_INVALID_STATE); };
    const std::uint8_t* p = state->data;
    std::uint32_t left = state->length;
    if (p == nullptr || left < kFlagsPart) return malformed();
    parsed->flags = zi_op_get32(p);
    parsed->padType = zi_op_get32(p + 4);
    p += 8;
    left -= 8;
    if (!(parsed->flags & ZI_CIPHER_OP_INITIALISED) || (parsed->flags & ZI_CIPHER_OP_IV_MISSING)) {
        return zi_op_fail(object, kNotInitialised, ZI_CIPHER_PLACE_RESTORE, Z_ERR_INIT_NOT_CALLED);
    }
    const std::uint32_t b = op->blockSize;
    std::uint32_t inSize = 0;
    // A stream cipher keeps no padding whatever the state names.
    std::uint32_t padType = b <= 1 ? ZI_CIPHER_PAD_NONE : parsed->padType;
    if (!inputSizeFor(parsed->flags, padType, b, &inSize)) return malformed();

    // The input buffer: presence byte, S bytes, count.
    if (left < 1 || p[0] > 1) return malformed();
    bool hasIn = p[0] == 1;
    ++p, --left;
    parsed->in = nullptr;
    parsed->buffered = 0;
    if (hasIn) {
        if (inSize == 0 || left < inSize + 4) return malformed();
        parsed->in = p;
        parsed->buffered = zi_op_get32(p + inSize);
        if (parsed->buffered > inSize) return malformed();
        p += inSize + 4, left -= inSize + 4;
    }
    // The output buffer: presence byte, two blocks, count.
    if (left < 1 || p[0] > 1) return malformed();
    bool hasOut = p[0] == 1;
    ++p, --left;
    parsed->out = nullptr;
    parsed->pending = 0;
    if (hasOut) {
        if (inSize == 0 || left < 2 * b + 4) return malformed();
        parsed->out = p;
        parsed->pending = zi_op_get32(p + 2 * b);
        // An update can spill at most what was pending and buffered: together they must fit
        // the output buffer.
        if (parsed->pending > 2 * b || parsed->pending + parsed->buffered > 2 * b) return malformed();
        p += 2 * b + 4, left -= 2 * b + 4;
    }
    parsed->context = p;
    parsed->contextLength = left;
    return 0;
}

}  // namespace

int zi_cipher_op_save(Z_CR* object, Z_DATA* out) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    if (out == nullptr) return zi_op_fail(object, kNullItem, ZI_CIPHER_PLACE_SAVE, Z_ERR_NULL_ARG);
    const Z_CIPHER_METHOD* method = op->cipher->method;
    if (method == nullptr || method->descriptor == nullptr || !(method->flags & ZI_CIPHER_EXPORTABLE)) {
        return zi_op_fail(object, kNoExport, ZI_CIPHER_PLACE_SAVE, Z_ERR_NOT_SUPPORTED);
    }
    if (!(op->flags & ZI_CIPHER_OP_INITIALISED) || (op->flags & ZI_CIPHER_OP_IV_MISSING)) {
        return zi_op_fail(object, kNotInitialised, ZI_CIPHER_PLACE_SAVE, Z_ERR_INIT_NOT_CALLED);
    }
    const Z_PROVIDER* provider = object->implItem != nullptr ? object->implItem->provider : nullptr;
    const std::uint32_t nameLength = provider != nullptr ? provider->nameLength : 0;
    std::uint32_t contextLength = 0;
    ZiStatus rc = zi_cipher_ctx_export_state(op->cipher, nullptr, &contextLength, 0);
    if (rc != ZI_ST_OK && rc != ZI_ST_BUFFER_TOO_SMALL) return mapped(rc);

    const std::uint32_t b = op->blockSize;
    std::uint32_t total = kFixedPart + nameLength + contextLength;
    if (op->in != nullptr) total += op->inSize + 4;
    if (op->out != nullptr) total += 2 * b + 4;
    if (out->data == nullptr) {
        out->length = total;
        return 0;
    }
    if (out->length < total) {
        out->length = total;
        return zi_op_fail(object, kOutputTooSmall, ZI_CIPHER_PLACE_SAVE, Z_ERR_BUFFER_TOO_SMALL);
    }

    std::uint8_t* p = out->data;
    *p++ = kFormat;
    zi_op_put32(p, static_cast<std::uint32_t>(object->algorithm)), p += 4;
    *p++ = (op->flags & ZI_CIPHER_OP_ENCRYPTING) ? 1 : 0;
    zi_op_put32(p, nameLength), p += 4;
    if (nameLength != 0) std::memcpy(p, provider->name, nameLength), p += nameLength;
    zi_op_put32(p, op->flags), p += 4;
    zi_op_put32(p, op->padType), p += 4;
    *p++ = op->in != nullptr ? 1 : 0;
    if (op->in != nullptr) {
        std::memcpy(p, op->in, op->inSize), p += op->inSize;
        zi_op_put32(p, op->buffered), p += 4;
    }
    *p++ = op->out != nullptr ? 1 : 0;
    if (op->out != nullptr) {
        std::memcpy(p, op->out, 2 * b), p += 2 * b;
        zi_op_put32(p, op->pending), p += 4;
    }
    rc = zi_cipher_ctx_export_state(op->cipher, p, &contextLength, contextLength);
    if (rc != ZI_ST_OK) {
        zi_mem_wipe(out->data, total);
        return mapped(rc);
    }
    out->length = total;
    return 0;
}

int zi_cipher_op_restore(Z_CR* object, const Z_DATA* state) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    Parsed parsed{};
    int rc = parse(object, op, state, &parsed);
    if (rc != 0) return rc;

    // The context state goes into a fresh context first: a state the context refuses
    // leaves the object as it was.
    Z_CIPHER_CTX* fresh = nullptr;
    ZiStatus st = zi_cipher_ctx_new(&fresh, op->cipher->method, object->mem);
    if (!st) st = zi_cipher_ctx_import_state(fresh, parsed.context, nullptr, parsed.contextLength);
    if (st) {
        zi_release_done(zi_cipher_ctx_free(fresh));
        return mapped(st);
    }

    const std::uint32_t before = op->flags;
    const std::uint32_t beforeType = op->padType;
    // The selection keeps ciphertext stealing once chosen and refuses a change after an
    // update; a restore lays the buffers out anew for the saved type.
    op->flags = parsed.flags & ~ZI_CIPHER_OP_UPDATED;
    op->padType = ZI_CIPHER_PAD_NONE;
    rc = zi_cipher_op_select_padding(object, parsed.padType);
    if (rc != 0) {
        op->flags = before;
        op->padType = beforeType;
        zi_release_done(zi_cipher_ctx_free(fresh));
        return rc;
    }
    op->flags |= parsed.flags & ZI_CIPHER_OP_UPDATED;
    if (parsed.in != nullptr) {
        std::memcpy(op->in, parsed.in, op->inSize);
        op->buffered = parsed.buffered;
    }
    if (parsed.out != nullptr) {
        std::memcpy(op->out, parsed.out, 2 * op->blockSize);
        op->pending = parsed.pending;
    }
    zi_release_done(zi_cipher_ctx_free(op->cipher));
    op->cipher = fresh;

    Z_DATA keyLength{0, nullptr};
    if (zi_cipher_ctx_ctrl(op->cipher, ZI_CIPHER_CTRL_KEY_LENGTH, &keyLength, nullptr) == ZI_ST_OK) {
        op->keyLength = keyLength.length;
    }
    return 0;
}
