// The RC2 cipher object: before the common init, a context whose effective key bits were
// never set takes the key's own length in bits (RFC 2268 leaves the choice to the caller;
// without this the schedule would run with the largest, 1024).

#include "cipher_op.h"

#include "z_cr.h"
#include "z_data.h"
#include "z_pkey.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "provider/ops/op_common.h"

namespace {

enum : std::int32_t {
    kKeyUnreadable = 1307,
    kRc2Place = 1305,
};

// RFC 2268 keys are 1 to 128 bytes; the context refuses others itself.
constexpr std::uint32_t kLongestKey = 128;

[[nodiscard]] int rc2Init(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction) {
    if (key != nullptr) {
        Z_DATA bytes{0, nullptr};
        int rc = Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &bytes);
        if (rc != 0) return zi_op_fail(object, kKeyUnreadable, kRc2Place, rc);
        ZI_CIPHER_OP* op = zi_cipher_op(object);
        Z_DATA bits{0, nullptr};
        ZiStatus st = zi_cipher_ctx_ctrl(op->cipher, ZI_CIPHER_CTRL_GET_AUX, &bits, nullptr);
        if (!st && bits.length == 0 && bytes.length != 0 && bytes.length <= kLongestKey) {
            bits.length = bytes.length * 8;
            st = zi_cipher_ctx_ctrl(op->cipher, ZI_CIPHER_CTRL_SET_AUX, &bits, nullptr);
        }
        if (st) return zi_err_map_status(st);
    }
    return zi_cipher_op_init(object, key, iv, direction);
}

}  // namespace

const ZI_CR_CIPHER_IMPL zi_cipher_op_rc2_impl = {
    {{1, Z_CR_KIND_CIPHER}, zi_cipher_op_attach, zi_cipher_op_detach, zi_cipher_op_duplicate, zi_cipher_op_get_info,
     zi_cipher_op_set_info},
    rc2Init,
    zi_cipher_op_one_shot,
    zi_cipher_op_update,
    zi_cipher_op_final,
};
