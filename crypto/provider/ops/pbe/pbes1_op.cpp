// PBES1 (PKCS #5 version 1.5) cipher objects: PBKDF1 derives 16 bytes from password, salt
// and count; the first 8 are the DES or RC2 key, the next 8 the IV of the inner CBC cipher.

#include "pbe_op.h"

#include "base/mem.h"
#include "base/status.h"
#include "dispatch/cr_records.h"
#include "provider/kdf/kdf_objects.h"
#include "provider/ops/op_common.h"
#include "z_cr.h"

#include <cstdint>

namespace {

// Encrypts and decrypts under a password by joining a key-derivation object to an inner cipher,
// both created in attach from the resource item's data. Password, salt and count live in the
// derivation object alone, so setInfo and getInfo pass them through to it, while padding and
// buffering go to the inner cipher. init runs the derivation and keys the inner cipher, so it has
// to come after the settings and before any data call. duplicate carries the settings into the
// target's own derivation object and then swaps in a copy of the inner cipher.
constexpr std::int32_t kDerivedLength = 16;
constexpr std::uint32_t kKeyLength = 8;

struct Pbes1 {
    Z_CR* kdf;
    Z_CR* inner;
    std::int32_t direction;  // 1 encrypt, 0 decrypt, -1 not initialised
};

Pbes1* stateOf(const Z_CR* object) { return static_cast<Pbes1*>(object->implState); }

// Serves both as the detach slot and as attach's cleanup, so it must cope with a state in which
// the inner cipher, or both objects, were not created.
[[nodiscard]] int detach(Z_CR* object) {
    Pbes1* s = stateOf(object);
    if (s == nullptr) return 0;
    Z_CR_free(s->kdf);
    Z_CR_free(s->inner);
    zi_op_state_free(object, sizeof(Pbes1));
    return 0;
}

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM* item) {
    const void* extra = nullptr;
    int rc = zi_op_item_extra(item, &extra);
    if (rc != 0) return rc;
    const auto* data = static_cast<const ZI_PROV_PBE_DATA*>(extra);
    void* block = nullptr;
    if (zi_op_state_new(object, sizeof(Pbes1), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    Pbes1* s = static_cast<Pbes1*>(block);
    // Only direction is set by hand. detach may read the two pointers before they are assigned, so
    // the block has to start out zeroed.
    s->direction = -1;
    rc = Z_CR_new_mem(object->ctx, object->mem, Z_CR_KIND_KDF, data->kdf, 0, &s->kdf);
    if (rc != 0) {
        zi_op_note(object, ZI_PBE_REASON_KDF_CREATE, ZI_PBE_PLACE_PBES1_SETUP);
    } else {
        // Fixes the derived length once; setInfo offers no way to change it, and init reads it
        // back from the derivation object.
        std::int32_t length = kDerivedLength;
        rc = Z_CR_set_info(s->kdf, ZI_PBE_SET_KDF_KEY_LENGTH, &length);
    }
    if (rc == 0) {
        rc = Z_CR_new_mem(object->ctx, object->mem, Z_CR_KIND_CIPHER, data->cipher, 0, &s->inner);
        if (rc != 0) zi_op_note(object, ZI_PBE_REASON_CIPHER_CREATE, ZI_PBE_PLACE_PBES1_SETUP);
    }
    // Zero means the item gives no effective key size, and the inner cipher is left as created.
    if (rc == 0 && data->effectiveBits != 0) {
        std::int32_t bits = data->effectiveBits;
        rc = Z_CR_set_info(s->inner, ZI_PBE_SET_RC2_BITS, &bits);
    }
    if (rc != 0) static_cast<void>(detach(object));  // cleanup: the failure reported is rc
    return rc;
}

// Stops at the first setting refused; those before it stay in the derivation object. The PRF and
// inner cipher fields of the parameters are not read, because both algorithms are fixed by the
// resource item.
[[nodiscard]] int setAll(Pbes1* s, const ZI_CR_PBE_PARAMS* params) {
    if (params == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA password = params->password;
    Z_DATA salt = params->salt;
    std::int32_t count = params->iterations;
    int rc = Z_CR_set_info(s->kdf, ZI_PBE_SET_PASSWORD, &password);
    if (rc == 0) rc = Z_CR_set_info(s->kdf, ZI_PBE_SET_SALT, &salt);
    if (rc == 0) rc = Z_CR_set_info(s->kdf, ZI_PBE_SET_ITERATIONS, &count);
    return rc;
}

[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    Pbes1* s = stateOf(object);
    switch (id) {
    case ZI_PBE_SET_PASSWORD:
    case ZI_PBE_SET_SALT:
    case ZI_PBE_SET_ITERATIONS: {
        int rc = Z_CR_set_info(s->kdf, id, value);
        if (rc != 0) zi_pbe_forward_error(object, s->kdf, ZI_PBE_PLACE_PBES1_SETUP);
        return rc;
    }
    case ZI_PBE_SET_ALL: {
        int rc = setAll(s, static_cast<const ZI_CR_PBE_PARAMS*>(value));
        if (rc != 0) zi_pbe_forward_error(object, s->kdf, ZI_PBE_PLACE_PBES1_SETUP);
        return rc;
    }
    case ZI_PBE_SET_BUFFERING:
    case ZI_PBE_SET_PADDING_TYPE:
        if (s->inner == nullptr) return Z_ERR_FAILED;
        return Z_CR_set_info(s->inner, id, value);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    Pbes1* s = stateOf(object);
    switch (id) {
    case ZI_PBE_SET_PASSWORD:
    case ZI_PBE_SET_SALT:
    case ZI_PBE_SET_ITERATIONS:
    case ZI_PBE_SET_ALL: {
        // The derivation object hands out its parameters only as one block, so each of these ids
        // fetches the whole block and picks its part.
        ZI_PBKDF_PARAMS params{};
        int rc = Z_CR_get_info(s->kdf, ZI_PBE_SET_KDF_PARAMS, &params);
        if (rc != 0) return rc;
        const Z_DATA password{params.passwordLength, params.password};
        const Z_DATA salt{params.saltLength, params.salt};
        const auto count = static_cast<std::int32_t>(params.iterations);
        if (id == ZI_PBE_SET_PASSWORD) *static_cast<Z_DATA*>(out) = password;
        if (id == ZI_PBE_SET_SALT) *static_cast<Z_DATA*>(out) = salt;
        if (id == ZI_PBE_SET_ITERATIONS) *static_cast<std::int32_t*>(out) = count;
        // The two zeros fill the PRF and inner cipher fields, which this object does not report.
        if (id == ZI_PBE_SET_ALL) *static_cast<ZI_CR_PBE_PARAMS*>(out) = {password, salt, count, 0, 0};
        return 0;
    }
    case ZI_PBE_SET_BUFFERING:
    case ZI_PBE_SET_PADDING_TYPE:
        if (s->inner == nullptr) {
            return zi_op_fail(object, ZI_PBE_REASON_NO_INNER, ZI_PBE_PLACE_PBES1_GET, Z_ERR_FAILED);
        }
        return Z_CR_get_info(s->inner, id, out);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// The unnamed argument is the caller's IV. It is ignored, since the IV comes out of the derivation
// together with the key.
[[nodiscard]] int init(Z_CR* object, Z_SKEY* key, const void*, std::int32_t direction) {
    // The key comes from the password; the reserved word must be empty.
    if (key != nullptr) return Z_ERR_BAD_VALUE;
    Pbes1* s = stateOf(object);
    if (s == nullptr || s->inner == nullptr) return Z_ERR_FAILED;
    std::int32_t length = 0;
    int rc = Z_CR_get_info(s->kdf, ZI_PBE_SET_KDF_KEY_LENGTH, &length);
    if (rc != 0) return rc;
    // The split below reads bytes 0 to 15, so a shorter result would be read past its end. The
    // buffer then takes the length the derivation object reports, not the constant, so that it
    // matches what will be written.
    if (length < kDerivedLength) return Z_ERR_BAD_LENGTH;
    ZiMemBlock derived(object->mem, ZiMemBlock::Contents::Secret);
    if (derived.allocate(static_cast<std::uint32_t>(length)) != ZI_ST_OK) return Z_ERR_ALLOC_FAILURE;
    rc = Z_CR_derive_key(s->kdf, derived.get<std::uint8_t>());
    if (rc != 0) {
        zi_pbe_forward_error(object, s->kdf, ZI_PBE_PLACE_PBES1_INIT);
        return rc;
    }
    // With 16 derived bytes, the key passed below is bytes 0 to 7 and this IV bytes 8 to 15. Both
    // point into `derived`, so they are valid only until this function returns.
    Z_DATA iv{kKeyLength, derived.get<std::uint8_t>() + kKeyLength};
    rc = zi_pbe_key_inner(object, s->inner, derived.get<std::uint8_t>(), kKeyLength, &iv, direction,
                          ZI_PBE_PLACE_PBES1_INIT);
    // Recorded only once the inner cipher has its key; a failed init leaves the earlier direction
    // in place.
    if (rc == 0) s->direction = direction == 1 ? 1 : 0;
    return rc;
}

// Expects a target that attach has already set up, because the settings go into the target's
// existing derivation object. A failure midway can leave the target with some of the new settings
// but still with its old inner cipher.
[[nodiscard]] int duplicate(Z_CR* source, Z_CR* target) {
    Pbes1* from = stateOf(source);
    Pbes1* to = stateOf(target);
    if (from == nullptr || to == nullptr) return Z_ERR_INIT_NOT_CALLED;
    ZI_PBKDF_PARAMS params{};
    int rc = Z_CR_get_info(from->kdf, ZI_PBE_SET_KDF_PARAMS, &params);
    if (rc != 0) return rc;
    // Only what was set travels: an object without a password yet copies none.
    if (params.password != nullptr) {
        Z_DATA password{params.passwordLength, params.password};
        rc = Z_CR_set_info(to->kdf, ZI_PBE_SET_PASSWORD, &password);
    }
    if (rc == 0 && params.salt != nullptr) {
        Z_DATA salt{params.saltLength, params.salt};
        rc = Z_CR_set_info(to->kdf, ZI_PBE_SET_SALT, &salt);
    }
    if (rc == 0 && params.iterations != 0) {
        auto count = static_cast<std::int32_t>(params.iterations);
        rc = Z_CR_set_info(to->kdf, ZI_PBE_SET_ITERATIONS, &count);
    }
    if (rc != 0) return rc;
    Z_CR* inner = nullptr;
    rc = zi_pbe_copy_inner(from->inner, &inner);
    if (rc != 0) return rc;
    // The old inner cipher is freed only after the copy has succeeded, so the target never holds a
    // freed pointer.
    Z_CR_free(to->inner);
    to->inner = inner;
    to->direction = from->direction;
    return 0;
}

}  // namespace

// The data slots come from a template instantiated on this file's state type; only attach, detach,
// duplicate, the settings and init are written by hand.
const ZI_CR_CIPHER_IMPL zi_pbes1_op_impl = {
    {{1, Z_CR_KIND_CIPHER}, attach, detach, duplicate, getInfo, setInfo},
    init,
    ZiPbeDataSlots<Pbes1>::oneShot,
    ZiPbeDataSlots<Pbes1>::update,
    ZiPbeDataSlots<Pbes1>::final,
};
