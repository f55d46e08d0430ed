// The symmetric cipher operation object: attach and detach, duplicate, the info ids, the
// padding selection and the key and IV steps of an init. Streaming lives in
// cipher_op_stream.cpp, the saved state in cipher_op_state.cpp.

#include "cipher_op.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "z_pkey.h"
#include "kernel/cipher.h"
#include "kernel/pad/cipher_pad.h"
#include "provider/ops/op_common.h"

namespace {

// Reasons of the cipher object's notes.
enum : std::int32_t {
    kNotInitialised = 1001,
    kNoMemory = 1002,
    kKeyLengthSetting = 1003,
    kUnknownId = 1005,
    kPaddingAfterUpdate = 1303,
    kUnknownPadding = 1304,
    kKeyLength = 1306,
    kIvLength = 1302,
};

// The place reported with the RC4 length failure. Reasons and places are separate numberings, so
// 1306 here has nothing to do with the reason kKeyLength, which has the same value.
constexpr std::int32_t kRc4Place = 1306;
constexpr std::uint32_t kRc4Table = 256;

// Info and setting ids the cipher object answers.
enum : std::int32_t {
    kKeyLengthId = 30002,
    kRandomId = 30011,
    kImplNameId = 30012,
    kAlternativeId = 30013,
    kNameId = 30015,
    kSavedStateId = 30023,
    kContextId = 36104,
    kAuxId = 41001,
    kPaddingOnId = 41002,
    kBufferingId = 41003,
    // Get-info answers this id exactly like 30002, but set-info does not know it: a key length can
    // be set through 30002 only.
    kKeyLengthAltId = 41004,
    kIvLengthId = 41005,
    kRoundsId = 41007,
    kBlockSizeId = 41009,
    kTagId = 41017,
    kAadId = 41018,
    kKeyCheckId = 41019,
    kPaddingTypeId = 41020,
    kRandomBySeedId = 49006,
};

// Cipher method flags that ask for a control around the first update and the IV.
constexpr std::uint32_t kMethodEndAad = 0x20;
constexpr std::uint32_t kMethodCounter = ZI_CIPHER_MODE_CTR;

// Pad method info id 1: its flags.
constexpr std::int32_t kPadInfoFlags = 1;

// Kernel calls answer with a ZiStatus while the slots return Z_ERR codes, so a kernel status has
// to be translated before it leaves a slot.
[[nodiscard]] int mapped(ZiStatus status) { return zi_err_map_status(status); }

// A failed query reads as 0. Callers rely on that: attach refuses a block size of 0, and the IV
// step takes an IV length of 0 as a cipher without an IV.
std::int32_t methodNumber(Z_CIPHER_CTX* cipher, std::int32_t id) {
    std::int32_t value = 0;
    void* pointer = nullptr;
    if (zi_cipher_ctx_method_info(nullptr, cipher, id, &value, &pointer) != ZI_ST_OK) return 0;
    return value;
}

// The sizes wiped come from inSize and blockSize, so this must run before either field is changed
// for a new layout.
void freeBuffers(Z_CR* object, ZI_CIPHER_OP* op) {
    if (op->in != nullptr) zi_mem_free_wipe(object->mem, op->in, op->inSize);
    if (op->out != nullptr) zi_mem_free_wipe(object->mem, op->out, 2 * op->blockSize);
    op->in = nullptr;
    op->out = nullptr;
    op->buffered = 0;
    op->pending = 0;
}

// Drops what an earlier message left behind but keeps the allocations, so the next message starts
// with the same buffer layout.
void emptyBuffers(ZI_CIPHER_OP* op) {
    if (op->in != nullptr) zi_mem_wipe(op->in, op->inSize);
    if (op->out != nullptr) zi_mem_wipe(op->out, 2 * op->blockSize);
    op->buffered = 0;
    op->pending = 0;
}

// The fixed key length of the item, or the cipher's default when it varies.
std::int32_t keyLengthOf(const ZI_CIPHER_OP* op) {
    // In the item's record -1 stands for a key length that varies.
    if (op->data->fixedKeyLength != -1) return op->data->fixedKeyLength;
    return methodNumber(op->cipher, ZI_CIPHER_INFO_DEFAULT_KEY);
}

// Setting 30013: the item's alternative implementation number N takes over the running
// state.
[[nodiscard]] int switchMethod(Z_CR* object, ZI_CIPHER_OP* op, std::int32_t number) {
    // Numbers run from 0 to count - 1, so a list with a count of 1 accepts 0 and refuses 1. An
    // item without a list refuses every number.
    const ZI_PROV_METHOD_LIST* list = op->data->alternatives;
    if (list == nullptr || number < 0 || number >= list->count || list->methods[number] == nullptr) {
        return Z_ERR_NOT_IMPLEMENTED;
    }
    const Z_CIPHER_METHOD* method = list->methods[number]();
    std::uint32_t length = 0;
    // The first export has no buffer and only asks for the length, so a buffer-too-small status is
    // an expected answer here and not a failure.
    ZiStatus rc = zi_cipher_ctx_export_state(op->cipher, nullptr, &length, 0);
    if (rc != ZI_ST_OK && rc != ZI_ST_BUFFER_TOO_SMALL) return mapped(rc);
    std::uint8_t* saved = nullptr;
    if (length != 0 && zi_mem_alloc(object->mem, length, reinterpret_cast<void**>(&saved)) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    Z_CIPHER_CTX* fresh = nullptr;
    rc = zi_cipher_ctx_export_state(op->cipher, saved, &length, length);
    // The state moves into a second context while the old one stays in place. If creating or
    // importing fails, only the new context is released and the object goes on with the cipher it
    // had.
    if (rc == ZI_ST_OK) rc = zi_cipher_ctx_new(&fresh, method, object->mem);
    if (rc == ZI_ST_OK) rc = zi_cipher_ctx_import_state(fresh, saved, nullptr, length);
    // The saved bytes are a copy of the running cipher state, so they are wiped on success and on
    // failure alike.
    if (saved != nullptr) zi_mem_free_wipe(object->mem, saved, length);
    if (rc != ZI_ST_OK) {
        zi_release_done(zi_cipher_ctx_free(fresh));
        return mapped(rc);
    }
    zi_release_done(zi_cipher_ctx_free(op->cipher));
    op->cipher = fresh;
    return 0;
}

// Setting 41018: additional data for the ciphers that authenticate it; what the context
// writes for it is discarded.
[[nodiscard]] int feedAdditionalData(Z_CR* object, ZI_CIPHER_OP* op, const Z_DATA* data) {
    // Empty additional data is accepted without touching the context, even when its pointer is
    // null.
    if (data->length == 0) return 0;
    if (data->data == nullptr) return Z_ERR_NULL_ARG;
    void* scratch = nullptr;
    // The context's update wants somewhere to write, so it gets a scratch buffer as long as the
    // data, which is wiped and freed whatever the status.
    if (zi_mem_alloc(object->mem, data->length, &scratch) != 0) return Z_ERR_ALLOC_FAILURE;
    ZiStatus rc = zi_cipher_ctx_update(op->cipher, static_cast<std::uint8_t*>(scratch), data->data, data->length);
    zi_mem_free_wipe(object->mem, scratch, data->length);
    return mapped(rc);
}

// The common attach: it creates the state, takes the method from the item's record, opens a kernel
// context for it, reads the block size from that context and then lays out the buffers. Each step
// runs only if the ones before it succeeded, since it uses their results.
[[nodiscard]] int attachWithPadding(Z_CR* object, const Z_RES_ITEM* item, std::uint32_t padding) {
    void* block = nullptr;
    if (zi_op_state_new(object, sizeof(ZI_CIPHER_OP), &block) != 0) {
        return zi_op_fail(object, kNoMemory, ZI_CIPHER_PLACE_ATTACH, Z_ERR_ALLOC_FAILURE);
    }
    auto* op = static_cast<ZI_CIPHER_OP*>(block);
    const void* data = nullptr;
    int rc = zi_op_item_extra(item, &data);
    const Z_CIPHER_METHOD* method = nullptr;
    if (rc == 0) {
        op->data = static_cast<const ZI_PROV_CIPHER_DATA*>(data);
        method = op->data->method != nullptr ? op->data->method() : nullptr;
        if (method == nullptr) rc = Z_ERR_METHOD_UNDEFINED;
    }
    if (rc == 0) rc = mapped(zi_cipher_ctx_new(&op->cipher, method, object->mem));
    if (rc == 0) {
        op->blockSize = static_cast<std::uint32_t>(methodNumber(op->cipher, ZI_CIPHER_INFO_BLOCK_SIZE));
        // The buffers are laid out for blocks of at most 16 bytes.
        if (op->blockSize == 0 || op->blockSize > ZI_CIPHER_OP_MAX_BLOCK) rc = Z_ERR_BAD_LENGTH;
    }
    if (rc == 0) {
        // The flags are or-ed in, and the padding selection below reads the padding type before
        // anything has set it, so both rely on the state block starting out zeroed.
        if (op->blockSize > 1) op->flags |= ZI_CIPHER_OP_BUFFERS;
        op->flags |= ZI_CIPHER_OP_IV_MISSING;
        // The object flag changes only the PKCS5 default. An attach that asks for ciphertext
        // stealing keeps it.
        if (padding == ZI_CIPHER_PAD_PKCS5 && (static_cast<std::uint32_t>(object->flags) & ZI_CIPHER_OBJ_RANDOM_PAD)) {
            padding = ZI_CIPHER_PAD_ISO10126;
        }
        // The buffering flag has to be set by now, because the selection reads it to decide
        // whether an unpadded block cipher gets buffers.
        rc = zi_cipher_op_select_padding(object, op->blockSize > 1 ? padding : ZI_CIPHER_PAD_NONE);
    }
    // One clean-up serves every failure after the state exists, so detach also has to cope with an
    // object that is only partly built.
    if (rc != 0) zi_cipher_op_detach(object);
    return rc;
}

// Stealing chosen here stays for the life of the state, because later padding selections return
// early once the type is CTS.
[[nodiscard]] int ctsAttach(Z_CR* object, const Z_RES_ITEM* item) {
    return attachWithPadding(object, item, ZI_CIPHER_PAD_CTS);
}

// RC4 with a 40-bit key: the key, repeated to fill 256 bytes, is loaded as it is.
[[nodiscard]] int rc4With40BitKeyInit(Z_CR* object, Z_SKEY* key, const void*, std::int32_t direction) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    // Without a key this is a restart with the table already loaded, so there is nothing to
    // expand.
    if (key == nullptr) return zi_cipher_op_set_key(object, nullptr, 0, direction, true);
    Z_DATA bytes{0, nullptr};
    int rc = Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &bytes);
    if (rc != 0) return rc;
    // The length is checked here because the call below skips the check: it passes 256 bytes,
    // which would not match the item's fixed length.
    if (bytes.data == nullptr || bytes.length != static_cast<std::uint32_t>(op->data->fixedKeyLength)) {
        return zi_op_fail(object, kKeyLength, kRc4Place, Z_ERR_BAD_LENGTH);
    }
    std::uint8_t filled[kRc4Table];
    // With a 5-byte key, entry 5 takes byte 0 again, and entry 255 also takes byte 0, since 255 is
    // a multiple of 5. RC4's own key schedule repeats a short key in the same way over its 256
    // steps.
    for (std::uint32_t i = 0; i < kRc4Table; ++i) filled[i] = bytes.data[i % bytes.length];
    rc = zi_cipher_op_set_key(object, filled, kRc4Table, direction, true);
    zi_mem_wipe(filled, sizeof filled);
    // This init ignores its IV argument and never runs the IV step, so it has to clear the flag
    // itself.
    if (rc == 0) op->flags &= ~ZI_CIPHER_OP_IV_MISSING;
    return rc;
}

}  // namespace

// ---- attach, detach, duplicate ----

int zi_cipher_op_attach(Z_CR* object, const Z_RES_ITEM* item) {
    return attachWithPadding(object, item, ZI_CIPHER_PAD_PKCS5);
}

// Releases everything the state owns and then the state. The state block goes last because the
// earlier steps still read their pointers and sizes from it. An object without state counts as
// already detached.
int zi_cipher_op_detach(Z_CR* object) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    if (op == nullptr) return 0;
    zi_release_done(zi_cipher_ctx_free(op->cipher));
    freeBuffers(object, op);
    // Gives up the reference held on the random object; the object itself may still be in use
    // elsewhere.
    Z_CR_free(op->random);
    if (op->extra != nullptr) zi_mem_free_wipe(object->mem, op->extra, op->extraSize);
    zi_op_state_free(object, sizeof(ZI_CIPHER_OP));
    return 0;
}

// Copies a running operation, including half-filled buffers, so that both objects can continue
// from the same point. The target must already be attached, because the state is imported into its
// existing context. A variant's extra record is not copied here.
int zi_cipher_op_duplicate(Z_CR* source, Z_CR* target) {
    ZI_CIPHER_OP* from = zi_cipher_op(source);
    ZI_CIPHER_OP* to = zi_cipher_op(target);
    if (from == nullptr || to == nullptr) return Z_ERR_INIT_NOT_CALLED;

    std::uint32_t length = 0;
    ZiStatus rc = zi_cipher_ctx_export_state(from->cipher, nullptr, &length, 0);
    if (rc != ZI_ST_OK && rc != ZI_ST_BUFFER_TOO_SMALL) return mapped(rc);
    std::uint8_t* saved = nullptr;
    // The temporary copy uses the source's memory, while the buffers below come from the target's,
    // because the target will free those itself later.
    if (length != 0 && zi_mem_alloc(source->mem, length, reinterpret_cast<void**>(&saved)) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    rc = zi_cipher_ctx_export_state(from->cipher, saved, &length, length);
    if (rc == ZI_ST_OK) rc = zi_cipher_ctx_import_state(to->cipher, saved, nullptr, length);
    if (saved != nullptr) zi_mem_free_wipe(source->mem, saved, length);
    if (rc != ZI_ST_OK) return mapped(rc);

    std::uint8_t* in = nullptr;
    std::uint8_t* out = nullptr;
    if (from->in != nullptr && zi_mem_dup(target->mem, from->in, from->inSize, reinterpret_cast<void**>(&in)) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    if (from->out != nullptr &&
        zi_mem_dup(target->mem, from->out, 2 * from->blockSize, reinterpret_cast<void**>(&out)) != 0) {
        if (in != nullptr) zi_mem_free_wipe(target->mem, in, from->inSize);
        return Z_ERR_ALLOC_FAILURE;
    }
    // This is the last step that can fail. The target's own buffers and fields are replaced only
    // after it, so up to here the new buffers must be released by hand.
    if (int held = zi_op_hold_random(&to->random, from->random)) {
        if (in != nullptr) zi_mem_free_wipe(target->mem, in, from->inSize);
        if (out != nullptr) zi_mem_free_wipe(target->mem, out, 2 * from->blockSize);
        return held;
    }
    // The target's old buffers are wiped by its old sizes, so they go before inSize and blockSize
    // are overwritten.
    freeBuffers(target, to);
    to->flags = from->flags;
    to->keyLength = from->keyLength;
    to->blockSize = from->blockSize;
    to->inSize = from->inSize;
    to->padType = from->padType;
    to->pad = from->pad;
    to->in = in;
    to->out = out;
    to->buffered = from->buffered;
    to->pending = from->pending;
    return 0;
}

// ---- padding ----

int zi_cipher_op_select_padding(Z_CR* object, std::uint32_t type) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    // Ciphertext stealing cannot be deselected. The request is ignored and reported as success,
    // which also covers the padding and buffering settings that end up here.
    if (op->padType == ZI_CIPHER_PAD_CTS) return 0;
    // Once data has gone in, the buffers may hold bytes of the message, and a new layout would
    // lose them. The next key set-up clears this flag and allows a change again.
    if (op->flags & ZI_CIPHER_OP_UPDATED) {
        return zi_op_fail(object, kPaddingAfterUpdate, ZI_CIPHER_PLACE_PADDING, Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
    }
    // The new flags are gathered in a local copy and stored at the end, so a refused type or a
    // failed allocation leaves the old padding working.
    std::uint32_t flags = op->flags & ~(ZI_CIPHER_OP_STEALING | ZI_CIPHER_OP_PAD_RANDOM);
    const Z_CIPHER_PAD_METHOD* method = nullptr;
    std::uint32_t inSize = 0;
    if (op->blockSize <= 1) {
        // A stream cipher ends every message where its data ends.
        type = ZI_CIPHER_PAD_NONE;
    } else {
        switch (type) {
        case ZI_CIPHER_PAD_NONE: break;
        case ZI_CIPHER_PAD_PKCS5: method = zi_cipher_pad_pkcs5_method(); break;
        case ZI_CIPHER_PAD_ISO10126: method = zi_cipher_pad_iso10126_method(); break;
        case ZI_CIPHER_PAD_CTS:
            method = zi_cipher_cts_method();
            flags |= ZI_CIPHER_OP_STEALING;
            break;
        default: return zi_op_fail(object, kUnknownPadding, ZI_CIPHER_PLACE_PADDING, Z_ERR_BAD_TYPE);
        }
        // A second input block is needed either when the object keeps an extra block back or when
        // the padding method itself asks for two.
        bool twoBlocks = (flags & ZI_CIPHER_OP_HOLD_EXTRA) != 0;
        if (method != nullptr) {
            std::uint32_t padFlags = 0;
            if (ZiStatus rc = zi_cipher_pad_info(method, kPadInfoFlags, &padFlags)) return zi_err_map_status(rc);
            if (padFlags & ZI_PAD_NEEDS_RANDOM) flags |= ZI_CIPHER_OP_PAD_RANDOM;
            if (padFlags & ZI_PAD_HOLDS_TWO_BLOCKS) twoBlocks = true;
        }
        // With 16-byte blocks the input buffer is 16 bytes, or 32 when two blocks are held. With
        // no padding method and buffering off it stays 0 and neither buffer is allocated.
        if (method != nullptr || (flags & ZI_CIPHER_OP_BUFFERS)) inSize = op->blockSize * (twoBlocks ? 2 : 1);
    }

    std::uint8_t* in = nullptr;
    std::uint8_t* out = nullptr;
    // The output buffer is two blocks whatever the input size. Both are allocated before the old
    // pair is released.
    if (inSize != 0) {
        if (zi_mem_alloc_zero(object->mem, inSize, reinterpret_cast<void**>(&in)) != 0 ||
            zi_mem_alloc_zero(object->mem, 2 * op->blockSize, reinterpret_cast<void**>(&out)) != 0) {
            zi_mem_free(object->mem, in);
            return zi_op_fail(object, kNoMemory, ZI_CIPHER_PLACE_PADDING, Z_ERR_ALLOC_FAILURE);
        }
    }
    freeBuffers(object, op);
    op->in = in;
    op->out = out;
    op->inSize = inSize;
    op->flags = flags;
    op->padType = type;
    op->pad = method;
    return 0;
}

// ---- init ----

int zi_cipher_op_set_key(Z_CR* object, const std::uint8_t* key, std::uint32_t keyLength, std::int32_t direction,
                         bool skipCheck) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    // The initialised flag is cleared first and set again only at the very end, so an init that
    // fails part way leaves the object uninitialised. The IV flag is not touched here; that
    // belongs to the IV step.
    op->flags &= ~(ZI_CIPHER_OP_INITIALISED | ZI_CIPHER_OP_UPDATED | ZI_CIPHER_OP_ENCRYPTING |
                   ZI_CIPHER_OP_NEEDS_END_AAD | ZI_CIPHER_OP_NEEDS_COUNTER);
    // Bytes buffered for an unfinished message must not run into the new one.
    emptyBuffers(op);
    if (direction != 0) op->flags |= ZI_CIPHER_OP_ENCRYPTING;
    std::uint32_t methodFlags = zi_cipher_ctx_method_flags(op->cipher);
    if (methodFlags & kMethodEndAad) op->flags |= ZI_CIPHER_OP_NEEDS_END_AAD;
    if (methodFlags & kMethodCounter) op->flags |= ZI_CIPHER_OP_NEEDS_COUNTER;
    const std::uint32_t way = direction != 0 ? 1 : 0;

    if (key != nullptr) {
        // Two lengths can apply. An item fixed at 16 bytes refuses a 24-byte key; an item of
        // varying length with setting 30002 at 16 refuses a 32-byte key. A setting of 0 means that
        // no length was set.
        if (!skipCheck) {
            std::int32_t fixed = op->data->fixedKeyLength;
            if (fixed != -1 && keyLength != static_cast<std::uint32_t>(fixed)) {
                return zi_op_fail(object, kKeyLength, ZI_CIPHER_PLACE_INIT, Z_ERR_BAD_LENGTH);
            }
            if (op->keyLength != 0 && keyLength != op->keyLength) {
                return zi_op_fail(object, kKeyLengthSetting, ZI_CIPHER_PLACE_INIT, Z_ERR_BAD_LENGTH);
            }
        }
        ZiStatus rc = zi_cipher_ctx_set_key(op->cipher, key, keyLength, way, ZI_CIPHER_INIT_KEEP_KEY);
        if (rc != ZI_ST_OK) {
            op->flags &= ~ZI_CIPHER_OP_KEYED;  // the context lost its schedule
            return mapped(rc);
        }
        // This flag is what lets a later init come without a key.
        op->flags |= ZI_CIPHER_OP_KEYED;
    } else {
        // A restart needs a key from an earlier successful set-up; without one the call fails as a
        // missing argument.
        if (!(op->flags & ZI_CIPHER_OP_KEYED)) {
            return zi_op_fail(object, kKeyLength, ZI_CIPHER_PLACE_INIT, Z_ERR_NULL_ARG);
        }
        // The direction is passed again, so a restart with the held key may also turn from
        // encrypting to decrypting.
        ZiStatus rc = zi_cipher_ctx_restart(op->cipher, way);
        if (rc != ZI_ST_OK) return mapped(rc);
    }
    op->flags |= ZI_CIPHER_OP_INITIALISED;
    return 0;
}

int zi_cipher_op_set_iv_upto(Z_CR* object, const Z_DATA* iv, std::uint32_t longest) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    // Must run after the key set-up, which sets the encrypting and counter flags that are read
    // below.
    std::int32_t ivLength = methodNumber(op->cipher, ZI_CIPHER_INFO_IV_LENGTH);
    // A cipher without an IV has nothing to wait for, so the flag is cleared and an IV item, if
    // given, is ignored.
    if (ivLength <= 0) {
        op->flags &= ~ZI_CIPHER_OP_IV_MISSING;
        return 0;
    }
    if (iv == nullptr) return 0;  // the object waits for an init that brings one
    // The cast is needed because the random case below writes the chosen IV and its length back
    // into the caller's item.
    auto* item = const_cast<Z_DATA*>(iv);
    const auto wanted = static_cast<std::uint32_t>(ivLength);
    // The caller's buffer must have room for the record's full IV length, since a length of 0 says
    // nothing about its size. A decryption does not come this way: its empty item fails the length
    // check below.
    if ((op->flags & ZI_CIPHER_OP_ENCRYPTING) && item->length == 0 && item->data != nullptr) {
        // An empty IV item of an encryption receives a random IV.
        Z_CR* random = nullptr;
        // Uses the random object set on this operation if there is one; a null one stands for the
        // context's default.
        int rc = zi_op_random_object(object, op->random, &random);
        std::uint32_t written = 0;
        if (rc == 0) rc = Z_CR_random_generate(random, wanted, item->data, &written);
        if (rc == 0 && written != wanted) rc = Z_ERR_FAILED;
        if (rc != 0) return rc;
        item->length = wanted;
        // The object keeps the IV it chose as its IV setting; the caller's buffer holds it too.
        Z_DATA kept{wanted, item->data};
        if ((rc = Z_CR_set_info(object, Z_CR_INFO_IV, &kept)) != 0) return rc;
    }
    // For a 12-byte IV with longest 0, an 8-byte item fails and a 16-byte item passes but only its
    // first 12 bytes are loaded. With longest 64 all 16 bytes are loaded and an item of 65 bytes
    // fails.
    if (item->data == nullptr || item->length < wanted || (longest != 0 && item->length > longest)) {
        return zi_op_fail(object, kIvLength, ZI_CIPHER_PLACE_UPDATE, Z_ERR_BAD_LENGTH);
    }
    // A record that takes IVs of any length gets every byte given: cutting two IVs to the
    // same first bytes would give them the same keystream.
    const std::uint32_t loaded = longest != 0 ? item->length : wanted;
    ZiStatus rc = zi_cipher_ctx_set_iv(op->cipher, item->data, loaded, 0);
    // The width control follows the IV, so it is sent only when the IV was accepted.
    if (rc == ZI_ST_OK && (op->flags & ZI_CIPHER_OP_NEEDS_COUNTER)) {
        // The counter keeps the width the counter record starts with.
        Z_DATA width{0, nullptr};
        rc = zi_cipher_ctx_ctrl(op->cipher, ZI_CIPHER_CTRL_COUNTER_WIDTH, &width, nullptr);
    }
    if (rc != ZI_ST_OK) return mapped(rc);
    op->flags &= ~ZI_CIPHER_OP_IV_MISSING;
    return 0;
}

int zi_cipher_op_set_iv(Z_CR* object, const Z_DATA* iv) { return zi_cipher_op_set_iv_upto(object, iv, 0); }

// Runs the key step before the IV step, because the second depends on flags set by the first. A
// null key object leaves the data pointer null, which the key step takes as a restart with the
// held key.
int zi_cipher_op_init_iv_upto(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction,
                              std::uint32_t longestIv) {
    Z_DATA bytes{0, nullptr};
    if (key != nullptr) {
        int rc = Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &bytes);
        if (rc != 0) return rc;
        // A key object with an empty byte string still names a key.
        static const std::uint8_t kEmpty[1] = {0};
        // Left null, the pointer would make the key step reuse the old key instead of judging a
        // key of length 0.
        if (bytes.data == nullptr) bytes.data = const_cast<std::uint8_t*>(kEmpty);
    }
    int rc = zi_cipher_op_set_key(object, bytes.data, bytes.length, direction, false);
    if (rc == 0) rc = zi_cipher_op_set_iv_upto(object, static_cast<const Z_DATA*>(iv), longestIv);
    return rc;
}

int zi_cipher_op_init(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction) {
    return zi_cipher_op_init_iv_upto(object, key, iv, direction, 0);
}

// ---- info ids ----

int zi_cipher_op_get_info(Z_CR* object, std::int32_t id, void* out) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case kKeyLengthId:
    case kKeyLengthAltId: return zi_op_give_int(out, keyLengthOf(op));
    case kImplNameId:
    case kNameId: {
        std::int32_t value = 0;
        void* name = nullptr;
        // The name comes back through the pointer result; the number result is required by the
        // call but not used.
        ZiStatus rc = zi_cipher_ctx_method_info(nullptr, op->cipher, ZI_CIPHER_INFO_NAME, &value, &name);
        if (rc != ZI_ST_OK) return mapped(rc);
        *static_cast<const char**>(out) = static_cast<const char*>(name);
        return 0;
    }
    case kSavedStateId: return zi_cipher_op_save(object, static_cast<Z_DATA*>(out));
    // This is the live context and not a copy. The object still owns it, and a detach or a switch
    // to another implementation frees it, so the pointer must not be kept past either.
    case kContextId: *static_cast<Z_CIPHER_CTX**>(out) = op->cipher; return 0;
    case kAuxId:
    case kRoundsId: {
        Z_DATA item{0, nullptr};
        ZiStatus rc = zi_cipher_ctx_ctrl(op->cipher, ZI_CIPHER_CTRL_GET_AUX, &item, nullptr);
        if (rc != ZI_ST_OK) return mapped(rc);
        // The context hands the number back in the item's length field; no bytes are involved.
        return zi_op_give_int(out, item.length);
    }
    // Any padding method counts as on, including ISO10126 and ciphertext stealing; the exact type
    // is read through 41020.
    case kPaddingOnId: return zi_op_give_int(out, op->pad != nullptr ? 1 : 0);
    case kBufferingId: return zi_op_give_int(out, (op->flags & ZI_CIPHER_OP_BUFFERS) ? 1 : 0);
    case kIvLengthId: return zi_op_give_int(out, methodNumber(op->cipher, ZI_CIPHER_INFO_IV_LENGTH));
    case kBlockSizeId: return zi_op_give_int(out, op->blockSize);
    case kTagId: return mapped(zi_cipher_ctx_ctrl(op->cipher, 19, static_cast<Z_DATA*>(out), nullptr));
    case kKeyCheckId:
        return zi_op_give_int(out, (static_cast<std::uint32_t>(object->flags) & ZI_CIPHER_OBJ_KEY_CHECK) ? 1 : 0);
    case kPaddingTypeId: return zi_op_give_int(out, op->padType);
    default: return zi_op_fail(object, kUnknownId, ZI_CIPHER_PLACE_GET_INFO, Z_ERR_NOT_SUPPORTED);
    }
}

int zi_cipher_op_set_info(Z_CR* object, std::int32_t id, void* value) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    std::int32_t number = 0;
    switch (id) {
    case kKeyLengthId: {
        if (int rc = zi_op_read_int(value, &number)) return rc;
        std::int32_t fixed = op->data->fixedKeyLength;
        // An item with a fixed length accepts only that same length. Where the length varies, any
        // number from 0 up is stored, and 0 lifts an earlier restriction.
        if (number < 0 || (fixed != -1 && number != fixed)) {
            return zi_op_fail(object, kKeyLength, ZI_CIPHER_PLACE_SET_INFO, Z_ERR_BAD_LENGTH);
        }
        op->keyLength = static_cast<std::uint32_t>(number);
        return 0;
    }
    case kRandomId:
    case kRandomBySeedId:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        return zi_op_hold_random(&op->random, static_cast<Z_CR*>(value));
    case kAlternativeId:
        if (int rc = zi_op_read_int(value, &number)) return rc;
        return switchMethod(object, op, number);
    case kSavedStateId:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        return zi_cipher_op_restore(object, static_cast<const Z_DATA*>(value));
    case kAuxId:
    case kRoundsId: {
        if (int rc = zi_op_read_int(value, &number)) return rc;
        // The number travels in the length field with no data, mirroring the way get-info reads it
        // back.
        Z_DATA item{static_cast<std::uint32_t>(number), nullptr};
        ZiStatus rc = zi_cipher_ctx_ctrl(op->cipher, ZI_CIPHER_CTRL_SET_AUX, &item, nullptr);
        if (rc != ZI_ST_OK) return mapped(rc);
        // The new value takes effect with the next key set-up.
        if (id == kAuxId || (op->flags & ZI_CIPHER_OP_UPDATED)) op->flags &= ~ZI_CIPHER_OP_INITIALISED;
        return 0;
    }
    case kPaddingOnId:
        if (int rc = zi_op_read_int(value, &number)) return rc;
        // Turning padding on means PKCS5 even if ISO10126 was selected before; use 41020 to choose
        // a particular type.
        return zi_cipher_op_select_padding(object, number != 0 ? ZI_CIPHER_PAD_PKCS5 : ZI_CIPHER_PAD_NONE);
    case kBufferingId: {
        if (int rc = zi_op_read_int(value, &number)) return rc;
        // The selection reads the flag from the state, so it has to change before the call and be
        // put back if the call fails, for example after an update. With 16-byte blocks and no
        // padding, turning buffering off removes both buffers; with a padding method they stay.
        std::uint32_t before = op->flags;
        if (number != 0) op->flags |= ZI_CIPHER_OP_BUFFERS;
        else op->flags &= ~ZI_CIPHER_OP_BUFFERS;
        int rc = zi_cipher_op_select_padding(object, op->padType);
        if (rc != 0) op->flags = before;
        return rc;
    }
    case kTagId: {
        const auto* bytes = static_cast<const Z_DATA*>(value);
        if (bytes == nullptr) return Z_ERR_NULL_ARG;
        // The tag is only stored on the object under its id here; it is neither passed to the
        // kernel context nor compared.
        return zi_op_store_bytes(object, ZI_CR_CLASS_PLAIN, kTagId, bytes->data, bytes->length);
    }
    case kAadId:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        return feedAdditionalData(object, op, static_cast<const Z_DATA*>(value));
    case kKeyCheckId:
        if (int rc = zi_op_read_int(value, &number)) return rc;
        // This flag lives on the crypto object and not in the operation state, so a key set-up or
        // a new padding leaves it alone.
        if (number != 0) object->flags |= static_cast<std::int32_t>(ZI_CIPHER_OBJ_KEY_CHECK);
        else object->flags &= ~static_cast<std::int32_t>(ZI_CIPHER_OBJ_KEY_CHECK);
        return 0;
    case kPaddingTypeId:
        if (int rc = zi_op_read_int(value, &number)) return rc;
        return zi_cipher_op_select_padding(object, static_cast<std::uint32_t>(number));
    default: return zi_op_fail(object, kUnknownId, ZI_CIPHER_PLACE_SET_INFO, Z_ERR_NOT_SUPPORTED);
    }
}

// ---- records ----

const ZI_CR_CIPHER_IMPL zi_cipher_op_impl = {
    {{1, Z_CR_KIND_CIPHER}, zi_cipher_op_attach, zi_cipher_op_detach, zi_cipher_op_duplicate, zi_cipher_op_get_info,
     zi_cipher_op_set_info},
    zi_cipher_op_init,
    zi_cipher_op_one_shot,
    zi_cipher_op_update,
    zi_cipher_op_final,
};

// Differs from the generic record in the attach slot alone; stealing then follows from the padding
// type and flags that attach leaves in the state.
const ZI_CR_CIPHER_IMPL zi_cipher_op_cts_impl = {
    {{1, Z_CR_KIND_CIPHER}, ctsAttach, zi_cipher_op_detach, zi_cipher_op_duplicate, zi_cipher_op_get_info,
     zi_cipher_op_set_info},
    zi_cipher_op_init,
    zi_cipher_op_one_shot,
    zi_cipher_op_update,
    zi_cipher_op_final,
};

// Only the init slot differs. Once the expanded key is loaded, streaming runs through the generic
// slots.
const ZI_CR_CIPHER_IMPL zi_cipher_op_rc4_40_impl = {
    {{1, Z_CR_KIND_CIPHER}, zi_cipher_op_attach, zi_cipher_op_detach, zi_cipher_op_duplicate, zi_cipher_op_get_info,
     zi_cipher_op_set_info},
    rc4With40BitKeyInit,
    zi_cipher_op_one_shot,
    zi_cipher_op_update,
    zi_cipher_op_final,
};
