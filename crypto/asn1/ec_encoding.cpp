/*
 * Builds DER for curve ids, keys and explicit curve parameters, reads coordinates out of encoded
 * points, and copies or frees parameter records. The key and parameter encoders work alike: each
 * puts borrowed pointers into an array indexed by template slot, leaves absent parts null and
 * hands the array to zi_tmpl_encode_alloc with the matching template. Curve identifiers bypass the
 * templates and are joined from a fixed prefix and one or two last octets. A duplicated record
 * remembers its allocator, which zi_ec_params_free_six later uses, so that allocator must outlive
 * the record.
 */
#include "asn1/ec_encoding.h"

#include "asn1/ec_templates.h"

#include <cstring>

namespace {

struct SecCurve {
    std::int32_t id;
    std::uint8_t arc;  // the last arc of 1.3.132.0.n
};

// Searched in this order; the first match wins.
constexpr SecCurve kSecCurves[] = {
    {4126, 1},  {4128, 15}, {4134, 16}, {4136, 17}, {4130, 26}, {4132, 27}, {4123, 33}, {4124, 34},
    {4125, 35}, {4156, 36}, {4140, 37}, {4142, 38}, {4144, 39}, {4146, 2},  {4147, 24}, {4148, 25},
    {4149, 3},  {4150, 9},  {4151, 8},  {4152, 30}, {4153, 31}, {4154, 32}, {4155, 10},
};

// The second octet of each prefix is the content length and already counts what is appended later:
// 8 here is six octets plus two, 5 in kSecPrefix is four plus one.
constexpr std::uint8_t kX962Prefix[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03};
constexpr std::uint8_t kSecPrefix[] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00};
constexpr std::uint8_t kTwoCurves = 0x00;
constexpr std::uint8_t kPrimeCurves = 0x01;

int coordinate(const ZI_EC_POINT* point, bool y, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* length) {
    if (point == nullptr || length == nullptr || point->data == nullptr || point->length == 0) return 2;
    const std::uint8_t form = point->data[0];
    if (form != 0x04 && form != 0x06 && form != 0x07) return 9;
    const std::uint64_t size = point->fieldSize;
    // The sum is done in 64 bits because a 32-bit 2 * fieldSize could wrap and let a short point
    // through. With fieldSize 32 at least 65 octets are needed; longer points are accepted.
    if (point->length < 2 * size + 1) return 2;
    *length = point->fieldSize;
    // The length is already set here, so both a size query and a caller that gets 6 learn the size
    // needed.
    if (buffer == nullptr) return 0;
    if (capacity < point->fieldSize) return 6;
    // Skips the form octet, and X as well for Y: with fieldSize 32, X starts at offset 1 and Y at
    // 33.
    std::memcpy(buffer, point->data + 1 + (y ? point->fieldSize : 0), point->fieldSize);
    return 0;
}

}  // namespace

int zi_ec_curve_oid_from_id(Z_MEM* mem, ZI_DER_VALUE* oid, std::int32_t curve) {
    if (oid == nullptr || curve < ZI_EC_CURVE_FIRST || curve > ZI_EC_CURVE_LAST) return 1;
    std::uint8_t bytes[10];
    std::uint32_t length = 0;
    // Ids 4096 to 4122 run in step with their last arc, so it is computed; higher ids have no such
    // order and need the table.
    if (curve < ZI_EC_CURVE_PRIME_FIRST + 7) {
        const bool prime = curve >= ZI_EC_CURVE_PRIME_FIRST;
        std::memcpy(bytes, kX962Prefix, sizeof kX962Prefix);
        bytes[8] = prime ? kPrimeCurves : kTwoCurves;
        // Arcs count from 1: 4122 gives 4122 - 4116 + 1 = 7, and 4096 gives 1. Every arc here and
        // in kSecCurves is below 128, so it fits one octet.
        bytes[9] = static_cast<std::uint8_t>(curve - (prime ? ZI_EC_CURVE_PRIME_FIRST : ZI_EC_CURVE_FIRST) + 1);
        length = 10;
    } else {
        const SecCurve* found = nullptr;
        for (const SecCurve& c : kSecCurves) {
            if (c.id == curve) {
                found = &c;
                break;
            }
        }
        // The range check alone is not enough, since the table has gaps: 4127, for example, ends
        // here.
        if (found == nullptr) return 1;
        std::memcpy(bytes, kSecPrefix, sizeof kSecPrefix);
        bytes[6] = found->arc;
        length = 7;
    }
    void* block = nullptr;
    if (zi_mem_dup(mem, bytes, length, &block) != 0) return 1;
    *oid = {static_cast<std::uint8_t*>(block), length};
    return 0;
}

int zi_ec_point_x(const ZI_EC_POINT* point, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* length) {
    return coordinate(point, false, buffer, capacity, length);
}

int zi_ec_point_y(const ZI_EC_POINT* point, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* length) {
    return coordinate(point, true, buffer, capacity, length);
}

int zi_ec_pubkey_encode(Z_MEM* mem, const ZI_DER_VALUE* algorithm, const ZI_DER_VALUE* parameters,
                        const ZI_DER_VALUE* key, ZI_DER_VALUE* out) {
    if (algorithm == nullptr || key == nullptr) return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    // Slots start out null, so those this template does not use stay empty, as does the parameters
    // slot when the caller passes null.
    const ZI_DER_VALUE* values[ZI_EC_SLOTS] = {};
    values[ZI_EC_SLOT_ALGORITHM] = algorithm;
    values[ZI_EC_SLOT_PARAMETERS] = parameters;
    values[ZI_EC_SLOT_KEY] = key;
    return zi_tmpl_encode_alloc(mem, zi_ec_public_key_template(), nullptr, values, out);
}

int zi_ec_privkey_encode(Z_MEM* mem, const ZI_DER_VALUE* version, const ZI_DER_VALUE* algorithm,
                         const ZI_DER_VALUE* parameters, const ZI_DER_VALUE* key, const ZI_DER_VALUE* extra,
                         ZI_DER_VALUE* out) {
    if (version == nullptr || algorithm == nullptr || key == nullptr) return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    const ZI_DER_VALUE* values[ZI_EC_SLOTS] = {};
    values[ZI_EC_SLOT_ALGORITHM] = algorithm;
    values[ZI_EC_SLOT_PARAMETERS] = parameters;
    values[ZI_EC_SLOT_KEY] = key;
    values[ZI_EC_SLOT_VERSION] = version;
    values[ZI_EC_SLOT_EXTRA] = extra;
    return zi_tmpl_encode_alloc(mem, zi_ec_private_key_template(), nullptr, values, out);
}

namespace {

constexpr std::uint8_t kVersionOne[] = {0x00, 0x01};

// Empties the target first, so it never keeps a borrowed pointer, even on failure. An empty source
// counts as success and leaves a null pointer with length 0.
bool copyString(Z_MEM* mem, ZI_DER_VALUE* target, const ZI_DER_VALUE& source) {
    *target = {nullptr, 0};
    if (source.data == nullptr || source.length == 0) return true;
    void* block = nullptr;
    if (zi_mem_dup(mem, source.data, source.length, &block) != 0) return false;
    *target = {static_cast<std::uint8_t*>(block), source.length};
    return true;
}

// The length must still be the allocated one, as it sets how much is wiped. Clearing the value
// afterwards makes a second call harmless.
void freeString(Z_MEM* mem, ZI_DER_VALUE* value) {
    if (value->data != nullptr) zi_mem_free_wipe(mem, const_cast<std::uint8_t*>(value->data), value->length);
    *value = {nullptr, 0};
}

// The one list behind both copying and freeing; its order must match the `from` array in
// zi_ec_params_dup_six, or strings would land in the wrong fields.
void sixOf(ZI_EC_CURVE_FIELDS* f, ZI_DER_VALUE* (&strings)[6]) {
    strings[0] = &f->field;
    strings[1] = &f->a;
    strings[2] = &f->b;
    strings[3] = &f->base;
    strings[4] = &f->order;
    strings[5] = &f->cofactor;
}

}  // namespace

int zi_ec_params_dup_six(Z_MEM* mem, ZI_EC_CURVE_FIELDS* target, const ZI_EC_CURVE_FIELDS* source) {
    constexpr int kCopyFailed = 16;
    if (target == nullptr || source == nullptr || target == source) return kCopyFailed;
    // Work happens in a local record, so the target stays untouched on failure. On success its old
    // strings are overwritten, not freed.
    ZI_EC_CURVE_FIELDS made = *source;
    made.mem = mem;
    ZI_DER_VALUE* to[6];
    sixOf(&made, to);
    const ZI_DER_VALUE* const from[6] = {&source->field, &source->a,     &source->b,
                                         &source->base,  &source->order, &source->cofactor};
    for (int i = 0; i < 6; ++i) {
        if (!copyString(mem, to[i], *from[i])) {
            // Only entries before i are owned copies; entry i is empty and later ones still point
            // at the source's strings, which must not be freed.
            for (int j = 0; j < i; ++j) freeString(mem, to[j]);
            return kCopyFailed;
        }
    }
    *target = made;
    return 0;
}

int zi_ec_params_dup_six(Z_MEM* mem, ZI_EC_CURVE_FIELDS7* target, const ZI_EC_CURVE_FIELDS7* source) {
    constexpr int kCopyFailed = 16;
    if (target == nullptr || source == nullptr || target == source) return kCopyFailed;
    ZI_DER_VALUE seventh{};
    // Copied first and held locally, so one free undoes it if the six strings fail.
    if (!copyString(mem, &seventh, source->seventh)) return kCopyFailed;
    ZI_EC_CURVE_FIELDS six{};
    if (zi_ec_params_dup_six(mem, &six, &source->six) != 0) {
        freeString(mem, &seventh);
        return kCopyFailed;
    }
    target->six = six;
    target->seventh = seventh;
    return 0;
}

void zi_ec_params_free_six(ZI_EC_CURVE_FIELDS* fields) {
    if (fields == nullptr) return;
    ZI_DER_VALUE* strings[6];
    sixOf(fields, strings);
    for (ZI_DER_VALUE* s : strings) freeString(fields->mem, s);
}

void zi_ec_params_free_six(ZI_EC_CURVE_FIELDS7* fields) {
    if (fields == nullptr) return;
    // The seventh string has no allocator of its own and shares the one stored in the six-string
    // record.
    freeString(fields->six.mem, &fields->seventh);
    zi_ec_params_free_six(&fields->six);
}

int zi_ec_params_encode(Z_MEM* mem, const ZI_EC_CURVE_FIELDS* curve, const ZI_DER_VALUE* seed, ZI_DER_VALUE* out) {
    if (out != nullptr) *out = {nullptr, 0};
    if (curve == nullptr || out == nullptr || curve->fieldType != 0) return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    const ZI_DER_VALUE version{kVersionOne, sizeof kVersionOne};
    const ZI_DER_VALUE fieldType{ZI_EC_PRIME_FIELD_OID, sizeof ZI_EC_PRIME_FIELD_OID};
    const ZI_DER_VALUE* values[ZI_EC_SLOTS] = {};
    values[ZI_EC_SLOT_VERSION] = &version;
    values[ZI_EC_SLOT_FIELD_TYPE] = &fieldType;
    values[ZI_EC_SLOT_PRIME] = &curve->field;
    values[ZI_EC_SLOT_A] = &curve->a;
    values[ZI_EC_SLOT_B] = &curve->b;
    // An empty seed becomes a null slot so that the optional entry is left out; the cofactor below
    // is treated the same way.
    values[ZI_EC_SLOT_SEED] = seed != nullptr && seed->length != 0 ? seed : nullptr;
    values[ZI_EC_SLOT_BASE] = &curve->base;
    values[ZI_EC_SLOT_ORDER] = &curve->order;
    values[ZI_EC_SLOT_COFACTOR] = curve->cofactor.length != 0 ? &curve->cofactor : nullptr;
    return zi_tmpl_encode_alloc(mem, zi_ec_specified_domain_template(), nullptr, values, out);
}

int zi_key_obj_get_inner1(const ZI_KEY_INNER_HOLDER* object, void** out, const void* identity) {
    constexpr int kNotThatType = 15;
    // Identities are compared by address, not content, and a null one never matches. The caller
    // gets the holder's own pointer, not a copy.
    if (object == nullptr || out == nullptr || identity == nullptr || identity != object->identity) return kNotThatType;
    *out = object->inner;
    return 0;
}
