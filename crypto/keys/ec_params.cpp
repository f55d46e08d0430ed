// The EC parameter and domain records: copy, clear and release. Every string a record owns
// comes from the record's memory object and is wiped before it goes back, since the key value
// may be a private value.

#include "keys/ec_params.h"

#include "asn1/ec_encoding.h"
#include "base/mem.h"
#include "base/secure_mem.h"

#include <cstring>

namespace {

constexpr int kStrings = 6;

ZI_EC_BYTES* stringsOf(Z_EC_CURVE_PART* curve, int i) {
    ZI_EC_BYTES* strings[kStrings] = {&curve->field, &curve->a, &curve->b, &curve->base, &curve->order, &curve->cofactor};
    return strings[i];
}
const ZI_EC_BYTES* stringsOf(const Z_EC_CURVE_PART* curve, int i) {
    return stringsOf(const_cast<Z_EC_CURVE_PART*>(curve), i);
}

void wipeString(Z_MEM* mem, ZI_EC_BYTES* s) {
    if (s->data != nullptr && mem != nullptr) zi_mem_free_wipe(mem, const_cast<std::uint8_t*>(s->data), s->length);
    *s = {nullptr, 0};
}

}  // namespace

const char zi_ec_codec_public_encode = 'P';
const char zi_ec_codec_public_decode = 'p';
const char zi_ec_codec_params_encode = 'E';
const char zi_ec_codec_params_decode = 'e';

int zi_ec_params_clear(Z_MEM* mem, Z_EC_CURVE_PART* curve) {
    if (curve == nullptr) return ZI_EC_ST_NULL;
    curve->mem = mem;
    curve->domainForm = 0;
    curve->fieldType = 0;
    for (int i = 0; i < kStrings; ++i) *stringsOf(curve, i) = {nullptr, 0};
    curve->pointForm = 0;
    curve->bits = 0;
    return 0;
}

int zi_ec_params_init(Z_MEM* mem, Z_EC_PARAMS* record) {
    if (record == nullptr) return ZI_EC_ST_NULL;
    std::memset(record, 0, sizeof *record);
    if (int rc = zi_ec_params_clear(mem, &record->curve)) return rc;
    void* nested = nullptr;
    if (mem == nullptr || zi_mem_alloc_zero(mem, sizeof(Z_EC_CURVE_RECORD), &nested) != 0) return ZI_EC_ST_NO_MEMORY;
    record->nested = static_cast<Z_EC_CURVE_RECORD*>(nested);
    return 0;
}

int zi_mem_item_dup(Z_MEM* mem, const ZI_EC_BYTES* source, ZI_EC_BYTES* destination) {
    if (source == nullptr || destination == nullptr) return ZI_EC_ST_NULL;
    if (source->data == nullptr || source->length == 0) {
        *destination = {nullptr, 0};
        return 0;
    }
    void* copy = nullptr;
    if (mem == nullptr || zi_mem_alloc(mem, source->length, &copy) != 0) return ZI_EC_ST_NO_MEMORY;
    std::memcpy(copy, source->data, source->length);
    *destination = {static_cast<const std::uint8_t*>(copy), source->length};
    return 0;
}

int zi_ec_params_copy(Z_MEM* mem, const Z_EC_CURVE_PART* source, Z_EC_CURVE_PART* destination) {
    if (source == nullptr || destination == nullptr) return ZI_EC_ST_NULL;
    destination->domainForm = source->domainForm;
    destination->fieldType = source->fieldType;
    destination->pointForm = source->pointForm;
    destination->bits = source->bits;
    destination->mem = mem;
    for (int i = 0; i < kStrings; ++i) {
        if (int rc = zi_mem_item_dup(mem, stringsOf(source, i), stringsOf(destination, i))) return rc;
    }
    return 0;
}

void zi_ec_params_wipe_fields(Z_EC_CURVE_PART* curve) {
    if (curve == nullptr) return;
    for (int i = 0; i < kStrings; ++i) wipeString(curve->mem, stringsOf(curve, i));
}

void zi_ec_params_release(Z_EC_PARAMS* record) {
    zi_ec_params_wipe_fields(&record->curve);
    Z_MEM* mem = record->curve.mem;
    if (record->nested != nullptr) {
        if (record->nested->curve.mem != nullptr) zi_ec_params_wipe_fields(&record->nested->curve);
        if (mem != nullptr) zi_mem_free(mem, record->nested);
        record->nested = nullptr;
    }
    wipeString(mem, &record->key);
}

void zi_ec_params_cleanup(Z_EC_PARAMS* record) {
    if (record != nullptr) zi_ec_params_release(record);
}

void zi_ec_curve_record_cleanup(Z_EC_DOMAIN* domain) {
    if (domain == nullptr) return;
    Z_MEM* mem = domain->curve.curve.mem;
    if (domain->points != nullptr && mem != nullptr) {
        if (*domain->points != nullptr) zi_mem_free(mem, *domain->points);
        zi_mem_free(mem, domain->points);
    }
    domain->points = nullptr;
    domain->curve.callback = nullptr;
    domain->curve.method = nullptr;
    zi_ec_params_wipe_fields(&domain->curve.curve);
}

int zi_key_obj_get_inner(const ZI_KEY_INNER_HOLDER* object, const void* identity, Z_EC_DOMAIN** out) {
    const bool ecCodec = identity == &zi_ec_codec_public_encode || identity == &zi_ec_codec_public_decode ||
                         identity == &zi_ec_codec_params_encode || identity == &zi_ec_codec_params_decode;
    if (!ecCodec || out == nullptr) return ZI_EC_ST_NULL;
    void* inner = nullptr;
    if (int rc = zi_key_obj_get_inner1(object, &inner, identity)) return rc;
    *out = static_cast<Z_EC_DOMAIN*>(inner);
    return 0;
}
