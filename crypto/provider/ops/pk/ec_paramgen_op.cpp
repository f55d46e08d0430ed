// EC parameter generation (kind 9): a curve for the requested field type and sizes, written
// into the caller's key as its domain parameters. Prime fields take the prime driver; binary
// fields first take a curve from the stored table and, when that fails (a degree the table
// does not hold), generate one by complex multiplication. With the self-test set, a key pair
// and both ECDH variants must work on the result.

#include "ec_op.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "dispatch/providers.h"
#include "dl_paramgen_op.h"
#include "ecc/ec_key_items.h"
#include "ecc/ec_paramgen.h"
#include "pk_handlers.h"
#include "provider/item_data.h"
#include "provider/random/random_glue.h"
#include "provider/ops/op_common.h"
#include "kernel/gf2m/gf2m_normal.h"
#include "kernel/rand/seedgen.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

namespace {

// Defaults of a request no setting changed.
constexpr std::int32_t kNormalBasis = 1, kPolynomialBasis = 2;
constexpr std::int32_t kDefaultFieldType = kNormalBasis;
constexpr std::int32_t kDefaultFieldBits = 163;
constexpr std::int32_t kDefaultOrderMargin = 7;  // an order size of 0 means field size - 7
constexpr std::int32_t kDefaultUpperBound = 255;
constexpr std::int32_t kPrimeFieldType = 0;
constexpr std::int32_t kLastFieldType = kPolynomialBasis;
constexpr std::int32_t kPrimeKind = 1, kBinaryKind = 2;  // key-data field kinds
constexpr std::int32_t kRequestKind = 1;                 // the kind word of generated records
constexpr std::uint32_t kSelfTest = 0x1;

struct EcParamgenState {
    ZI_EC_KEY_DATA keyData;  // holds the generation context
    std::uint32_t flags;
    std::int32_t fieldType;
    std::int32_t fieldBits;
    std::int32_t orderBits;   // 0: field bits - 7
    std::int32_t upperBound;  // 0: 255
    std::int32_t retry;       // binary fields: the stored table first, then the search
};

EcParamgenState* stateOf(const Z_CR* object) { return static_cast<EcParamgenState*>(object->implState); }

// The generation clean-up the key-data record runs: the output strings wiped and freed, then
// the context record zero-filled and released.
void freeResult(void* context) {
    auto* ctx = static_cast<Z_EC_PARAMGEN_CTX*>(context);
    if (ctx == nullptr) return;
    Z_MEM* mem = ctx->mem;
    zi_ec_paramgen_free(ctx);
    zi_mem_free_wipe(mem, ctx, sizeof *ctx);
}

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) {
    void* block = nullptr;
    if (int rc = zi_op_state_new(object, sizeof(EcParamgenState), &block)) return rc;
    auto* state = static_cast<EcParamgenState*>(block);
    state->fieldType = kDefaultFieldType;
    state->fieldBits = kDefaultFieldBits;
    return zi_ec_key_data_init(&state->keyData, object->mem, kBinaryKind);
}

[[nodiscard]] int detach(Z_CR* object) {
    EcParamgenState* state = stateOf(object);
    if (state == nullptr) return 0;
    zi_ec_key_data_clear(&state->keyData);
    zi_cr_param_release_random(object);
    zi_op_state_free(object, sizeof(EcParamgenState));
    return 0;
}

[[nodiscard]] int init(Z_CR*) { return 0; }

[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    EcParamgenState* state = stateOf(object);
    switch (id) {
    case ZI_EC_OP_RANDOM_OBJECT: return zi_cr_param_set_random(object, nullptr, nullptr, value);
    case ZI_EC_PARAMGEN_FIELD_BITS: return zi_op_read_int(value, &state->fieldBits);
    case ZI_EC_PARAMGEN_ORDER_BITS: return zi_op_read_int(value, &state->orderBits);
    case ZI_EC_PARAMGEN_UPPER_BOUND: return zi_op_read_int(value, &state->upperBound);
    case ZI_EC_PARAMGEN_FIELD_TYPE: {
        std::int32_t type = 0;
        if (int rc = zi_op_read_int(value, &type)) return rc;
        if (type < kPrimeFieldType || type > kLastFieldType) return Z_ERR_BAD_DATA;
        state->fieldType = type;
        return 0;
    }
    case ZI_EC_PARAMGEN_SELF_TEST: {
        std::int32_t on = 0;
        if (int rc = zi_op_read_int(value, &on)) return rc;
        state->flags = on != 0 ? state->flags | kSelfTest : state->flags & ~kSelfTest;
        return 0;
    }
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    const EcParamgenState* state = stateOf(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    auto* value = static_cast<std::int32_t*>(out);
    switch (id) {
    case ZI_EC_PARAMGEN_FIELD_BITS: *value = state->fieldBits; return 0;
    case ZI_EC_PARAMGEN_SELF_TEST: *value = (state->flags & kSelfTest) != 0 ? 1 : 0; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// The generation init adapter: a fresh context held by the key-data record with its clean-up,
// set up for the record's field kind.
[[nodiscard]] int paramgenInit(Z_CR* object, EcParamgenState* state, const Z_EC_PARAMGEN_REQUEST* request,
                               Z_EC_PARAMGEN_CTX** out) {
    const std::int32_t kind = request->fieldType == kPrimeFieldType ? kPrimeKind : kBinaryKind;
    zi_ec_key_data_clear(&state->keyData);
    if (int rc = zi_ec_key_data_init(&state->keyData, object->mem, kind)) return rc;
    void* block = nullptr;
    if (zi_mem_alloc_zero(object->mem, sizeof(Z_EC_PARAMGEN_CTX), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* ctx = static_cast<Z_EC_PARAMGEN_CTX*>(block);
    ctx->mem = object->mem;
    state->keyData.kind = ZiEcContextKind::None;
    state->keyData.context = ctx;
    state->keyData.cleanup = freeResult;
    *out = ctx;
    return kind == kPrimeKind ? zi_ec_paramgen_prime_init(ctx, object->mem, request)
                              : zi_ec_paramgen_binary_init(ctx, object->mem, request);
}

// The generation adapter: the prime driver for prime fields; for binary fields the stored
// table when the context asks for it, else the search.
[[nodiscard]] int paramgenRun(const EcParamgenState* state, Z_EC_PARAMGEN_CTX* ctx, Z_SEEDGEN* random,
                              Z_EC_CURVE_RECORD** out) {
    if (state->keyData.fieldKind == kPrimeKind) return zi_ec_paramgen_prime_run(ctx, out, random, nullptr);
    if (ctx->variant != 0) return zi_ec_paramgen_binary_run2(ctx, out, random, nullptr);
    return zi_ec_paramgen_binary_run(ctx, out, random, nullptr);
}

[[nodiscard]] int generate(Z_CR* object, Z_PKEY* key) {
    EcParamgenState* state = stateOf(object);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t type = Z_PKEY_get_type(key);
    if (type != Z_PKEY_EC && type != Z_PKEY_EC_PARAMS) return Z_ERR_BAD_TYPE;
    Z_CR* random = nullptr;
    if (int rc = zi_cr_ec_random_get(object, state->fieldBits, &random)) return rc;
    // The drivers' seed generator over the object's random, released with the scope.
    Z_SEEDGEN* seeds = nullptr;
    const ZEL::ScopeExit releaseSeeds([random, &seeds] { zi_seedgen_random_free(random, seeds); });
    if (int rc = zi_seedgen_random_new(random, &seeds)) return rc;

    state->retry = state->fieldType == kPrimeFieldType ? 0 : 1;
    Z_EC_CURVE_RECORD* result = nullptr;
    int rc = 0;
    for (;;) {
        const Z_EC_PARAMGEN_REQUEST request{
            kRequestKind,
            state->fieldType,
            state->fieldBits,
            state->orderBits != 0 ? state->orderBits : state->fieldBits - kDefaultOrderMargin,
            state->upperBound != 0 ? state->upperBound : kDefaultUpperBound,
            state->retry,
        };
        Z_EC_PARAMGEN_CTX* ctx = nullptr;
        rc = paramgenInit(object, state, &request, &ctx);
        if (rc == 0) rc = paramgenRun(state, ctx, seeds, &result);
        if (rc == 0 || state->retry == 0) break;
        state->retry = 0;
    }
    if (rc != 0) return zi_ec_op_code(rc);

    Z_EC_PARAMS view{};
    view.curve = result->curve;
    rc = zi_ec_params_store_fields(&view, key);
    if (rc == 0 && (state->flags & kSelfTest) != 0) rc = zi_ec_key_agree_check(object->ctx, key);
    return rc;
}

const ZI_PROV_ITEM_DATA kData = {&zi_ec_paramgen_impl.base, nullptr};
const Z_RES_ITEM kItem = {
    ZI_RES_CR_IMPL, Z_ALG_EC_PARAMETER_GENERATION, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kData};

}  // namespace

const ZI_CR_PARAMGEN_IMPL zi_ec_paramgen_impl = {
    {{1, Z_CR_KIND_PARAMGEN}, attach, detach, nullptr, getInfo, setInfo}, init, generate, nullptr};

const Z_RES_ITEM* zi_prov_ec_paramgen_item() { return &kItem; }
