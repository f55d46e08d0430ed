#include "asn1/ec_encoding.h"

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

constexpr std::uint8_t kX962Prefix[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03};
constexpr std::uint8_t kSecPrefix[] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00};
constexpr std::uint8_t kTwoCurves = 0x00;
constexpr std::uint8_t kPrimeCurves = 0x01;

int coordinate(const ZI_EC_POINT* point, bool y, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* length) {
    if (point == nullptr || length == nullptr || point->data == nullptr || point->length == 0) return 2;
    const std::uint8_t form = point->data[0];
    if (form != 0x04 && form != 0x06 && form != 0x07) return 9;
    const std::uint64_t size = point->fieldSize;
    if (point->length < 2 * size + 1) return 2;
    *length = point->fieldSize;
    if (buffer == nullptr) return 0;
    if (capacity < point->fieldSize) return 6;
    std::memcpy(buffer, point->data + 1 + (y ? point->fieldSize : 0), point->fieldSize);
    return 0;
}

// Pushes the key as a BIT STRING with no unused bits.
int pushKeyBits(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t, const ZI_DER_VALUE* key) {
    static const std::uint8_t kNoUnusedBits = 0;
    if (key == nullptr) return ZI_DER_MISSING_VALUE;
    int rc = zi_tmpl_push(state, (descriptor & 0xFF) | ZI_DER_CONTINUES, nullptr, &kNoUnusedBits, 1);
    if (rc == 0) rc = zi_tmpl_push(state, descriptor & 0xFF, nullptr, key->data, key->length);
    return rc;
}

enum : std::int32_t { kAlgorithm, kParameters, kKey, kVersion, kExtra, kSlots };

constexpr ZI_DER_ENTRY kPublicKey[] = {
    {0x30, nullptr, nullptr, -1, "SubjectPublicKeyInfo"},
    {0x30, nullptr, nullptr, -1, "algorithm"},
    {0x06 | ZI_DER_RAW, nullptr, nullptr, kAlgorithm, "algorithm"},
    {ZI_DER_RAW | ZI_DER_OPTIONAL, nullptr, nullptr, kParameters, "parameters"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
    {0x03, nullptr, pushKeyBits, kKey, "subjectPublicKey"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
};

constexpr ZI_DER_ENTRY kPrivateKey[] = {
    {0x30, nullptr, nullptr, -1, "PrivateKeyInfo"},
    {0x02, nullptr, zi_tmpl_enc_int16, kVersion, "version"},
    {0x30, nullptr, nullptr, -1, "algorithm"},
    {0x06 | ZI_DER_RAW, nullptr, nullptr, kAlgorithm, "algorithm"},
    {ZI_DER_RAW | ZI_DER_OPTIONAL, nullptr, nullptr, kParameters, "parameters"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
    {0x04, nullptr, zi_tmpl_enc_bytes, kKey, "privateKey"},
    {0xA0, nullptr, nullptr, -1, "attributes"},
    {ZI_DER_RAW | ZI_DER_OPTIONAL, nullptr, nullptr, kExtra, "attributes"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
};

}  // namespace

int zi_ec_curve_oid_from_id(Z_MEM* mem, ZI_DER_VALUE* oid, std::int32_t curve) {
    if (oid == nullptr || curve < ZI_EC_CURVE_FIRST || curve > ZI_EC_CURVE_LAST) return 1;
    std::uint8_t bytes[10];
    std::uint32_t length = 0;
    if (curve < ZI_EC_CURVE_PRIME_FIRST + 7) {
        const bool prime = curve >= ZI_EC_CURVE_PRIME_FIRST;
        std::memcpy(bytes, kX962Prefix, sizeof kX962Prefix);
        bytes[8] = prime ? kPrimeCurves : kTwoCurves;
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
    const ZI_DER_VALUE* values[kSlots] = {algorithm, parameters, key, nullptr, nullptr};
    return zi_tmpl_encode_alloc(mem, kPublicKey, nullptr, values, out);
}

int zi_ec_privkey_encode(Z_MEM* mem, const ZI_DER_VALUE* version, const ZI_DER_VALUE* algorithm,
                         const ZI_DER_VALUE* parameters, const ZI_DER_VALUE* key, const ZI_DER_VALUE* extra,
                         ZI_DER_VALUE* out) {
    if (version == nullptr || algorithm == nullptr || key == nullptr) return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    const ZI_DER_VALUE* values[kSlots] = {algorithm, parameters, key, version, extra};
    return zi_tmpl_encode_alloc(mem, kPrivateKey, nullptr, values, out);
}
