// The DES family's cipher object: two-key triple DES takes its 16-byte key as the 24-byte
// key K1 K2 K1, and with the key check on (setting 41019) a key with a weak, semi-weak or
// possibly weak DES block is refused. Then the generic init runs.

#include "cipher_op.h"

#include "base/secure_mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_pkey.h"
#include "kernel/des/des.h"
#include "provider/ops/op_common.h"

#include <cstring>

namespace {

enum : std::int32_t {
    kKeyLengthSetting = 1003,
    kWeakKey = 1309,
    kDesPlace = 1303,
};

constexpr std::int32_t kTwoKeyLength = 16;
constexpr std::uint32_t kDesBlock = 8;
constexpr std::uint32_t kThreeKeyLength = 24;

[[nodiscard]] int desInit(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction) {
    ZI_CIPHER_OP* op = zi_cipher_op(object);
    if (key == nullptr) return zi_cipher_op_init(object, nullptr, iv, direction);
    Z_DATA bytes{0, nullptr};
    int rc = Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &bytes);
    if (rc != 0) return rc;
    if (static_cast<std::uint32_t>(object->flags) & ZI_CIPHER_OBJ_KEY_CHECK) {
        rc = zi_des_weak_key_check(&bytes);
        if (rc != 0) return zi_op_fail(object, kWeakKey, kDesPlace, rc);
    }
    if (op->data->fixedKeyLength != kTwoKeyLength) {
        rc = zi_cipher_op_set_key(object, bytes.data, bytes.length, direction, false);
    } else {
        if (bytes.data == nullptr || bytes.length != kTwoKeyLength) {
            return zi_op_fail(object, kKeyLengthSetting, kDesPlace, Z_ERR_BAD_LENGTH);
        }
        std::uint8_t full[kThreeKeyLength];
        std::memcpy(full, bytes.data, kTwoKeyLength);
        std::memcpy(full + kTwoKeyLength, bytes.data, kDesBlock);
        rc = zi_cipher_op_set_key(object, full, kThreeKeyLength, direction, true);
        zi_mem_wipe(full, sizeof full);
    }
    if (rc == 0) rc = zi_cipher_op_set_iv(object, static_cast<const Z_DATA*>(iv));
    return rc;
}

}  // namespace

const ZI_CR_CIPHER_IMPL zi_cipher_op_des_impl = {
    {{1, Z_CR_KIND_CIPHER}, zi_cipher_op_attach, zi_cipher_op_detach, zi_cipher_op_duplicate, zi_cipher_op_get_info,
     zi_cipher_op_set_info},
    desInit,
    zi_cipher_op_one_shot,
    zi_cipher_op_update,
    zi_cipher_op_final,
};
