// The digest operation object: the implementation behind every kind-3 crypto object of the
// software provider, over a kernel digest context.
//
// Saved state (info 30023): byte 3, the algorithm id (4 bytes, big-endian), then the
// context's exported state. A restored state is outside input: it is imported into a fresh
// context and replaces the running one only when the import succeeds.

#include "provider/ops/op_records.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"

#include <cstring>

namespace {

// The per-object state, hung on implState by attach and released by detach. It is allocated
// zero-filled, so the flag starts at 0 and the context pointer at null until attach fills it.
struct DigestOp {
    // Borrowed from the resource item and not freed here; duplicate copies just the pointer, so
    // source and target share one record.
    const ZI_PROV_DIGEST_DATA* data;
    // Owned by this object. Restore swaps it for another context, so a pointer handed out under
    // kContextId goes stale after a restore or a detach.
    Z_DIGEST_CTX* digest;
    // Set by a successful init, copied by duplicate, and cleared when oneShot cannot restart the
    // context. While it is 0, update, final, oneShot and save refuse to run.
    std::uint32_t initialised;
};

enum : std::int32_t {
    kNotInitialised = 1001,
    kNoData = 1002,
    kNoExport = 1004,
    kUnknownGet = 1401,
    kBadState = 1403,
};

// Places and reasons travel in separate arguments of a note, so 1401 as a place (attach) and 1401
// as a reason (unknown id) do not clash.
enum : std::int32_t {
    kPlaceAttach = 1401,
    kPlaceGetInfo = 1402,
    kPlaceSetInfo = 1403,
    kPlaceSave = 1404,
    kPlaceRestore = 1405,
    kPlaceOneShot = 1406,
    kPlaceUpdate = 1407,
    kPlaceFinal = 1408,
};

enum : std::int32_t {
    kAlternativeId = 30013,
    kNameId = 30015,
    kSavedStateId = 30023,
    kContextId = 36101,
    kContextInfoId = 36102,
    kOutputLengthId = 44002,
    kBlockLengthId = 44003,
};

constexpr std::uint8_t kFormat = 3;
// One format byte plus four bytes of algorithm id, so the exported state begins at offset 5.
constexpr std::uint32_t kHeader = 5;

// Null before attach and after detach. Detach and duplicate test for that; the other slots
// dereference the result directly and need an attached object.
DigestOp* stateOf(const Z_CR* object) { return static_cast<DigestOp*>(object->implState); }
[[nodiscard]] int mapped(ZiStatus status) { return zi_err_map_status(status); }

std::uint32_t digestLength(const DigestOp* op) {
    std::int32_t value = 0;
    if (zi_digest_ctx_method_info(op->digest, ZI_DIGEST_INFO_DIGEST_LENGTH, &value, nullptr) != ZI_ST_OK) return 0;
    return static_cast<std::uint32_t>(value);
}

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM* item) {
    void* block = nullptr;
    const void* data = nullptr;
    if (zi_op_item_extra(item, &data) != 0) return zi_op_fail(object, kNoData, kPlaceAttach, Z_ERR_NOT_FOUND);
    if (zi_op_state_new(object, sizeof(DigestOp), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* op = static_cast<DigestOp*>(block);
    op->data = static_cast<const ZI_PROV_DIGEST_DATA*>(data);
    const Z_DIGEST_METHOD* method = op->data->method != nullptr ? op->data->method() : nullptr;
    int rc = method != nullptr ? mapped(zi_digest_ctx_new(&op->digest, method, object->mem)) : Z_ERR_METHOD_UNDEFINED;
    // The state already hangs on the object, so the detach slot undoes it. It is reached through
    // the record because detach is defined further down.
    if (rc != 0) zi_digest_op_impl.base.detach(object);
    return rc;
}

[[nodiscard]] int detach(Z_CR* object) {
    DigestOp* op = stateOf(object);
    // Nothing attached counts as success, which also makes a second detach do nothing, since
    // zi_op_state_free clears implState.
    if (op == nullptr) return 0;
    zi_release_done(zi_digest_ctx_free(op->digest));
    zi_op_state_free(object, sizeof(DigestOp));
    return 0;
}

[[nodiscard]] int duplicate(Z_CR* source, Z_CR* target) {
    DigestOp* from = stateOf(source);
    DigestOp* to = stateOf(target);
    if (from == nullptr || to == nullptr) return Z_ERR_INIT_NOT_CALLED;
    // The context copy is the one step here that can fail, so it goes first; the plain fields
    // follow only once the target holds its new context.
    int rc = zi_op_copy_digest_ctx(&to->digest, from->digest);
    if (rc != 0) return rc;
    to->data = from->data;
    to->initialised = from->initialised;
    return 0;
}

[[nodiscard]] int init(Z_CR* object) {
    DigestOp* op = stateOf(object);
    ZiStatus rc = zi_digest_init(op->digest);
    if (rc != ZI_ST_OK) return mapped(rc);
    op->initialised = 1;
    return 0;
}

[[nodiscard]] int update(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    DigestOp* op = stateOf(object);
    if (!op->initialised) return zi_op_fail(object, kNotInitialised, kPlaceUpdate, Z_ERR_INIT_NOT_CALLED);
    return mapped(zi_digest_update(op->digest, data, length));
}

[[nodiscard]] int final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    DigestOp* op = stateOf(object);
    if (!op->initialised) return zi_op_fail(object, kNotInitialised, kPlaceFinal, Z_ERR_INIT_NOT_CALLED);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    int rc = 0;
    // Size queries and short buffers leave before the final step, so the running digest survives
    // and the caller can try again. With a 32-byte digest and room for 20, *outLength becomes 32
    // and nothing is finalised.
    if (zi_op_length_only(out, outLength, digestLength(op), &rc)) return rc;
    // The context starts again on its own after its final step.
    if (ZiStatus st = zi_digest_final(op->digest, out)) return mapped(st);
    *outLength = digestLength(op);
    return 0;
}

[[nodiscard]] int oneShot(Z_CR* object, const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                          std::uint32_t* outLength) {
    DigestOp* op = stateOf(object);
    if (!op->initialised) return zi_op_fail(object, kNotInitialised, kPlaceOneShot, Z_ERR_INIT_NOT_CALLED);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    int rc = 0;
    // Answered before any input is hashed, so the caller can repeat the call with the same data
    // and a larger buffer.
    if (zi_op_length_only(out, outLength, digestLength(op), &rc)) return rc;
    if (ZiStatus st = zi_digest_oneshot(op->digest, data, length, out)) return mapped(st);
    *outLength = digestLength(op);
    // A context that cannot start again leaves the object uninitialised; the digest stands.
    if (zi_digest_init(op->digest) != ZI_ST_OK) op->initialised = 0;
    return 0;
}

[[nodiscard]] int save(Z_CR* object, DigestOp* op, Z_DATA* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    if (!(zi_digest_ctx_method_flags(op->digest) & ZI_DIGEST_EXPORTABLE)) {
        return zi_op_fail(object, kNoExport, kPlaceSave, Z_ERR_NOT_SUPPORTED);
    }
    if (!op->initialised) return zi_op_fail(object, kNotInitialised, kPlaceSave, Z_ERR_INIT_NOT_CALLED);
    std::uint32_t length = 0;
    // An export without a buffer only measures. Success and "buffer too small" both count as an
    // answer here; anything else is a real failure.
    ZiStatus rc = zi_digest_ctx_export_state(op->digest, nullptr, &length, 0);
    if (rc != ZI_ST_OK && rc != ZI_ST_BUFFER_TOO_SMALL) return mapped(rc);
    // For a 100-byte export the total is 105. A null out->data then gets 0 and a 60-byte buffer
    // gets Z_ERR_BUFFER_TOO_SMALL, both with out->length set to 105.
    const std::uint32_t total = kHeader + length;
    if (out->data == nullptr || out->length < total) {
        bool asked = out->data == nullptr;
        out->length = total;
        return asked ? 0 : Z_ERR_BUFFER_TOO_SMALL;
    }
    out->data[0] = kFormat;
    zi_op_put32(out->data + 1, static_cast<std::uint32_t>(object->algorithm));
    rc = zi_digest_ctx_export_state(op->digest, out->data + kHeader, &length, length);
    if (rc != ZI_ST_OK) {
        // The export may have stopped halfway, so the header and any partial state are cleared
        // from the caller's buffer.
        zi_mem_wipe(out->data, total);
        return mapped(rc);
    }
    out->length = total;
    return 0;
}

[[nodiscard]] int restore(Z_CR* object, DigestOp* op, const Z_DATA* state) {
    if (state == nullptr) return Z_ERR_NULL_ARG;
    // A state can be restored into an object that was not initialised; running init first also
    // sets the flag that update and final test.
    if (!op->initialised) {
        int rc = init(object);
        if (rc != 0) return rc;
    }
    const std::uint8_t* p = state->data;
    // The length test precedes the reads of the header, and it demands at least one byte of state:
    // 5 bytes are refused, 6 go on. The id check keeps a state saved under one algorithm out of an
    // object of another.
    if (p == nullptr || state->length <= kHeader || p[0] != kFormat ||
        zi_op_get32(p + 1) != static_cast<std::uint32_t>(object->algorithm)) {
        return zi_op_fail(object, kBadState, kPlaceRestore, Z_ERR_INVALID_STATE);
    }
    Z_DIGEST_CTX* fresh = nullptr;
    ZiStatus rc = zi_digest_ctx_new(&fresh, op->digest->method, object->mem);
    // The imported length excludes the header, so a 105-byte blob passes 100 bytes on.
    if (rc == ZI_ST_OK) rc = zi_digest_ctx_import_state(fresh, p + kHeader, nullptr, state->length - kHeader);
    if (rc != ZI_ST_OK) {
        zi_release_done(zi_digest_ctx_free(fresh));
        return mapped(rc);
    }
    // From here nothing can fail, so the object moves from the old context to the new one in one
    // go.
    zi_release_done(zi_digest_ctx_free(op->digest));
    op->digest = fresh;
    return 0;
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    DigestOp* op = stateOf(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case kNameId: return zi_op_give_digest_name(op->digest, out);
    case kSavedStateId: return save(object, op, static_cast<Z_DATA*>(out));
    case kContextId: *static_cast<Z_DIGEST_CTX**>(out) = op->digest; return 0;
    case kContextInfoId:
        // A record without this hook ends in the same noted refusal as an unknown id.
        if (op->data->contextInfo == nullptr) break;
        return op->data->contextInfo(op->digest, out);
    case kOutputLengthId: return zi_op_give_digest_number(op->digest, ZI_DIGEST_INFO_DIGEST_LENGTH, out);
    case kBlockLengthId: return zi_op_give_digest_number(op->digest, ZI_DIGEST_INFO_BLOCK_LENGTH, out);
    default: break;
    }
    return zi_op_fail(object, kUnknownGet, kPlaceGetInfo, Z_ERR_NOT_SUPPORTED);
}

[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    DigestOp* op = stateOf(object);
    switch (id) {
    case kAlternativeId:
        // No digest of the provider offers alternative implementations.
        if (value == nullptr) return Z_ERR_NULL_ARG;
        return Z_ERR_NOT_IMPLEMENTED;
    case kSavedStateId: return restore(object, op, static_cast<const Z_DATA*>(value));
    default: return zi_op_fail(object, kUnknownGet, kPlaceSetInfo, Z_ERR_NOT_SUPPORTED);
    }
}

}  // namespace

// The extern declaration in op_records.h gives this const record external linkage, and lets attach
// name it before its definition.
const ZI_CR_DIGEST_IMPL zi_digest_op_impl = {
    {{1, Z_CR_KIND_DIGEST}, attach, detach, duplicate, getInfo, setInfo},
    init,
    oneShot,
    update,
    final,
};
