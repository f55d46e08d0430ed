// What the EC operation objects share: the key-data record, loading a key into an EC
// parameter record with the arithmetic of its field, the public-key check, and the random
// generator the curve code draws from.

#include "ec_op.h"

#include "base/mem.h"
#include "ecc/ec_key_items.h"
#include "ecc/ec_op_ctx.h"
#include "ecc/ec_status.h"
#include "ecc/ecaes.h"
#include "ecc/ecdh.h"
#include "pk_handlers.h"
#include "provider/ops/op_common.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

// The key of the random object in the object's item list; lookup and storing in
// zi_cr_ec_random_get must use the same pair.
constexpr std::int32_t kRandomClass = 1, kRandomId = 2;
constexpr std::uint32_t kDerOverhead = 11;  // SEQUENCE and two INTEGER headers with sign bytes

// Rounds up to whole bytes: 521 bits give 528 / 8 = 66.
std::uint32_t bytesOf(std::int32_t bits) { return static_cast<std::uint32_t>(bits + 7) / 8; }

// Reads the named-curve id: 0 when the key has none.
[[nodiscard]] int loadNamedCurve(Z_PKEY* key, Z_EC_PARAMS* params) {
    std::int32_t id = 0;
    const int rc = Z_PKEY_get_info(key, ZI_EC_KEY_NAMED_CURVE, &id);
    // Just a missing id means an unnamed curve. Other errors go back to the caller and leave the
    // record's id untouched.
    if (rc == Z_ERR_NOT_FOUND) id = 0;
    else if (rc != 0) return rc;
    params->namedCurve = id;
    return 0;
}

// The kind decides which type the context pointer is cast to, so the two must be set together.
// Kinds other than Sign and Verify give 0, which the caller treats as unanswerable.
int orderBitsOf(const ZI_EC_KEY_DATA* record) {
    switch (record->kind) {
    case ZiEcContextKind::Sign: return static_cast<const ZI_EC_PRIV_CTX*>(record->context)->orderBits;
    case ZiEcContextKind::Verify: return static_cast<const ZI_EC_PUB_CTX*>(record->context)->orderBits;
    default: return 0;
    }
}

}  // namespace

// Overwrites the record without releasing anything, so a record that holds a context must be
// cleared first.
int zi_ec_key_data_init(ZI_EC_KEY_DATA* record, Z_MEM* mem, std::int32_t kind) {
    if (record == nullptr) return ZI_EC_ST_NULL;
    *record = {};
    record->mem = mem;
    record->fieldKind = kind;
    return 0;
}

// The clean-up runs on the context, but the memory block is left to the owner of state->context.
// Zero-filling also drops the memory pointer and the field kind, so the record needs
// zi_ec_key_data_init before its next use; a second clear does nothing more.
void zi_ec_key_data_clear(ZI_EC_KEY_DATA* record) {
    if (record == nullptr) return;
    if (record->cleanup != nullptr && record->context != nullptr) record->cleanup(record->context);
    *record = {};
}

// Any value other than 0 and 1 falls to kind 2.
std::int32_t zi_ec_field_kind(std::int32_t fieldType) { return fieldType == 0 ? 1 : fieldType == 1 ? 3 : 2; }

// Returns curve status codes, which callers translate. The field kind is answered without a
// context; the other ids depend on the kind of context held.
int zi_ec_key_data_get_info(const ZI_EC_KEY_DATA* record, std::int32_t id, void* out) {
    if (record == nullptr || out == nullptr) return ZI_EC_ST_NULL;
    // Valid for the ids that answer with an int. The private copy writes a Z_DATA through `out`
    // instead and does not use this pointer.
    auto* value = static_cast<std::int32_t*>(out);
    if (id == ZI_EC_KD_FIELD_KIND) {
        *value = record->fieldKind;
        return 0;
    }
    if (record->context == nullptr) return ZI_EC_ST_NULL;
    if (record->kind == ZiEcContextKind::Encrypt || record->kind == ZiEcContextKind::Decrypt) {
        if (id != ZI_EC_KD_ECAES_ELEMENT) return ZI_EC_ST_NULL;
        const std::int32_t m = record->kind == ZiEcContextKind::Encrypt
                                   ? static_cast<const ZI_ECAES_ENC_CTX*>(record->context)->m
                                   : static_cast<const ZI_ECAES_DEC_CTX*>(record->context)->m;
        *value = static_cast<std::int32_t>(bytesOf(m));
        return 0;
    }
    if (record->kind == ZiEcContextKind::Ecdh) {
        const auto* ecdh = static_cast<const ZI_ECDH_CTX*>(record->context);
        // This is the capacity, not the current length, so it can be answered before a private
        // value exists.
        if (id == ZI_EC_KD_ECDH_PRIVATE_LENGTH) {
            *value = static_cast<std::int32_t>(ecdh->privateCapacity);
            return 0;
        }
        if (id != ZI_EC_KD_ECDH_PRIVATE_COPY) return ZI_EC_ST_NULL;
        // No private value has been drawn or given yet.
        if (ecdh->privateLength == 0) return ZI_EC_ST_NULL;
        void* copy = nullptr;
        // The copy comes from the record's memory and is handed over: the record keeps no pointer
        // to it and will not free it.
        if (zi_mem_alloc(record->mem, ecdh->privateLength, &copy) != 0) return ZI_EC_ST_NO_MEMORY;
        std::memcpy(copy, ecdh->privateValue, ecdh->privateLength);
        *static_cast<Z_DATA*>(out) = {ecdh->privateLength, static_cast<std::uint8_t*>(copy)};
        return 0;
    }
    const std::int32_t orderBits = orderBitsOf(record);
    // Also the exit for a context of kind None, such as the one key generation holds.
    if (orderBits <= 0) return ZI_EC_ST_NULL;
    switch (id) {
    case ZI_EC_KD_ECDSA_R_WIDTH:
    // r and s are both below the order, so they share one width.
    case ZI_EC_KD_ECDSA_S_WIDTH: *value = static_cast<std::int32_t>(bytesOf(orderBits)); return 0;
    // An upper bound for the encoded signature: a 256-bit order gives 2 * 32 + 11 = 75.
    case ZI_EC_KD_ECDSA_DER_BOUND: *value = static_cast<std::int32_t>(2 * bytesOf(orderBits) + kDerOverhead); return 0;
    default: return ZI_EC_ST_NULL;
    }
}

// The named-curve id and the fields are loaded first because zi_ec_nested_setup chooses the
// arithmetic by field type and may look up a table by curve id. A failure can leave the record
// partly filled; the ECDH init answers that with a reset.
int zi_ec_params_load_private(Z_CR* op, Z_PKEY* key, std::uint32_t flags, Z_EC_PARAMS* params) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    int rc = loadNamedCurve(key, params);
    if (rc == 0) rc = zi_ec_params_load_private_fields(key, params);
    if (rc == 0) rc = zi_ec_nested_setup(op, key, flags | ZI_EC_LOAD_FIELDS_DONE, params);
    return rc;
}

// The last two parameters are in the opposite order to zi_ec_params_load_private. A key without a
// public point fails with the code of Z_PKEY_get_info, before any arithmetic is set up.
int zi_ec_params_load_public(Z_CR* op, Z_PKEY* key, Z_EC_PARAMS* params, std::uint32_t flags) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    int rc = loadNamedCurve(key, params);
    if (rc == 0) rc = zi_ec_params_load_fields(key, params);
    if (rc != 0) return rc;
    Z_DATA point{};
    rc = Z_PKEY_get_info(key, ZI_EC_KEY_PUBLIC, &point);
    if (rc == 0) {
        // Z_DATA puts the length first and ZI_EC_BYTES the data, so the members are named one by
        // one. The record then gets its own copy from its own memory.
        const ZI_EC_BYTES source{point.data, point.length};
        rc = zi_mem_item_dup(params->curve.mem, &source, &params->key);
    }
    if (rc == 0) rc = zi_ec_nested_setup(op, key, flags | ZI_EC_LOAD_FIELDS_DONE, params);
    return rc;
}

// The result is a yes or no, not an error code: 0 also covers a check that could not be carried
// out, such as a missing point or a failed curve set-up.
int zi_ec_public_key_check(Z_MEM* mem, const Z_EC_PARAMS* params) {
    if (params == nullptr || params->key.data == nullptr) return 0;
    const std::int32_t type = params->curve.fieldType;
    if (type != 0 && type != 2) return 0;  // the normal basis has no point check here
    const ZI_EC_ARITH* arith = zi_ec_arith_of(params->nested);
    // The arithmetic must belong to the record's field type, since validate works on a curve
    // prepared for that field.
    if (arith == nullptr || arith->fieldType != type) return 0;
    ZI_EC_OP_CURVE curve{};
    if (zi_ec_op_curve_init(mem, &curve, params) != 0) {
        // A failed set-up may have built part of the curve, so it is freed here too.
        zi_ec_op_curve_free(&curve);
        return 0;
    }
    // The result is taken before the free because validate reads the prepared curve.
    const bool valid = arith->validate(curve.prepared, params->key.data, params->key.length) == 0;
    zi_ec_op_curve_free(&curve);
    return valid ? 1 : 0;
}

// A short result counts as a failure, so the curve code does not go on with a partly filled
// buffer.
int zi_cr_ec_random_fill(void* random, std::uint8_t* out, std::uint32_t length) {
    std::uint32_t written = 0;
    const int rc = Z_CR_random_generate(static_cast<Z_CR*>(random), length, out, &written);
    if (rc != 0) return rc;
    return written == length ? 0 : Z_ERR_FAILED;
}

int zi_cr_ec_random_get(Z_CR* object, std::int32_t bits, Z_CR** out) {
    const Z_ITEM* held = zi_op_stored(object, kRandomClass, kRandomId);
    // A held object wins whatever `bits` says. The item's data field is itself the object pointer,
    // which is why the tag is checked before the cast.
    if (held != nullptr && held->tag == ZI_CR_TAG_OBJECT) {
        *out = reinterpret_cast<Z_CR*>(held->data);
        return 0;
    }
    struct Row {
        std::int32_t maxBits;
        std::int32_t algorithm;
    };
    // HMAC generators with SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512, by the size they serve.
    static constexpr Row kRows[] = {{223, 100015}, {255, 100016}, {383, 100017}, {511, 100018}, {0x7fffffff, 100019}};
    // Starts at the first row large enough and moves only to larger ones. For 256 bits the rows
    // 223 and 255 are skipped and 100017 is tried, then 100018 and 100019. The last row accepts
    // any int.
    for (const Row& row : kRows) {
        if (bits > row.maxBits) continue;
        Z_CR* random = nullptr;
        int rc = Z_CR_new(object->ctx, Z_CR_KIND_RANDOM, row.algorithm, 0, &random);
        // An algorithm that is not there sends the search to the next row; any other error ends
        // it.
        if (rc == Z_ERR_NOT_FOUND || rc == Z_ERR_NOT_AVAILABLE) {
            Z_CR_free(random);
            continue;
        }
        if (rc != 0) {
            Z_CR_free(random);
            return zi_op_fail(object, 1007, 1901, rc);
        }
        rc = Z_CR_random_init(random);
        // Stored after initialisation, so a held generator is ready to draw from. Once stored it
        // belongs to the object, and detach releases it; until then a failure must free it here.
        if (rc == 0) rc = zi_op_store_pointer(object, kRandomClass, kRandomId, ZI_CR_TAG_OBJECT, random);
        if (rc != 0) {
            Z_CR_free(random);
            return rc;
        }
        *out = random;
        return 0;
    }
    // Reached when no row of sufficient size could be created.
    return zi_op_fail(object, 1901, 1901, Z_ERR_NOT_AVAILABLE);
}

int zi_ec_op_code(int curveCode) { return curveCode == 0 ? 0 : Z_ERR_FAILED; }

// ---- the shared state ------------------------------------------------------------------------

ZI_EC_OP_STATE* zi_ec_op_state(const Z_CR* object) { return static_cast<ZI_EC_OP_STATE*>(object->implState); }

int zi_ec_op_attach(Z_CR* object) {
    void* block = nullptr;
    const int rc = zi_op_state_new(object, sizeof(ZI_EC_OP_STATE), &block);
    if (rc != 0) return rc;
    auto* state = static_cast<ZI_EC_OP_STATE*>(block);
    // The field kind starts as 1 (prime) and stands until a key or parameters object is loaded.
    return zi_ec_key_data_init(&state->keyData, object->mem, 1);
}

namespace {

void releaseParams(Z_EC_PARAMS* params) {
    // A zero-filled record was never initialised and has nothing to release. Zeroing it afterwards
    // makes a repeated call harmless.
    if (params->nested != nullptr || params->curve.mem != nullptr) zi_ec_params_release(params);
    *params = {};
}

void releaseGiven(Z_MEM* mem, ZI_EC_BYTES* given) {
    // The bytes are a private value, so they are wiped as they are freed. The cast is needed
    // because ZI_EC_BYTES points to const data, although the state owns this copy.
    if (given->data != nullptr) zi_mem_free_wipe(mem, const_cast<std::uint8_t*>(given->data), given->length);
    *given = {};
}

}  // namespace

int zi_ec_op_take_private(Z_CR* object, Z_PKEY* key) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    Z_DATA value{};
    if (const int rc = Z_PKEY_get_info(key, ZI_EC_KEY_PRIVATE, &value); rc != 0) return rc;
    ZI_EC_BYTES copy{};
    const ZI_EC_BYTES source{value.data, value.length};
    // The new copy is made before the old one is released, so a failure leaves the earlier value
    // in place.
    if (zi_mem_item_dup(object->mem, &source, &copy) != 0) return Z_ERR_ALLOC_FAILURE;
    releaseGiven(object->mem, &state->givenPrivate);
    state->givenPrivate = copy;
    return 0;
}

// Returns the object to its state before init but keeps the given private value, the random
// object, the field kind and the switches. Init and detach both rely on it, and it can run on a
// state that holds nothing.
void zi_ec_op_reset(Z_CR* object) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    // Saved because the clear zero-fills the record.
    const std::int32_t kind = state->keyData.fieldKind;
    // The record and state->context point to the same block, so the clean-up has to run before the
    // block is freed below.
    zi_ec_key_data_clear(&state->keyData);
    static_cast<void>(zi_ec_key_data_init(&state->keyData, object->mem, kind));
    if (state->context != nullptr) zi_mem_free(object->mem, state->context);
    state->context = nullptr;
    releaseParams(&state->publicParams);
    releaseParams(&state->privateParams);
    zi_cr_ec_items_drop(object);  // the tables the records pointed into
    // Just the two loaded flags go; the table, raw-form and self-test choices last across inits.
    state->flags &= ~(ZI_EC_OP_PUBLIC_LOADED | ZI_EC_OP_PRIVATE_LOADED);
}

int zi_ec_op_detach(Z_CR* object) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    // Nothing was attached, or the state is already gone.
    if (state == nullptr) return 0;
    zi_ec_op_reset(object);
    // The reset leaves this value alone, so it is wiped here, while the state that points to it
    // still exists.
    releaseGiven(object->mem, &state->givenPrivate);
    zi_cr_param_release_random(object);
    zi_op_state_free(object, sizeof(ZI_EC_OP_STATE));
    return 0;
}

int zi_ec_op_params_new(Z_CR* object, Z_EC_PARAMS* params) {
    releaseParams(params);
    return zi_ec_params_init(object->mem, params) == 0 ? 0 : Z_ERR_FAILED;
}

// Does not release a context already held, so callers clear the record first. They also set
// state->context themselves, as the clean-up does not free the block. Kind None is allowed: the
// clear looks at the pointers, not the kind.
void zi_ec_op_hold_context(ZI_EC_OP_STATE* state, ZiEcContextKind kind, void* context, void (*cleanup)(void*)) {
    state->keyData.kind = kind;
    state->keyData.context = context;
    state->keyData.cleanup = cleanup;
}

// The key's choice comes first, the object's switches override it, and a ban on tables beats a
// wish to build one. Key info 0x20 alone gives 0x6, reduced to 0x2 (no table); with 40210 set to 1
// the ban is lifted and 0x4 (build) remains. The switches are read at load time, so a change takes
// effect at the next load.
std::uint32_t zi_ec_op_load_mask(const ZI_EC_OP_STATE* state, Z_PKEY* key) {
    constexpr std::int32_t kTableInfo = 2003;
    constexpr std::int32_t kAllowTables = 0x10, kWantTable = 0x20;
    std::int32_t keyChoice = 0;
    // A key without this info counts as 0, which means no tables unless 40210 allows them.
    if (key == nullptr || Z_PKEY_get_info(key, kTableInfo, &keyChoice) != 0) keyChoice = 0;
    std::uint32_t mask = 0;
    if ((keyChoice & kAllowTables) == 0) mask |= ZI_EC_LOAD_NO_TABLE;
    if ((keyChoice & kWantTable) != 0) mask |= ZI_EC_LOAD_BUILD_TABLE;
    if ((state->flags & ZI_EC_OP_BUILD_SET_1) != 0) mask |= ZI_EC_LOAD_BUILD_TABLE;
    if ((state->flags & ZI_EC_OP_BUILD_SET_0) != 0) mask &= ~ZI_EC_LOAD_BUILD_TABLE;
    if ((state->flags & ZI_EC_OP_TABLES_SET_1) != 0) mask &= ~ZI_EC_LOAD_NO_TABLE;
    if ((state->flags & ZI_EC_OP_TABLES_SET_0) != 0) mask |= ZI_EC_LOAD_NO_TABLE;
    // Must stay last, after both switches have had their say.
    if ((mask & ZI_EC_LOAD_NO_TABLE) != 0) mask &= ~ZI_EC_LOAD_BUILD_TABLE;
    return mask;
}

namespace {

// A switch remembered as "set to 1" or "set to 0"; never set leaves the key's choice.
[[nodiscard]] int setSwitch(ZI_EC_OP_STATE* state, const void* value, std::uint32_t one, std::uint32_t zero) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    const bool on = *static_cast<const std::int32_t*>(value) != 0;
    // Both bits are cleared first, so at most one of the pair is set.
    state->flags &= ~(one | zero);
    state->flags |= on ? one : zero;
    return 0;
}

}  // namespace

int zi_ec_op_set_common(Z_CR* object, std::int32_t id, void* value) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    switch (id) {
    case ZI_EC_OP_RANDOM_OBJECT: return zi_cr_param_set_random(object, nullptr, nullptr, value);
    case ZI_EC_OP_BUILD_TABLE: return setSwitch(state, value, ZI_EC_OP_BUILD_SET_1, ZI_EC_OP_BUILD_SET_0);
    case ZI_EC_OP_USE_TABLES: return setSwitch(state, value, ZI_EC_OP_TABLES_SET_1, ZI_EC_OP_TABLES_SET_0);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_ec_op_get_common(Z_CR* object, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    auto* value = static_cast<std::int32_t*>(out);
    switch (id) {
    // Answers from the object's switches alone, without the key's choice: when never set, 40209
    // reads 0 and 40210 reads 1.
    case ZI_EC_OP_BUILD_TABLE: *value = (state->flags & ZI_EC_OP_BUILD_SET_1) != 0 ? 1 : 0; return 0;
    case ZI_EC_OP_USE_TABLES: *value = (state->flags & ZI_EC_OP_TABLES_SET_0) != 0 ? 0 : 1; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}
