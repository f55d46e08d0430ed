// ECDH and ECDH with the cofactor (kind 5): the key's curve (and its private value, when it
// has one) into an ECDH context; phase 1 draws a private value and writes its public point, or,
// with a private value taken from a key (setting 40003), writes only that value's public point;
// phase 2 computes the shared secret from the peer's point, which the curve code validates.
// The two objects differ only in phase 2.

#include "ec_op.h"

#include "base/mem.h"
#include "dispatch/providers.h"
#include "ecc/ec_status.h"
#include "ecc/ecdh.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>
#include <iterator>

namespace {

// Phase 1 asks for the generator of the smallest size: the SHA-1 HMAC generator.
constexpr std::int32_t kPhaseOneRandomBits = 0;

// Releases what the context owns. The block itself is freed afterwards by zi_ec_op_reset through
// state->context, so both steps are needed.
void freeEcdh(void* context) { zi_ecdh_ctx_free(static_cast<ZI_ECDH_CTX*>(context)); }

// Null after attach and after a reset, since a cleared record has kind None. The phases and
// getInfo report that as Z_ERR_INIT_NOT_CALLED, while setInfo just leaves the value for the next
// init.
ZI_ECDH_CTX* ecdhOf(ZI_EC_OP_STATE* state) {
    return state->keyData.kind == ZiEcContextKind::Ecdh ? static_cast<ZI_ECDH_CTX*>(state->keyData.context) : nullptr;
}

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) { return zi_ec_op_attach(object); }

[[nodiscard]] int init(Z_CR* object, Z_PKEY* key) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    // Drops the context and records of an earlier init. The given private value and the table
    // switches survive it, so settings made before init still count.
    zi_ec_op_reset(object);
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (zi_ec_op_params_new(object, &state->privateParams) != 0) return Z_ERR_FAILED;
    int rc = zi_ec_params_load_private(object, key, zi_ec_op_load_mask(state, key), &state->privateParams);
    void* block = nullptr;
    // Zero-filled, because a failing zi_ecdh_ctx_init still leads to freeEcdh on this block.
    if (rc == 0 && zi_mem_alloc_zero(object->mem, sizeof(ZI_ECDH_CTX), &block) != 0) rc = ZI_EC_ST_NO_MEMORY;
    if (rc == 0) {
        // The state takes the block before it is initialised, so the reset on the failure path
        // below finds it and releases it.
        state->context = block;
        zi_ec_op_hold_context(state, ZiEcContextKind::Ecdh, block, freeEcdh);
        state->keyData.fieldKind = zi_ec_field_kind(state->privateParams.curve.fieldType);
        rc = zi_ecdh_ctx_init(static_cast<ZI_ECDH_CTX*>(block), object->mem, &state->privateParams);
    }
    const ZI_EC_BYTES& given = state->givenPrivate;
    // Each init builds a new context, so a value stored earlier by 40003 has to be put in again
    // here, after the curve is set up.
    if (rc == 0 && given.data != nullptr)
        rc = zi_ecdh_set_private(static_cast<ZI_ECDH_CTX*>(block), given.data, given.length);
    // Loader codes and curve codes both arrive here and both leave as Z_ERR_FAILED. The reset also
    // returns the kind to None, so a later phase call is refused.
    if (rc != 0) {
        zi_ec_op_reset(object);
        return zi_ec_op_code(rc);
    }
    state->flags |= ZI_EC_OP_PRIVATE_LOADED;
    return 0;
}

// An uncompressed point: one lead byte and two coordinates. Elements of 32 bytes give 2 * 32 + 1 =
// 65.
std::uint32_t publicLength(const ZI_ECDH_CTX* ctx) {
    const std::uint32_t element = ctx->curve.arith->elementBytes(ctx->curve.prepared);
    return 2 * element + 1;
}

[[nodiscard]] int phase1(Z_CR* object, std::uint8_t* out, std::uint32_t* length) {
    ZI_ECDH_CTX* ctx = ecdhOf(zi_ec_op_state(object));
    if (length == nullptr) return Z_ERR_NULL_ARG;
    if (ctx == nullptr) return Z_ERR_INIT_NOT_CALLED;
    // A null buffer is a size query: it reports the length and draws no random bytes.
    if (out == nullptr) {
        *length = publicLength(ctx);
        return 0;
    }
    if (*length < publicLength(ctx)) return Z_ERR_BUFFER_TOO_SMALL;
    Z_CR* random = nullptr;
    // Asked for even when the context already has a private value. A generator the object already
    // holds is returned whatever size is passed.
    int rc = zi_cr_ec_random_get(object, kPhaseOneRandomBits, &random);
    if (rc != 0) return rc;
    // *length is the capacity on entry and the written length on return, so the limit is passed on
    // as a separate copy.
    const std::uint32_t capacity = *length;
    return zi_ec_op_code(zi_ecdh_phase1(ctx, out, length, capacity, zi_cr_ec_random_fill, random));
}

// Both variants share the checks, the size query and the code mapping; `cofactor` selects just the
// curve function.
[[nodiscard]] int phase2(Z_CR* object, const std::uint8_t* peer, std::uint32_t peerLength, std::uint8_t* out,
                         std::uint32_t* length, bool cofactor) {
    ZI_ECDH_CTX* ctx = ecdhOf(zi_ec_op_state(object));
    if (length == nullptr || peer == nullptr) return Z_ERR_NULL_ARG;
    if (ctx == nullptr) return Z_ERR_INIT_NOT_CALLED;
    // The secret is one field element: 32 bytes on a curve whose phase 1 output is 65.
    const std::uint32_t secretLength = ctx->curve.arith->elementBytes(ctx->curve.prepared);
    if (out == nullptr) {
        *length = secretLength;
        return 0;
    }
    if (*length < secretLength) return Z_ERR_BUFFER_TOO_SMALL;
    const std::uint32_t capacity = *length;
    const int rc = cofactor ? zi_ecdhc_phase2(ctx, out, length, capacity, peer, peerLength)
                            : zi_ecdh_phase2(ctx, out, length, capacity, peer, peerLength);
    // Picked out first, because zi_ec_op_code would fold it into Z_ERR_FAILED with the other curve
    // codes.
    if (rc == ZI_EC_ST_NOT_READY) return Z_ERR_INTERNAL_ERROR;
    return zi_ec_op_code(rc);
}

// The implementation record has no place for the cofactor flag, so each variant gets its own entry
// point.
[[nodiscard]] int phase2Plain(Z_CR* object, const std::uint8_t* peer, std::uint32_t peerLength, std::uint8_t* out,
                              std::uint32_t* length) {
    return phase2(object, peer, peerLength, out, length, false);
}
[[nodiscard]] int phase2Cofactor(Z_CR* object, const std::uint8_t* peer, std::uint32_t peerLength, std::uint8_t* out,
                                 std::uint32_t* length) {
    return phase2(object, peer, peerLength, out, length, true);
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    if (id == ZI_EC_OP_LENGTH || id == ZI_EC_OP_PRIVATE_VALUE) {
        if (ecdhOf(state) == nullptr) return Z_ERR_INIT_NOT_CALLED;
        // The length is the context's private-value capacity, written as an int. The value itself
        // comes as a Z_DATA holding a new allocation that the object does not track, so `out` must
        // fit the id asked for.
        const std::int32_t info = id == ZI_EC_OP_LENGTH ? ZI_EC_KD_ECDH_PRIVATE_LENGTH : ZI_EC_KD_ECDH_PRIVATE_COPY;
        // Every key-data failure, a context without a private value included, becomes
        // Z_ERR_NOT_AVAILABLE.
        return zi_ec_key_data_get_info(&state->keyData, info, out) == 0 ? 0 : Z_ERR_NOT_AVAILABLE;
    }
    return zi_ec_op_get_common(object, id, out);
}

// 40003: the private value of a key (its 2030); phase 1 then computes only its public value. It
// holds for this init and the following ones.
[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    if (id != ZI_EC_OP_PRIVATE_FROM_KEY) return zi_ec_op_set_common(object, id, value);
    // The state's copy is replaced before any context is touched, so a failure here leaves the
    // earlier value in use.
    if (const int rc = zi_ec_op_take_private(object, static_cast<Z_PKEY*>(value)); rc != 0) return rc;
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    ZI_ECDH_CTX* ctx = ecdhOf(state);
    // Before init there is no context to update; init applies the stored copy.
    if (ctx == nullptr) return 0;
    // A live context takes the value at once, without another init.
    const int rc = zi_ecdh_set_private(ctx, state->givenPrivate.data, state->givenPrivate.length);
    return rc == 0 ? 0 : Z_ERR_BAD_DATA;
}

// The items carry the address of the implementation's base part. The records are defined further
// down, which works because ec_op.h declares them.
const ZI_PROV_ITEM_DATA kEcdhData = {&zi_ecdh_kagree_impl.base, nullptr};
const ZI_PROV_ITEM_DATA kEcdhcData = {&zi_ecdhc_kagree_impl.base, nullptr};

const Z_RES_ITEM kResourceItems[] = {
    {ZI_RES_CR_IMPL, Z_ALG_KE_ECDH, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kEcdhData},
    {ZI_RES_CR_IMPL, Z_ALG_KE_ECDHC, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kEcdhcData},
};

}  // namespace

// The extern declarations in ec_op.h give these const objects external linkage; without them they
// would be local to this file.
const ZI_CR_KAGREE_IMPL zi_ecdh_kagree_impl = {
    {{1, Z_CR_KIND_KAGREE}, attach, zi_ec_op_detach, nullptr, getInfo, setInfo}, init, phase1, phase2Plain};
const ZI_CR_KAGREE_IMPL zi_ecdhc_kagree_impl = {
    {{1, Z_CR_KIND_KAGREE}, attach, zi_ec_op_detach, nullptr, getInfo, setInfo}, init, phase1, phase2Cofactor};

// Index 0 is ECDH and 1 is ECDH with the cofactor; a negative index or 2 and above gives null,
// which ends a caller's walk.
const Z_RES_ITEM* zi_prov_ecdh_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kResourceItems)) ? &kResourceItems[index] : nullptr;
}
