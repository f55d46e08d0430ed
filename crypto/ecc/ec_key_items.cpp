// Loading and storing the curve items of a key.

#include "ecc/ec_key_items.h"

#include "base/mem.h"
#include "z_data.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstdint>

namespace {

// Moves curve fields between a key's numbered items and a parameter record. Loading reads two
// integers and then six strings, stopping at the first error, and treats absent items as success;
// the private load runs it first, then adds item 2030. Storing writes the same curve items back,
// without the private one.
enum : std::int32_t {
    kBits = 2007,
    kFieldType = 2020,
    kFieldInfo = 2021,
    kPrivate = 2030,
};
constexpr int kStrings = 6;

ZI_EC_BYTES* stringOf(Z_EC_CURVE_PART* curve, int i) {
    // The position is the item number: index i pairs with kFieldInfo + i, so field is 2021, base
    // 2024 and cofactor 2026. Load and store both rely on this order.
    ZI_EC_BYTES* strings[kStrings] = {&curve->field, &curve->a, &curve->b, &curve->base, &curve->order, &curve->cofactor};
    return strings[i];
}

// A byte item of the key copied from the record's memory object; absent items leave it empty.
[[nodiscard]] int loadBytes(Z_PKEY* key, std::int32_t id, Z_MEM* mem, ZI_EC_BYTES* into) {
    Z_DATA value{};
    const int rc = Z_PKEY_get_info(key, id, &value);
    if (rc == Z_ERR_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    const ZI_EC_BYTES source{value.data, value.length};
    return zi_mem_item_dup(mem, &source, into);
}

[[nodiscard]] int loadInteger(Z_PKEY* key, std::int32_t id, std::int32_t* into) {
    const int rc = Z_PKEY_get_info(key, id, into);
    return rc == Z_ERR_NOT_FOUND ? 0 : rc;
}

}  // namespace

int zi_ec_params_load_fields(Z_PKEY* key, Z_EC_PARAMS* params) {
    if (key == nullptr || params == nullptr) return ZI_EC_ST_NULL;
    Z_EC_CURVE_PART* curve = &params->curve;
    // A memory object already in the record is kept; otherwise the key's is adopted, before any
    // string is copied from it.
    if (curve->mem == nullptr) {
        Z_MEM* mem = nullptr;
        if (const int rc = Z_PKEY_get_info(key, Z_PKEY_INFO_MEM, &mem); rc != 0) return rc;
        curve->mem = mem;
    }
    int rc = loadInteger(key, kBits, &curve->bits);
    if (rc == 0) rc = loadInteger(key, kFieldType, &curve->fieldType);
    for (int i = 0; rc == 0 && i < kStrings; ++i) rc = loadBytes(key, kFieldInfo + i, curve->mem, stringOf(curve, i));
    // A failure partway wipes the strings already loaded, so no half-filled curve is left.
    if (rc != 0) zi_ec_params_wipe_fields(curve);
    return rc;
}

int zi_ec_params_load_private_fields(Z_PKEY* key, Z_EC_PARAMS* params) {
    int rc = zi_ec_params_load_fields(key, params);
    if (rc != 0) return rc;
    rc = loadBytes(key, kPrivate, params->curve.mem, &params->key);
    if (rc != 0) zi_ec_params_wipe_fields(&params->curve);
    return rc;
}

int zi_ec_params_store_fields(const Z_EC_PARAMS* params, Z_PKEY* key) {
    if (key == nullptr || params == nullptr) return ZI_EC_ST_NULL;
    Z_EC_CURVE_PART curve = params->curve;
    std::int32_t bits = curve.bits, fieldType = curve.fieldType;
    int rc = Z_PKEY_set_info(key, kBits, &bits);
    if (rc == 0) rc = Z_PKEY_set_info(key, kFieldType, &fieldType);
    for (int i = 0; rc == 0 && i < kStrings; ++i) {
        const ZI_EC_BYTES* s = stringOf(&curve, i);
        Z_DATA value{s->length, const_cast<std::uint8_t*>(s->data)};
        // A failure ends the loop but does not undo the items already set on the key.
        rc = Z_PKEY_set_info(key, kFieldInfo + i, &value);
    }
    return rc;
}
