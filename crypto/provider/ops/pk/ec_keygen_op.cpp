// EC key generation (kind 8): the curve comes from a key or parameters object (setting 40204);
// generation draws a private value in [1, n - 1] (or takes the one given through 40003) and
// writes the curve, the public point and the private value into the caller's key. With the
// self-test set, the new pair signs and verifies before it is handed out. Also the parameter
// check that runs key generation and both ECDH variants on a set of domain parameters.

#include "ec_op.h"

#include "base/mem.h"
#include "dispatch/providers.h"
#include "ecc/ec_key_items.h"
#include "ecc/ec_keypair.h"
#include "ecc/ec_status.h"
#include "keys/ec_params.h"
#include "pkey_self_tests.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_err.h"
#include "z_pkey.h"

namespace {

constexpr std::int32_t kEcParametersType = 1002;

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) { return zi_ec_op_attach(object); }
[[nodiscard]] int init(Z_CR*) { return 0; }

// 40204: the curve of a key or parameters object, with the arithmetic of its field.
[[nodiscard]] int loadCurve(Z_CR* object, ZI_EC_OP_STATE* state, Z_PKEY* key) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    zi_ec_op_reset(object);
    if (zi_ec_op_params_new(object, &state->publicParams) != 0) return Z_ERR_FAILED;
    std::int32_t id = 0;
    int rc = Z_PKEY_get_info(key, ZI_EC_KEY_NAMED_CURVE, &id);
    if (rc == Z_ERR_NOT_FOUND) id = 0, rc = 0;
    state->publicParams.namedCurve = id;
    if (rc == 0) rc = zi_ec_nested_setup(object, key, zi_ec_op_load_mask(state, key), &state->publicParams);
    if (rc != 0) {
        zi_ec_op_reset(object);
        return Z_ERR_FAILED;
    }
    state->keyData.fieldKind = zi_ec_field_kind(state->publicParams.curve.fieldType);
    state->flags |= ZI_EC_OP_PUBLIC_LOADED;
    return 0;
}

[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    switch (id) {
    case ZI_EC_OP_PARAMETERS_KEY: return loadCurve(object, state, static_cast<Z_PKEY*>(value));
    case ZI_EC_OP_PRIVATE_FROM_KEY: return zi_ec_op_take_private(object, static_cast<Z_PKEY*>(value));
    case ZI_EC_OP_SELF_TEST:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        if (*static_cast<const std::int32_t*>(value) != 0) state->flags |= ZI_EC_OP_SELF_TEST_ON;
        else state->flags &= ~ZI_EC_OP_SELF_TEST_ON;
        return 0;
    default: return zi_ec_op_set_common(object, id, value);
    }
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    auto* value = static_cast<std::int32_t*>(out);
    switch (id) {
    case ZI_EC_OP_LENGTH:
        if ((state->flags & ZI_EC_OP_PUBLIC_LOADED) == 0) return Z_ERR_NOT_AVAILABLE;
        *value = static_cast<std::int32_t>(state->publicParams.curve.order.length);
        return 0;
    case ZI_EC_OP_SELF_TEST: *value = (state->flags & ZI_EC_OP_SELF_TEST_ON) != 0 ? 1 : 0; return 0;
    default: return zi_ec_op_get_common(object, id, out);
    }
}

[[nodiscard]] int storeBytes(Z_PKEY* key, std::int32_t id, std::uint8_t* data, std::uint32_t length) {
    Z_DATA value{length, data};
    return Z_PKEY_set_info(key, id, &value);
}

// A new key on a curve whose base table the generator holds carries the table and the
// arithmetic it was made with.
[[nodiscard]] int inheritTables(Z_CR* object, const Z_EC_PARAMS* params, Z_PKEY* key) {
    const Z_ITEM* table = zi_op_stored(object, ZI_EC_ITEM_CLASS, ZI_EC_KEY_BASE_TABLE);
    if (table == nullptr || params->nested == nullptr || params->nested->precomputed.data == nullptr) return 0;
    int rc = storeBytes(key, ZI_EC_KEY_BASE_TABLE, table->data, static_cast<std::uint32_t>(table->length));
    if (rc == 0) rc = Z_PKEY_set_info(key, ZI_EC_KEY_MULTIPLIER, params->nested->callback);
    if (rc == 0) rc = Z_PKEY_set_info(key, ZI_EC_KEY_ARITHMETIC, params->nested->method);
    return rc;
}

void freeKeygen(void* context) { zi_ec_keygen_ctx_free(static_cast<ZI_EC_KEYGEN_CTX*>(context)); }

[[nodiscard]] int generate(Z_CR* object, Z_PKEY* key, const ZI_CR_IMPL*) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t type = Z_PKEY_get_type(key);
    if (type != Z_PKEY_EC && type != kEcParametersType) return Z_ERR_BAD_TYPE;
    if ((state->flags & ZI_EC_OP_PUBLIC_LOADED) == 0) return Z_ERR_FAILED;
    const Z_EC_PARAMS* params = &state->publicParams;
    Z_CR* random = nullptr;
    int rc = 0;
    if (state->givenPrivate.data == nullptr) {
        std::int32_t orderBits = static_cast<std::int32_t>(params->curve.order.length * 8);
        rc = zi_cr_ec_random_get(object, orderBits, &random);
        if (rc != 0) return rc;
    }
    // A fresh generation context each time, released by the key-data record.
    zi_ec_key_data_clear(&state->keyData);
    static_cast<void>(zi_ec_key_data_init(&state->keyData, object->mem, zi_ec_field_kind(params->curve.fieldType)));
    if (state->context != nullptr) zi_mem_free(object->mem, state->context);
    state->context = nullptr;
    void* block = nullptr;
    if (zi_mem_alloc_zero(object->mem, sizeof(ZI_EC_KEYGEN_CTX), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    state->context = block;
    auto* ctx = static_cast<ZI_EC_KEYGEN_CTX*>(block);
    zi_ec_op_hold_context(state, ZiEcContextKind::None, ctx, freeKeygen);
    rc = zi_ec_keygen_ctx_init(ctx, object->mem, params);
    if (rc == 0) {
        rc = zi_ec_keygen_ctx_generate(ctx, zi_cr_ec_random_fill, random, state->givenPrivate.data,
                                       state->givenPrivate.length);
    }
    if (rc != 0) return zi_ec_op_code(rc);
    rc = zi_ec_params_store_fields(params, key);
    if (rc == 0 && params->namedCurve != 0) {
        std::int32_t id = params->namedCurve;
        rc = Z_PKEY_set_info(key, ZI_EC_KEY_NAMED_CURVE, &id);
    }
    if (rc == 0) rc = storeBytes(key, ZI_EC_KEY_PUBLIC, ctx->publicPoint, ctx->publicLength);
    if (rc == 0) rc = storeBytes(key, ZI_EC_KEY_PRIVATE, ctx->privateValue, ctx->privateLength);
    if (rc == 0) rc = inheritTables(object, params, key);
    if (rc == 0 && (state->flags & ZI_EC_OP_SELF_TEST_ON) != 0) {
        rc = zi_pkey_pairwise_test(object->ctx, Z_ALG_SHA1_ECDSA, key, key);
    }
    return rc;
}

const ZI_PROV_ITEM_DATA kData = {&zi_ec_keygen_impl.base, nullptr};
const Z_RES_ITEM kItem = {ZI_RES_CR_IMPL, Z_ALG_EC_KEY_GENERATION, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr,
                          &kData};

}  // namespace

const ZI_CR_KEYGEN_IMPL zi_ec_keygen_impl = {
    {{1, Z_CR_KIND_KEYGEN}, attach, zi_ec_op_detach, nullptr, getInfo, setInfo}, init, generate};

const Z_RES_ITEM* zi_prov_ec_keygen_item() { return &kItem; }

int zi_ec_key_agree_check(Z_CR_CTX* ctx, Z_PKEY* key) {
    if (ctx == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t bits = 0;
    int rc = Z_PKEY_get_info(key, ZI_EC_KEY_BITS, &bits);
    if (rc != 0) return rc;
    if (bits <= 0) return Z_ERR_BAD_DATA;
    const auto length = static_cast<std::uint32_t>(bits + 7) / 8;
    // A key pair can be made on the parameters.
    Z_PKEY_CTX* keyCtx = nullptr;
    Z_PKEY* pair = nullptr;
    Z_CR* generator = nullptr;
    rc = Z_PKEY_get_info(key, Z_PKEY_INFO_CTX, &keyCtx);
    if (rc == 0) rc = Z_PKEY_new(keyCtx, Z_PKEY_EC, &pair);
    if (rc == 0) rc = Z_CR_new(ctx, Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION, 0, &generator);
    if (rc == 0) rc = Z_CR_keygen_init(generator);
    if (rc == 0) rc = Z_CR_set_info(generator, ZI_EC_OP_PARAMETERS_KEY, key);
    if (rc == 0) rc = Z_CR_keygen(generator, pair);
    Z_CR_free(generator);
    if (pair != nullptr) static_cast<void>(Z_PKEY_free(pair));
    if (rc != 0) return rc;
    // The agreement objects take EC keys only: bare parameters travel in an EC key of their own,
    // which has no private value (phase 1 draws one).
    Z_PKEY* parties = key;
    Z_PKEY* copy = nullptr;
    if (Z_PKEY_get_type(key) == kEcParametersType) {
        Z_EC_PARAMS fields{};
        rc = Z_PKEY_new(keyCtx, Z_PKEY_EC, &copy);
        if (rc == 0) rc = zi_ec_params_load_fields(key, &fields);
        if (rc == 0) rc = zi_ec_params_store_fields(&fields, copy);
        zi_ec_params_wipe_fields(&fields.curve);
        parties = copy;
    }
    if (rc == 0) rc = zi_key_agree_self_test(ctx, Z_ALG_KE_ECDH, parties, length);
    if (rc == 0) rc = zi_key_agree_self_test(ctx, Z_ALG_KE_ECDHC, parties, length);
    if (copy != nullptr) static_cast<void>(Z_PKEY_free(copy));
    return rc;
}
