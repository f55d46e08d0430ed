// The digest-with-signature operation object (kind 6): a combined algorithm such as
// SHA256_RSA is a digest object feeding a signature object. Updates go to the digest; the
// final step signs or verifies the digest value. In message mode (setting 50003) the
// signature object is given the message itself instead.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "provider/ops/op_records.h"

#include <cstring>

namespace {

struct SigDigestOp {
    Z_CR* digest;
    Z_CR* signature;
    std::uint32_t flags;
    std::uint8_t* message;
    std::uint32_t messageLength;
    std::uint32_t messageCapacity;
};

enum : std::uint32_t {
    kMessageMode = 0x1,
    kGivesDigest = 0x2,
};

// The outer object's flag: its digest object has been initialised.
constexpr std::int32_t kDigestStarted = 0x400;

enum : std::int32_t {
    kCopiedError = 1004,
    kNoDigest = 1704,
    kNoSignature = 1705,
    kPlaceAttach = 1705,
};

enum : std::int32_t {
    kDigestObjectId = 30021,
    kRawId = 50001,
    kMessageModeId = 50003,
};

constexpr std::uint32_t kMaxDigest = 64;

SigDigestOp* stateOf(const Z_CR* object) { return static_cast<SigDigestOp*>(object->implState); }

// Copies the first error of an inner object onto the outer one.
void copyErrors(Z_CR* object, Z_CR* inner) {
    object->method->control(object, Z_CR_CTRL_COPY_ERROR, 0, inner);
    zi_op_note(object, kCopiedError, kPlaceAttach);
}

[[nodiscard]] int detach(Z_CR* object) {
    SigDigestOp* op = stateOf(object);
    object->flags &= ~kDigestStarted;
    if (op == nullptr) return 0;
    Z_CR_free(op->digest);
    Z_CR_free(op->signature);
    if (op->message != nullptr) zi_mem_free_wipe(object->mem, op->message, op->messageCapacity);
    zi_op_state_free(object, sizeof(SigDigestOp));
    return 0;
}

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM* item) {
    const void* extra = nullptr;
    int rc = zi_op_item_extra(item, &extra);
    if (rc != 0) return rc;
    const auto* data = static_cast<const ZI_PROV_SIG_DIGEST_DATA*>(extra);
    void* block = nullptr;
    if (zi_op_state_new(object, sizeof(SigDigestOp), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* op = static_cast<SigDigestOp*>(block);
    // The digest answers no signing direction: only the selection bits of the flags go to it.
    const std::int32_t digestFlags = object->flags & ~static_cast<std::int32_t>(ZI_CR_SIGN | ZI_CR_VERIFY);
    rc = Z_CR_new_mem(object->ctx, object->mem, Z_CR_KIND_DIGEST, data->digest, digestFlags, &op->digest);
    if (rc != 0) {
        zi_op_note(object, kNoDigest, kPlaceAttach);
    } else {
        rc = Z_CR_new_mem(object->ctx, object->mem, Z_CR_KIND_SIGNATURE, data->signature, object->flags,
                          &op->signature);
        if (rc != 0) zi_op_note(object, kNoSignature, kPlaceAttach);
    }
    if (rc == 0 && (data->options & ZI_PROV_SIG_GIVES_DIGEST)) op->flags |= kGivesDigest;
    if (rc == 0 && (data->options & ZI_PROV_SIG_RAW)) {
        std::int32_t raw = 1;
        rc = Z_CR_set_info(op->signature, kRawId, &raw);
        if (rc != 0) copyErrors(object, op->signature);
    }
    if (rc != 0) static_cast<void>(detach(object));  // cleanup: the failure reported is rc
    return rc;
}

[[nodiscard]] int init(Z_CR* object, Z_PKEY* key, std::int32_t direction) {
    SigDigestOp* op = stateOf(object);
    if (!(object->flags & kDigestStarted)) {
        int rc = Z_CR_digest_init(op->digest);
        if (rc != 0) {
            copyErrors(object, op->digest);
            return rc;
        }
        object->flags |= kDigestStarted;
    }
    int rc = direction != 0 ? Z_CR_sign_init(op->signature, key) : Z_CR_verify_init(op->signature, key);
    if (rc == 0 && (op->flags & kGivesDigest)) rc = Z_CR_set_info(op->signature, kDigestObjectId, op->digest);
    if (rc != 0) copyErrors(object, op->signature);
    return rc;
}

// In message mode the data replaces the message kept so far; otherwise it is digested.
[[nodiscard]] int update(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    SigDigestOp* op = stateOf(object);
    if (!(op->flags & kMessageMode)) return Z_CR_digest_update(op->digest, data, length);
    if (length > op->messageCapacity) {
        void* bigger = nullptr;
        if (zi_mem_alloc(object->mem, length, &bigger) != 0) return Z_ERR_ALLOC_FAILURE;
        if (op->message != nullptr) zi_mem_free_wipe(object->mem, op->message, op->messageCapacity);
        op->message = static_cast<std::uint8_t*>(bigger);
        op->messageCapacity = length;
    }
    if (length != 0) std::memcpy(op->message, data, length);
    op->messageLength = length;
    return 0;
}

// What the signature object signs or verifies: the kept message, or the digest value.
[[nodiscard]] int finalInput(SigDigestOp* op, std::uint8_t* digest, const std::uint8_t** input, std::uint32_t* length) {
    if (op->flags & kMessageMode) {
        if (op->message == nullptr) return Z_ERR_INVALID_STATE;
        *input = op->message;
        *length = op->messageLength;
        return 0;
    }
    *length = kMaxDigest;
    int rc = Z_CR_digest_final(op->digest, digest, length);
    *input = digest;
    return rc;
}

[[nodiscard]] int signFinal(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    SigDigestOp* op = stateOf(object);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    if (out == nullptr) {
        // The length alone, from the signature object's final; a one-shot signature object
        // (the RSA ones have no final) answers a null output of its sign with the length
        // before it reads any input.
        int rc = Z_CR_sign_final(op->signature, nullptr, outLength);
        if (rc != Z_ERR_NOT_AVAILABLE) return rc;
        static const std::uint8_t kNoInput = 0;
        return Z_CR_sign(op->signature, &kNoInput, 0, nullptr, outLength);
    }
    std::uint8_t digest[kMaxDigest];
    const std::uint8_t* input = nullptr;
    std::uint32_t length = 0;
    int rc = finalInput(op, digest, &input, &length);
    if (rc == 0) rc = Z_CR_sign(op->signature, input, length, out, outLength);
    zi_mem_wipe(digest, sizeof digest);
    return rc;
}

[[nodiscard]] int sign(Z_CR* object, const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                       std::uint32_t* outLength) {
    // A length query feeds nothing: the call that follows brings the same message again.
    if (out == nullptr) return signFinal(object, nullptr, outLength);
    int rc = update(object, data, length);
    return rc != 0 ? rc : signFinal(object, out, outLength);
}

[[nodiscard]] int verifyFinal(Z_CR* object, const std::uint8_t* signature, std::uint32_t signatureLength,
                              std::int32_t* result) {
    SigDigestOp* op = stateOf(object);
    std::uint8_t digest[kMaxDigest];
    const std::uint8_t* input = nullptr;
    std::uint32_t length = 0;
    int rc = finalInput(op, digest, &input, &length);
    if (rc == 0) rc = Z_CR_verify(op->signature, input, length, signature, signatureLength, result);
    zi_mem_wipe(digest, sizeof digest);
    return rc;
}

[[nodiscard]] int verify(Z_CR* object, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* signature,
                         std::uint32_t signatureLength, std::int32_t* result) {
    int rc = update(object, data, length);
    return rc != 0 ? rc : verifyFinal(object, signature, signatureLength, result);
}

[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    SigDigestOp* op = stateOf(object);
    if (id == kMessageModeId) {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        if (*static_cast<const std::int32_t*>(value) != 0) op->flags |= kMessageMode;
        else op->flags &= ~kMessageMode;
        return 0;
    }
    int rc = Z_CR_set_info(op->signature, id, value);
    if (rc == Z_ERR_NOT_SUPPORTED) rc = Z_CR_set_info(op->digest, id, value);
    return rc;
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    SigDigestOp* op = stateOf(object);
    int rc = Z_CR_get_info(op->signature, id, out);
    if (rc == Z_ERR_NOT_SUPPORTED || rc == Z_ERR_BAD_TYPE) rc = Z_CR_get_info(op->digest, id, out);
    return rc;
}

}  // namespace

const ZI_CR_SIGNATURE_IMPL zi_sig_digest_op_impl = {
    {{1, Z_CR_KIND_SIGNATURE}, attach, detach, nullptr, getInfo, setInfo},
    init,
    sign,
    update,
    signFinal,
    verify,
    update,
    verifyFinal,
};
