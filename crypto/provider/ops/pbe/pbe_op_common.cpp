// What the PBES1 and PBES2 cipher objects share: the inner cipher they drive and the key
// they make for it.

#include "pbe_op.h"

#include "base/status.h"
#include "provider/ops/op_common.h"
#include "z_cr.h"
#include "z_pkey.h"

// Drives the inner cipher for an outer PBE object and turns derived bytes into that cipher's key.
// When an inner call fails, its error is first copied to the outer object and the outer reason is
// noted after it, so the cause can be read from the outer object. The result of the copy is
// dropped, which leaves the caller's own return code as the one reported. A missing inner cipher
// is refused by the processing calls but copied as null.
void zi_pbe_forward_error(Z_CR* object, Z_CR* inner, std::int32_t place) {
    static_cast<void>(object->method->control(object, Z_CR_CTRL_COPY_ERROR, 0, inner));
    zi_op_note(object, ZI_PBE_REASON_INNER_ERROR, place);
}

int zi_pbe_inner_process(Z_CR* object, Z_CR* inner, bool oneShot, const std::uint8_t* in, std::uint32_t inLength,
                         std::uint8_t* out, std::uint32_t* outLength) {
    if (inner == nullptr) return Z_ERR_INIT_NOT_CALLED;
    // The object's update is the inner cipher's streaming step; its one-shot the inner one-shot.
    int rc = oneShot ? Z_CR_cipher_update(inner, in, inLength, out, outLength)
                     : Z_CR_cipher_process(inner, in, inLength, out, outLength);
    if (rc != 0) zi_pbe_forward_error(object, inner, 0);
    return rc;
}

int zi_pbe_inner_final(Z_CR* object, Z_CR* inner, std::uint8_t* out, std::uint32_t* outLength) {
    if (inner == nullptr) return Z_ERR_INIT_NOT_CALLED;
    int rc = Z_CR_cipher_final(inner, out, outLength);
    if (rc != 0) zi_pbe_forward_error(object, inner, 0);
    return rc;
}

int zi_pbe_copy_inner(Z_CR* source, Z_CR** out) {
    *out = nullptr;
    if (source == nullptr) return 0;
    return source->method->duplicate(source, 0, out);
}

// Only direction 1 encrypts; every other value selects decryption. `iv` is read as a Z_DATA, so
// callers must pass a pointer to one, not to the raw IV bytes.
int zi_pbe_key_inner(Z_CR* object, Z_CR* inner, const std::uint8_t* key, std::uint32_t keyLength, const void* iv,
                     std::int32_t direction, std::int32_t place) {
    Z_LIB_CTX* lib = nullptr;
    if (Z_CR_CTX_get_info(object->ctx, Z_CR_CTX_INFO_LIB_CTX, &lib) != 0 || lib == nullptr) {
        return zi_op_fail(object, ZI_PBE_REASON_KEY_CONTEXT, place, Z_ERR_FAILED);
    }
    // Owned by this function and released on every return below, including the failing ones.
    ZEL::UniquePtr<Z_SKEY> secret;
    // Z_DATA holds a non-const pointer, hence the cast.
    Z_DATA bytes{keyLength, const_cast<std::uint8_t*>(key)};
    int rc = Z_SKEY_new_mem(lib, object->mem, 0, &bytes, secret.out());
    if (rc != 0) return zi_op_fail(object, ZI_PBE_REASON_KEY, place, rc);
    const auto* ivData = static_cast<const Z_DATA*>(iv);
    rc = direction == 1 ? Z_CR_cipher_encrypt_init(inner, secret.get(), ivData)
                        : Z_CR_cipher_decrypt_init(inner, secret.get(), ivData);
    if (rc != 0) zi_pbe_forward_error(object, inner, place);
    return rc;
}
