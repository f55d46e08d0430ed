// Field descriptors built from and written as reduction polynomials.

#include "kernel/gf2m/gf2_poly.h"

#include "kernel/gf2m/gf2m.h"

#include "base/mem.h"

// Fills a field descriptor from a packed reduction polynomial, and writes a descriptor out as a
// field type plus big-endian bytes. The descriptor owns its polynomial record, allocated from its
// own memory object, and its state tells whether value holds that polynomial or a plain degree.
ZiStatus zi_ec_field_desc_set_packed(Z_EC_FIELD_DESC* d, std::int32_t m, std::uint32_t packed) {
    zi_ec_field_desc_clear(d);
    void* block = nullptr;
    if (zi_mem_call_alloc(&block, sizeof(Z_GF2_POLY), d->mem, 0) || block == nullptr) return ZI_GF2POLY_ST_NO_MEMORY;
    d->state = ZI_EC_FIELD_POLY;
    d->value.poly = static_cast<Z_GF2_POLY*>(block);
    zi_gf2poly_init(d->mem, d->value.poly);
    // State and pointer are set and the record is initialised by now, so clearing the descriptor
    // on failure can release it.
    if (ZiStatus rc = zi_gf2poly_from_packed(m, packed, d->value.poly)) {
        zi_ec_field_desc_clear(d);
        return rc;
    }
    return ZI_ST_OK;
}

ZiStatus zi_ec_field_desc_to_bytes(const Z_EC_FIELD_DESC* d, std::int32_t* fieldType, std::uint32_t size,
                                   std::uint32_t* outLength, std::uint8_t* buffer) {
    if (d->state == ZI_EC_FIELD_POLY && d->value.poly != nullptr) {
        *fieldType = ZI_EC_FIELD_TYPE_POLY;
        return zi_gf2poly_to_bytes(d->value.poly, size, outLength, buffer);
    }
    if (d->state != ZI_EC_FIELD_NORMAL) return ZI_GF2POLY_ST_BAD_STATE;
    *fieldType = ZI_EC_FIELD_TYPE_NORMAL;
    const auto degree = static_cast<std::uint32_t>(d->value.degree);
    std::uint32_t length = 0;
    // Degree 300 is 0x012C, so length is 2 and the bytes are 01 2C; degree 0 gives no bytes.
    for (std::uint32_t rest = degree; rest != 0; rest >>= 8) ++length;
    if (size < length) return ZI_GF2POLY_ST_BUFFER_TOO_SMALL;
    for (std::uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(degree >> (8 * (length - 1 - i)));
    *outLength = length;
    return ZI_ST_OK;
}
