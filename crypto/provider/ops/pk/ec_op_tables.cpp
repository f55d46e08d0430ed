// The stored data of an EC key that the objects read and, when asked, make: the arithmetic
// chosen for the key (items 2037 and 2038), the base-point table (2033, else the provider's
// table of the named curve) and the public point's tables (2035). A table read from the key or
// built is kept in the object's own item list, so it lives as long as the object holds its
// parameters, whatever becomes of the caller's key; one read from the key is checked once
// there. The provider's own tables live as long as the process.

#include "ec_op.h"

#include "base/mem.h"
#include "base/status.h"
#include "ecc/ec_arith.h"
#include "ecc/ec_key_items.h"
#include "ecc/ec_op_ctx.h"
#include "ecc/ec_status.h"
#include "ecc/ec_table_ctx.h"
#include "provider/ops/op_common.h"
#include "keys/ec_curve_table.h"
#include "z_cr.h"
#include "z_lib_ctx.h"
#include "z_data.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

// Only the arithmetic this toolkit has for the curve's field is taken from a key: the items
// are raw pointers.
bool knownArithmetic(const void* method, const void* multiplier, std::int32_t fieldType) {
    if (fieldType == 0) return method == zi_ec_prime_arith() && multiplier == zi_ec_prime_multiplier();
    return (fieldType == 1 || fieldType == 2) && method == zi_ec_binary_arith() &&
           multiplier == zi_ec_binary_multiplier();
}

// The arithmetic the key carries, when both items are there and known.
bool takeKeyArithmetic(Z_PKEY* key, std::int32_t fieldType, Z_EC_CURVE_RECORD* nested) {
    void* method = nullptr;
    void* multiplier = nullptr;
    if (Z_PKEY_get_info(key, ZI_EC_KEY_ARITHMETIC, &method) != 0 ||
        Z_PKEY_get_info(key, ZI_EC_KEY_MULTIPLIER, &multiplier) != 0) {
        return false;
    }
    if (!knownArithmetic(method, multiplier, fieldType)) return false;
    nested->method = method;
    nested->callback = multiplier;
    return true;
}

// A table into the object's item list; `out` views the kept copy.
[[nodiscard]] int keep(Z_CR* op, std::int32_t id, const std::uint8_t* data, std::uint32_t length, Z_DATA* out) {
    if (int rc = zi_op_store_bytes(op, ZI_EC_ITEM_CLASS, id, data, length)) return rc;
    const Z_ITEM* kept = zi_op_stored(op, ZI_EC_ITEM_CLASS, id);
    if (kept == nullptr) return Z_ERR_FAILED;
    *out = {static_cast<std::uint32_t>(kept->length), kept->data};
    return 0;
}

// Builds the one-table or two-table buffer of the record, sets it on the key as `id` and keeps
// it in the object's item list.
[[nodiscard]] int buildTable(Z_CR* op, const Z_EC_PARAMS* params, Z_PKEY* key, std::int32_t id, bool withKey,
                             Z_DATA* out) {
    ZI_EC_TABLE_CTX ctx{};
    int rc = withKey ? zi_ec_keytable_ctx_init(op->mem, &ctx, params) : zi_ec_basetable_ctx_init(op->mem, &ctx, params);
    std::uint32_t size = 0;
    if (rc == 0) rc = zi_ec_table_ctx_size(&ctx, &size);
    ZiMemBlock buffer(op->mem);
    if (rc == 0 && buffer.allocate(size) != ZI_ST_OK) rc = ZI_EC_ST_NO_MEMORY;
    std::uint32_t length = 0;
    if (rc == 0) rc = zi_ec_table_ctx_build(&ctx, buffer.get<std::uint8_t>(), &length, size);
    zi_ec_table_ctx_free(&ctx);
    if (rc != 0) return Z_ERR_FAILED;
    Z_DATA table{length, buffer.get<std::uint8_t>()};
    rc = Z_PKEY_set_info(key, id, &table);
    return rc != 0 ? rc : keep(op, id, table.data, table.length, out);
}

// The provider's precomputed table of the named curve, which lives as long as the process.
bool namedCurveTable(Z_CR* op, const Z_EC_PARAMS* params, ZI_EC_BYTES* out) {
    if (params->namedCurve == 0) return false;
    Z_LIB_CTX* lib = nullptr;
    const Z_RES_ITEM* item = nullptr;
    const ZI_EC_BYTES* table = nullptr;
    if (Z_CR_CTX_get_info(op->ctx, Z_CR_CTX_INFO_LIB_CTX, &lib) != 0 || lib == nullptr ||
        Z_LIB_CTX_get_resource(lib, ZI_RES_EC_CURVES, params->namedCurve, ZI_EC_CURVE_PRECOMPUTED_FLAG, nullptr,
                               &item) != 0 ||
        Z_RES_ITEM_get_extra(item, &table) != 0 || table == nullptr || table->data == nullptr) {
        return false;
    }
    *out = *table;
    return true;
}

}  // namespace

int zi_ec_base_table_build(Z_CR* op, Z_EC_PARAMS* params, Z_PKEY* key) {
    if (op == nullptr || params == nullptr || params->nested == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA table{};
    if (int rc = buildTable(op, params, key, ZI_EC_KEY_BASE_TABLE, false, &table)) return rc;
    params->nested->precomputed = {table.data, table.length};
    return 0;
}

int zi_ec_public_table_build(Z_CR* op, const Z_EC_PARAMS* params, Z_PKEY* key, Z_DATA* out) {
    if (op == nullptr || params == nullptr || key == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return buildTable(op, params, key, ZI_EC_KEY_PUBLIC_TABLE, true, out);
}

int zi_ec_public_table_load(Z_CR* op, const Z_EC_PARAMS* params, Z_PKEY* key, std::uint32_t flags, Z_DATA* out) {
    *out = {};
    Z_DATA table{};
    const int rc = Z_PKEY_get_info(key, ZI_EC_KEY_PUBLIC_TABLE, &table);
    if (rc == 0 && table.data != nullptr && table.length != 0) {
        // The key's table comes from outside: checked once as it comes in.
        Z_DATA kept{};
        if (const int keptRc = keep(op, ZI_EC_KEY_PUBLIC_TABLE, table.data, table.length, &kept); keptRc != 0)
            return keptRc;
        const ZI_EC_TABLE_ITEM item{kept.data, kept.length};
        if (const int checked = zi_ec_stored_table_check(op->mem, params, &item, zi::ecc::StoredPart::Public))
            return checked;
        *out = kept;
        return 0;
    }
    if (rc != 0 && rc != Z_ERR_NOT_FOUND) return rc;
    if ((flags & ZI_EC_LOAD_BUILD_TABLE) == 0) return 0;  // no table is no error
    return zi_ec_public_table_build(op, params, key, out);
}

int zi_ec_nested_setup(Z_CR* op, Z_PKEY* key, std::uint32_t flags, Z_EC_PARAMS* params) {
    if (key == nullptr || params == nullptr || params->nested == nullptr) return Z_ERR_NULL_ARG;
    if ((flags & ZI_EC_LOAD_FIELDS_DONE) == 0) {
        if (const int rc = zi_ec_params_load_fields(key, params); rc != 0) return rc;
    }
    if (!takeKeyArithmetic(key, params->curve.fieldType, params->nested)) {
        if (const int rc = zi_ec_arith_install(params->nested, params->curve.fieldType); rc != 0) return rc;
    }
    if ((flags & ZI_EC_LOAD_NO_TABLE) != 0 || op == nullptr) return 0;
    Z_DATA table{};
    const int rc = Z_PKEY_get_info(key, ZI_EC_KEY_BASE_TABLE, &table);
    if (rc == 0 && table.data != nullptr && table.length != 0) {
        // The provider's own table of the curve, as the key got it on its first read, serves
        // as it is; any other comes from outside and is checked once as it comes in.
        if (namedCurveTable(op, params, &params->nested->precomputed) &&
            params->nested->precomputed.length == table.length &&
            std::memcmp(params->nested->precomputed.data, table.data, table.length) == 0) {
            return 0;
        }
        params->nested->precomputed = {};
        Z_DATA kept{};
        if (const int keptRc = keep(op, ZI_EC_KEY_BASE_TABLE, table.data, table.length, &kept); keptRc != 0)
            return keptRc;
        const ZI_EC_TABLE_ITEM item{kept.data, kept.length};
        if (const int checked = zi_ec_stored_table_check(op->mem, params, &item, zi::ecc::StoredPart::Base))
            return checked;
        params->nested->precomputed = {kept.data, kept.length};
        return 0;
    }
    if (rc != 0 && rc != Z_ERR_NOT_FOUND) return rc;
    if (namedCurveTable(op, params, &params->nested->precomputed)) return 0;
    if ((flags & ZI_EC_LOAD_BUILD_TABLE) == 0) return 0;
    return zi_ec_base_table_build(op, params, key);
}

void zi_cr_ec_items_drop(Z_CR* op) {
    static constexpr std::int32_t kCached[] = {2021, 2022, 2023, 2024, 2025, 2026, 2030, 2027, 2035, 2033};
    for (std::int32_t id : kCached) zi_op_store_remove(op, ZI_EC_ITEM_CLASS, id);
}
