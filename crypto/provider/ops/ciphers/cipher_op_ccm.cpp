// The CCM cipher object (SP 800-38C). CCM must know the tag length, the nonce and both
// lengths before the first byte, so its settings go straight to the cipher context's
// parameters (41010 tag length, 41011 length-field size, 41012 nonce, 41014 additional-data
// length, 41016 payload length); the object also answers them back from the values it has
// stored. The additional data then comes through update ahead of the payload and produces
// no output; the final step gives the tag when encrypting, and when decrypting takes the
// received tag in the caller's buffer and compares it in constant time. A one-shot call is
// update and final, the tag directly after the payload.

#include "cipher_op.h"

#include "asn1/item.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "z_pkey.h"
#include "kernel/ccm/ccm.h"
#include "kernel/cipher.h"
#include "kernel/modes/combined_ids.h"
#include "provider/ops/op_common.h"

#include <climits>

namespace {

enum : std::int32_t {
    kTagLengthId = 41010,
    kLengthFieldId = 41011,
    kNonceId = 41012,
    kReserved1Id = 41013,
    kAadLengthId = 41014,
    kReserved2Id = 41015,
    kPayloadLengthId = 41016,
    kAadId = 41018,
};

// The defaults every new object starts from: an 8-byte tag and a 2-byte length field.
constexpr std::uint8_t kDefaultTagLength = 8;
constexpr std::uint8_t kDefaultLengthField = 2;
constexpr std::uint32_t kLongestTag = 16;
// Cipher method flag: the context wants its control 17 before the first update.
constexpr std::uint32_t kMethodEndAad = 0x20;

enum : std::int32_t {
    kNoMemory = 1002,
    kKeyLength = 1306,
};

// The object's own record beside the generic state.
struct CcmCounts {
    std::uint32_t reserved;     // always 0
    std::uint32_t aadExpected;  // additional-data bytes still to come through update
};

CcmCounts* countsOf(ZI_CIPHER_OP* op) { return static_cast<CcmCounts*>(op->extra); }

[[nodiscard]] int mapped(ZiStatus status) { return zi_err_map_status(status); }

// One CCM parameter into the context: its value and, for the nonce, its bytes.
[[nodiscard]] int setParameter(ZI_CIPHER_OP* op, std::uint32_t bit, std::uint32_t value, const std::uint8_t* bytes) {
    Z_DATA item{value, const_cast<std::uint8_t*>(bytes)};
    return mapped(zi_cipher_ctx_ctrl(op->cipher, ZI_CCM_CTRL_BASE | static_cast<std::int32_t>(bit), &item, nullptr));
}

// The value the object stored for a setting (class 129), or `fallback`.
std::int32_t storedNumber(const Z_CR* object, std::int32_t id, std::int32_t fallback) {
    const Z_ITEM* item = zi_op_stored(object, ZI_CR_CLASS_SETTING, id);
    return item != nullptr && item->tag == ZI_CR_TAG_INT ? item->length : fallback;
}

const Z_ITEM* storedNonce(const Z_CR* object) {
    const Z_ITEM* item = zi_op_stored(object, ZI_CR_CLASS_SETTING, kNonceId);
    return item != nullptr && item->tag == ZI_CR_TAG_BYTES && item->data != nullptr ? item : nullptr;
}

// The nonce decides the length field (15 minus its length); a length field stored earlier
// follows it, so that the object answers what the context runs with.
[[nodiscard]] int setNonce(Z_CR* object, ZI_CIPHER_OP* op, const Z_DATA* nonce) {
    int rc = setParameter(op, ZI_CCM_PARAM_NONCE, nonce->length, nonce->data);
    if (rc == 0 && zi_op_stored(object, ZI_CR_CLASS_SETTING, kLengthFieldId) != nullptr) {
        rc = zi_op_store_int(object, ZI_CR_CLASS_SETTING, kLengthFieldId, ZI_CR_TAG_INT,
                             15 - static_cast<std::int32_t>(nonce->length));
    }
    return rc;
}

// The lengths are taken as the caller's 32-bit integer read unsigned.
[[nodiscard]] int readLength(const void* value, std::uint32_t* out) {
    std::int32_t number = 0;
    if (int rc = zi_op_read_int(value, &number)) return rc;
    *out = static_cast<std::uint32_t>(number);
    return 0;
}

[[nodiscard]] int ccmAttach(Z_CR* object, const Z_RES_ITEM* item) {
    int rc = zi_cipher_op_attach(object, item);
    if (rc != 0) return rc;
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    op->flags &= ~ZI_CIPHER_OP_BUFFERS;
    if (zi_mem_alloc_zero(object->mem, sizeof(CcmCounts), &op->extra) != 0) {
        zi_cipher_op_detach(object);
        return zi_op_fail(object, kNoMemory, ZI_CIPHER_PLACE_ATTACH, Z_ERR_ALLOC_FAILURE);
    }
    op->extraSize = sizeof(CcmCounts);
    ZI_CCM_PARAMS defaults{};
    defaults.tagLength = kDefaultTagLength;
    defaults.l = kDefaultLengthField;
    rc = mapped(zi_ccm_set_params(op->cipher, &defaults,
                                  ZI_CCM_PARAM_TAG_LENGTH | ZI_CCM_PARAM_L | ZI_CCM_PARAM_AAD_LENGTH |
                                      ZI_CCM_PARAM_PAYLOAD_LENGTH));
    if (rc != 0) zi_cipher_op_detach(object);
    return rc;
}

[[nodiscard]] int ccmSetInfo(Z_CR* object, std::int32_t id, void* value) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    std::uint32_t number = 0;
    switch (id) {
    case kTagLengthId:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        return setParameter(op, ZI_CCM_PARAM_TAG_LENGTH, *static_cast<const std::uint8_t*>(value), nullptr);
    case kLengthFieldId: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        const std::uint32_t l = *static_cast<const std::uint8_t*>(value);
        // A nonce given already fixes the length field at 15 minus its length.
        const Z_ITEM* nonce = storedNonce(object);
        if (nonce != nullptr && static_cast<std::uint32_t>(nonce->length) + l != 15) {
            return mapped(ZI_ST_BAD_PARAMETER);
        }
        return setParameter(op, ZI_CCM_PARAM_L, l, nullptr);
    }
    case kNonceId: {
        const auto* nonce = static_cast<const Z_DATA*>(value);
        if (nonce == nullptr) return Z_ERR_NULL_ARG;
        return setNonce(object, op, nonce);
    }
    case kAadLengthId: {
        if (int rc = readLength(value, &number)) return rc;
        int rc = setParameter(op, ZI_CCM_PARAM_AAD_LENGTH, number, nullptr);
        if (rc == 0) countsOf(op)->aadExpected = number;
        return rc;
    }
    case kPayloadLengthId:
        if (int rc = readLength(value, &number)) return rc;
        return setParameter(op, ZI_CCM_PARAM_PAYLOAD_LENGTH, number, nullptr);
    case kReserved1Id:
    case kReserved2Id: return value == nullptr ? Z_ERR_NULL_ARG : 0;
    case kAadId: {
        // Additional data given as a setting is additional data update will not see.
        int rc = zi_cipher_op_set_info(object, id, value);
        if (rc == 0) {
            CcmCounts* counts = countsOf(op);
            const std::uint32_t fed = static_cast<const Z_DATA*>(value)->length;
            counts->aadExpected -= fed < counts->aadExpected ? fed : counts->aadExpected;
        }
        return rc;
    }
    default: return zi_cipher_op_set_info(object, id, value);
    }
}

[[nodiscard]] int ccmGetInfo(Z_CR* object, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case kTagLengthId:
        *static_cast<std::uint8_t*>(out) = static_cast<std::uint8_t>(storedNumber(object, id, kDefaultTagLength));
        return 0;
    case kLengthFieldId:
        *static_cast<std::uint8_t*>(out) = static_cast<std::uint8_t>(storedNumber(object, id, kDefaultLengthField));
        return 0;
    case kNonceId: {
        const Z_ITEM* nonce = storedNonce(object);
        auto* answer = static_cast<Z_DATA*>(out);
        if (nonce == nullptr) {
            *answer = {0, nullptr};
        } else {
            *answer = {static_cast<std::uint32_t>(nonce->length), nonce->data};
        }
        return 0;
    }
    case kReserved1Id:
    case kAadLengthId:
    case kReserved2Id:
    case kPayloadLengthId: *static_cast<std::int32_t*>(out) = storedNumber(object, id, 0); return 0;
    default: return zi_cipher_op_get_info(object, id, out);
    }
}

[[nodiscard]] int ccmInit(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    op->flags &= ~(ZI_CIPHER_OP_INITIALISED | ZI_CIPHER_OP_UPDATED | ZI_CIPHER_OP_ENCRYPTING);
    if (direction != 0) op->flags |= ZI_CIPHER_OP_ENCRYPTING;
    if (zi_cipher_ctx_method_flags(op->cipher) & kMethodEndAad) op->flags |= ZI_CIPHER_OP_NEEDS_END_AAD;

    int rc = 0;
    if (key != nullptr) {
        Z_DATA bytes{0, nullptr};
        rc = Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &bytes);
        if (rc != 0) return rc;
        const std::int32_t fixed = op->data->fixedKeyLength;
        if (bytes.data == nullptr || (fixed != -1 && bytes.length != static_cast<std::uint32_t>(fixed))) {
            return zi_op_fail(object, kKeyLength, ZI_CIPHER_PLACE_INIT, Z_ERR_BAD_LENGTH);
        }
        rc = setParameter(op, ZI_CCM_PARAM_KEY, bytes.length, bytes.data);
        if (rc != 0) {
            op->flags &= ~ZI_CIPHER_OP_KEYED;
            return rc;
        }
        op->flags |= ZI_CIPHER_OP_KEYED;
    } else if (!(op->flags & ZI_CIPHER_OP_KEYED)) {
        return zi_op_fail(object, kKeyLength, ZI_CIPHER_PLACE_INIT, Z_ERR_NULL_ARG);
    }
    rc = setParameter(op, ZI_CCM_PARAM_DIRECTION, direction != 0 ? 1 : 0, nullptr);
    // A message left unfinished does not run on into the next one.
    if (rc == 0) rc = mapped(zi_cipher_ctx_reset(op->cipher, 0));
    // An IV item given to the init is the nonce, kept as setting 41012 would keep it.
    const auto* nonce = static_cast<const Z_DATA*>(iv);
    if (rc == 0 && nonce != nullptr) {
        rc = setNonce(object, op, nonce);
        if (rc == 0) rc = zi_op_store_bytes(object, ZI_CR_CLASS_SETTING, kNonceId, nonce->data, nonce->length);
    }
    if (rc != 0) return rc;
    // Every message brings the additional data declared for it.
    countsOf(op)->aadExpected = static_cast<std::uint32_t>(storedNumber(object, kAadLengthId, 0));
    op->flags &= ~ZI_CIPHER_OP_IV_MISSING;
    op->flags |= ZI_CIPHER_OP_INITIALISED;
    return 0;
}

// The additional data produces no output: the caller's buffer need only take the payload,
// and the bytes reported leave the additional data out.
[[nodiscard]] int ccmUpdate(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                            std::uint32_t* outLength) {
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    CcmCounts* counts = countsOf(zi_cipher_op(object));
    const std::uint32_t capacity = *outLength;
    std::uint32_t allowance = capacity > UINT32_MAX - counts->aadExpected ? UINT32_MAX : capacity + counts->aadExpected;
    int rc = zi_cipher_op_update(object, in, inLength, out, &allowance);
    if (rc != 0) return rc;
    const std::uint32_t hidden = allowance < counts->aadExpected ? allowance : counts->aadExpected;
    counts->aadExpected -= hidden;
    *outLength = allowance - hidden;
    return 0;
}

[[nodiscard]] int ccmFinal(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    if (!(op->flags & ZI_CIPHER_OP_INITIALISED)) return Z_ERR_INIT_NOT_CALLED;
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    const bool encrypting = (op->flags & ZI_CIPHER_OP_ENCRYPTING) != 0;
    if (out == nullptr) {
        // The tag length the object answers for 41010.
        *outLength = encrypting ? static_cast<std::uint32_t>(storedNumber(object, kTagLengthId, kDefaultTagLength)) : 0;
        return 0;
    }
    const std::uint32_t given = *outLength;

    // The context's final step: an empty update completes an empty message.
    std::uint8_t none = 0;
    int rc = mapped(zi_cipher_ctx_update(op->cipher, &none, &none, 0));
    std::uint8_t computed[kLongestTag] = {};
    Z_DATA tag{encrypting ? given : static_cast<std::uint32_t>(sizeof computed), encrypting ? out : computed};
    if (rc == 0) rc = mapped(zi_cipher_ctx_ctrl(op->cipher, ZI_CIPHER_CTRL_TAG, &tag, nullptr));
    op->flags &= ~(ZI_CIPHER_OP_INITIALISED | ZI_CIPHER_OP_UPDATED);
    if (rc == 0 && !encrypting) {
        if (given != tag.length || !zi_mem_equal_ct(out, computed, tag.length)) rc = Z_ERR_BAD_DATA;
        tag.length = 0;
    }
    zi_mem_wipe(computed, sizeof computed);
    if (rc != 0) return rc;
    *outLength = tag.length;
    return 0;
}

}  // namespace

const ZI_CR_CIPHER_IMPL zi_cipher_op_ccm_impl = {
    {{1, Z_CR_KIND_CIPHER}, ccmAttach, zi_cipher_op_detach, nullptr, ccmGetInfo, ccmSetInfo},
    ccmInit,
    zi_cipher_op_one_shot,
    ccmUpdate,
    ccmFinal,
};
