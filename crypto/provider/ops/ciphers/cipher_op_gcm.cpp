// The GCM cipher object: the generic object with an IV step that hands the kernel record the
// whole IV (GCM takes any length; cut to its first 12 bytes, two IVs that share them would
// share keystream and tag mask under one key), and a final step that checks the tag of a
// decryption. The caller stores the tag it received with setting 41017 before the final
// step; the computed tag must equal it in length and bytes, compared in constant time. On a
// mismatch whatever the final step wrote is zero-filled and no length is reported, and a
// one-shot call clears its whole output (cipher_op_stream.cpp).

#include "cipher_op.h"

#include "asn1/item.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/modes/combined_ids.h"
#include "provider/ops/op_common.h"

namespace {

constexpr std::int32_t kTagId = 41017;
constexpr std::int32_t kAadId = 41018;
constexpr std::uint32_t kLongestTag = 16;
constexpr std::uint32_t kLongestIv = 128;

[[nodiscard]] int gcmInit(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction) {
    return zi_cipher_op_init_iv_upto(object, key, iv, direction, kLongestIv);
}

[[nodiscard]] int gcmFinal(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    const bool decrypting = !(op->flags & ZI_CIPHER_OP_ENCRYPTING);
    int rc = zi_cipher_op_final(object, out, outLength);
    // A null buffer only asks for the length: nothing has ended yet.
    if (rc != 0 || !decrypting || out == nullptr) return rc;

    const std::uint32_t written = *outLength;
    std::uint8_t computed[kLongestTag] = {};
    Z_DATA tag{sizeof computed, computed};
    const ZiStatus tagRead = zi_cipher_ctx_ctrl(op->cipher, ZI_CIPHER_CTRL_TAG, &tag, nullptr);
    const Z_ITEM* expected = zi_op_stored(object, ZI_CR_CLASS_PLAIN, kTagId);
    if (tagRead || tag.length > kLongestTag || expected == nullptr || expected->data == nullptr) {
        rc = Z_ERR_FAILED;
    } else if (static_cast<std::uint32_t>(expected->length) != tag.length ||
               !zi_mem_equal_ct(expected->data, computed, tag.length)) {
        rc = Z_ERR_BAD_VALUE;
    }
    zi_mem_wipe(computed, sizeof computed);
    if (rc != 0) {
        zi_mem_wipe(out, written);
        *outLength = 0;
    }
    return rc;
}

// Additional data after the first update (or after the final step, before the next init)
// would be taken as data, encrypted into a scratch area and lost, and the tag would cover
// something else than the caller sent: it is refused.
[[nodiscard]] int gcmSetInfo(Z_CR* object, std::int32_t id, void* value) {
    const std::uint32_t flags = zi_cipher_op(object)->flags;
    if (id == kAadId && (!(flags & ZI_CIPHER_OP_INITIALISED) || (flags & ZI_CIPHER_OP_UPDATED))) {
        return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
    }
    return zi_cipher_op_set_info(object, id, value);
}

}  // namespace

const ZI_CR_CIPHER_IMPL zi_cipher_op_gcm_impl = {
    {{1, Z_CR_KIND_CIPHER}, zi_cipher_op_attach, zi_cipher_op_detach, zi_cipher_op_duplicate, zi_cipher_op_get_info,
     gcmSetInfo},
    gcmInit,
    zi_cipher_op_one_shot,
    zi_cipher_op_update,
    gcmFinal,
};
