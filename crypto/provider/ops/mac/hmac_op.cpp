// The HMAC operation object: the implementation behind every kind-7 crypto object of the
// software provider, over a kernel HMAC context given the item's digest.
//
// Saved state (info 30023): the algorithm id (4 bytes, big-endian), then the context's
// exported state. A restored state is outside input: it is imported into a fresh context
// and replaces the running one only when the import succeeds.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_pkey.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "provider/ops/op_records.h"

#include <cstring>

namespace {

// The per-object state. It has no initialised flag, unlike the digest object's: update and final
// go straight to the kernel context and return its mapped status.
struct HmacOp {
    // Borrowed from the resource item. It is kept after attach because restore needs it to build
    // another context over the same digest.
    const ZI_PROV_HMAC_DATA* data;
    // Owned by this object; detach frees it, and restore and duplicate replace it.
    Z_DIGEST_CTX* mac;
    // Read from the context once in attach and then trusted to lie between 1 and kMaxMac;
    // verifyFinal sizes its stack buffer on that promise.
    std::uint32_t macLength;
};

enum : std::int32_t {
    kNoData = 1002,
    kPlaceAttach = 1401,
};

enum : std::int32_t {
    kNameId = 30015,
    kSavedStateId = 30023,
    kOutputLengthId = 44002,
    kBlockLengthId = 44003,
};

// Verification results.
constexpr std::int32_t kMatch = 0;
constexpr std::int32_t kMismatch = Z_ERR_FAILED;

// Only the algorithm id precedes the exported state; there is no format byte as in the digest
// object's header.
constexpr std::uint32_t kHeader = 4;
// Upper limit for a MAC in bytes. Raising it also enlarges the buffer in verifyFinal, which uses
// the same constant.
constexpr std::uint32_t kMaxMac = 64;

HmacOp* stateOf(const Z_CR* object) { return static_cast<HmacOp*>(object->implState); }
[[nodiscard]] int mapped(ZiStatus status) { return zi_err_map_status(status); }

// A fresh HMAC context over the item's digest.
[[nodiscard]] int newContext(Z_CR* object, const ZI_PROV_HMAC_DATA* data, Z_DIGEST_CTX** out) {
    const Z_DIGEST_METHOD* mac = data->mac != nullptr ? data->mac() : nullptr;
    const Z_DIGEST_METHOD* digest = data->digest != nullptr ? data->digest() : nullptr;
    // Both methods are resolved before anything is allocated, so this refusal leaves *out
    // untouched.
    if (mac == nullptr || digest == nullptr) return Z_ERR_METHOD_UNDEFINED;
    ZiStatus rc = zi_digest_ctx_new(out, mac, object->mem);
    // The control takes the address of a non-const pointer, hence the cast and the local variable.
    void* inner = const_cast<Z_DIGEST_METHOD*>(digest);
    // If this step fails, the new context stays in *out and the caller has to free it: attach does
    // so through detach, restore directly.
    if (rc == ZI_ST_OK) rc = zi_digest_ctx_ctrl(*out, ZI_MAC_SET_DIGEST, nullptr, &inner);
    return mapped(rc);
}

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM* item) {
    const void* data = nullptr;
    if (zi_op_item_extra(item, &data) != 0) return zi_op_fail(object, kNoData, kPlaceAttach, Z_ERR_NOT_FOUND);
    void* block = nullptr;
    if (zi_op_state_new(object, sizeof(HmacOp), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* op = static_cast<HmacOp*>(block);
    op->data = static_cast<const ZI_PROV_HMAC_DATA*>(data);
    int rc = newContext(object, op->data, &op->mac);
    std::int32_t length = 0;
    if (rc == 0) rc = mapped(zi_digest_ctx_method_info(op->mac, ZI_DIGEST_INFO_DIGEST_LENGTH, &length, nullptr));
    // The sign is tested before the cast, so a negative length cannot turn into a huge unsigned
    // one. A length of 64 passes; 0 and 65 are refused.
    if (rc == 0 && (length <= 0 || static_cast<std::uint32_t>(length) > kMaxMac)) rc = Z_ERR_BAD_LENGTH;
    if (rc != 0) {
        // The state and perhaps a context already exist, so the detach slot releases both.
        zi_hmac_op_impl.base.detach(object);
        return rc;
    }
    op->macLength = static_cast<std::uint32_t>(length);
    return 0;
}

[[nodiscard]] int detach(Z_CR* object) {
    HmacOp* op = stateOf(object);
    if (op == nullptr) return 0;
    zi_release_done(zi_digest_ctx_free(op->mac));
    zi_op_state_free(object, sizeof(HmacOp));
    return 0;
}

[[nodiscard]] int duplicate(Z_CR* source, Z_CR* target) {
    HmacOp* from = stateOf(source);
    HmacOp* to = stateOf(target);
    if (from == nullptr || to == nullptr) return Z_ERR_INIT_NOT_CALLED;
    // Copied first because it can fail; the target's other fields change only after it has
    // succeeded.
    int rc = zi_op_copy_digest_ctx(&to->mac, from->mac);
    if (rc != 0) return rc;
    to->data = from->data;
    to->macLength = from->macLength;
    return 0;
}

[[nodiscard]] int init(Z_CR* object, Z_SKEY* key, std::int32_t) {
    HmacOp* op = stateOf(object);
    // A null key skips the key step, and the context is initialised with whatever key it already
    // holds. A given key has to be set before zi_digest_init runs. The last parameter is ignored.
    if (key != nullptr) {
        Z_DATA bytes{0, nullptr};
        int rc = Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &bytes);
        if (rc != 0) return rc;
        if (ZiStatus st = zi_digest_ctx_set_key(op->mac, bytes.data, bytes.length)) return mapped(st);
    }
    return mapped(zi_digest_init(op->mac));
}

[[nodiscard]] int update(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    return mapped(zi_digest_update(stateOf(object)->mac, data, length));
}

[[nodiscard]] int final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    HmacOp* op = stateOf(object);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    // A size query or a short buffer returns here, before the MAC is finished, so the data fed so
    // far still counts.
    if (int rc = 0; zi_op_length_only(out, outLength, op->macLength, &rc)) return rc;
    ZiStatus rc = zi_digest_final(op->mac, out);
    if (rc != ZI_ST_OK) return mapped(rc);
    *outLength = op->macLength;
    return 0;
}

[[nodiscard]] int oneShot(Z_CR* object, const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                          std::uint32_t* outLength) {
    HmacOp* op = stateOf(object);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    // Final answers these cases itself, without the data having been fed. Calling update first
    // would make a retry count the same bytes twice: with a 32-byte MAC and room for 20, the
    // caller gets 32 back and can repeat the whole call.
    if (out == nullptr || *outLength < op->macLength) return final(object, out, outLength);
    int rc = update(object, data, length);
    return rc != 0 ? rc : final(object, out, outLength);
}

// The MAC of what was fed, compared in constant time with the expected one. A MAC of
// another length does not match; the comparison itself succeeds.
[[nodiscard]] int verifyFinal(Z_CR* object, const std::uint8_t* expected, std::uint32_t length, std::int32_t* result) {
    HmacOp* op = stateOf(object);
    if (expected == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    if (length != op->macLength) {
        *result = kMismatch;
        return 0;
    }
    // Attach refuses MACs above kMaxMac, so the result fits and the capacity passed below never
    // triggers the short-buffer answer.
    std::uint8_t computed[kMaxMac];
    std::uint32_t computedLength = sizeof computed;
    int rc = final(object, computed, &computedLength);
    // The result is written only when the final step worked; on an error *result keeps its old
    // value, so callers must look at the return code first.
    if (rc == 0) *result = zi_mem_equal_ct(computed, expected, length) ? kMatch : kMismatch;
    // Runs on failure too, so the computed MAC does not stay on the stack.
    zi_mem_wipe(computed, sizeof computed);
    return rc;
}

// A return of 0 means only that the check ran; whether the MAC matched is in *result.
[[nodiscard]] int verify(Z_CR* object, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* expected,
                         std::uint32_t expectedLength, std::int32_t* result) {
    int rc = update(object, data, length);
    return rc != 0 ? rc : verifyFinal(object, expected, expectedLength, result);
}

[[nodiscard]] int save(Z_CR* object, HmacOp* op, Z_DATA* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    std::uint32_t length = 0;
    // Measures the state first, as the digest object does; a 100-byte export needs 104 bytes here.
    ZiStatus rc = zi_digest_ctx_export_state(op->mac, nullptr, &length, 0);
    if (rc != ZI_ST_OK && rc != ZI_ST_BUFFER_TOO_SMALL) return mapped(rc);
    const std::uint32_t total = kHeader + length;
    if (out->data == nullptr || out->length < total) {
        bool asked = out->data == nullptr;
        out->length = total;
        return asked ? 0 : Z_ERR_BUFFER_TOO_SMALL;
    }
    zi_op_put32(out->data, static_cast<std::uint32_t>(object->algorithm));
    rc = zi_digest_ctx_export_state(op->mac, out->data + kHeader, &length, length);
    if (rc != ZI_ST_OK) {
        // A failed export may have left part of the keyed state in the caller's buffer.
        zi_mem_wipe(out->data, total);
        return mapped(rc);
    }
    out->length = total;
    return 0;
}

[[nodiscard]] int restore(Z_CR* object, HmacOp* op, const Z_DATA* state) {
    if (state == nullptr) return Z_ERR_NULL_ARG;
    // At least one byte must follow the id, and this test also makes the four-byte read below it
    // valid.
    if (state->data == nullptr || state->length <= kHeader) return Z_ERR_BAD_DATA;
    if (zi_op_get32(state->data) != static_cast<std::uint32_t>(object->algorithm)) return Z_ERR_INVALID_STATE;
    Z_DIGEST_CTX* fresh = nullptr;
    // The fresh context gets the item's digest but no key; what it holds beyond that comes from
    // the import.
    int rc = newContext(object, op->data, &fresh);
    if (rc == 0) rc = mapped(zi_digest_ctx_import_state(fresh, state->data + kHeader, nullptr, state->length - kHeader));
    if (rc != 0) {
        zi_release_done(zi_digest_ctx_free(fresh));
        return rc;
    }
    // The running context is given up only now, when no later step can fail.
    zi_release_done(zi_digest_ctx_free(op->mac));
    op->mac = fresh;
    return 0;
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    HmacOp* op = stateOf(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case kNameId: return zi_op_give_digest_name(op->mac, out);
    case kSavedStateId: return save(object, op, static_cast<Z_DATA*>(out));
    // Answered from the cached length, without asking the context.
    case kOutputLengthId: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(op->macLength); return 0;
    case kBlockLengthId: return zi_op_give_digest_number(op->mac, ZI_DIGEST_INFO_BLOCK_LENGTH, out);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    if (id != kSavedStateId) return Z_ERR_NOT_SUPPORTED;
    return restore(object, stateOf(object), static_cast<const Z_DATA*>(value));
}

// Casts a function to the table's generic slot type. The compiler no longer checks the signature,
// so a caller must cast back to the exact type before calling.
template <typename Fn>
ZI_SLOT slot(Fn fn) {
    return reinterpret_cast<ZI_SLOT>(fn);
}

}  // namespace

// Update fills two slots because computing and verifying a MAC absorb data in the same way; only
// the last step differs.
const ZI_CR_MAC_IMPL zi_hmac_op_impl = {
    {{1, Z_CR_KIND_MAC}, attach, detach, duplicate, getInfo, setInfo},
    init,
    slot(oneShot),
    update,
    final,
    slot(verify),
    update,
    verifyFinal,
};
