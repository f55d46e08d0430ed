// The field descriptor: the curve's field information held as a reduction polynomial or a
// normal-basis degree, and the field-arithmetic object made from it on the first request.

#include "kernel/gf2m/gf2m.h"
#include "kernel/gf2m/gf2m_arith.h"
#include "kernel/gf2m/gf2poly.h"

#include "base/mem.h"

namespace {

// A descriptor starts empty, is set to one field, and builds its arithmetic object when that is
// first asked for, keeping it for later calls. The state says whether the value holds a polynomial
// pointer or a degree, and so what clearing must release. Setting a field clears the old one
// first, so a kept arithmetic object never outlives the field it was made from. Initialise before
// any other call, since clearing reads the state and both pointers.
constexpr std::uint32_t kMaxDegreeBytes = 4;

}  // namespace

void zi_ec_field_desc_init(Z_MEM* mem, Z_EC_FIELD_DESC* d) {
    d->state = ZI_EC_FIELD_EMPTY;
    d->value.poly = nullptr;
    d->arith = nullptr;
    d->mem = mem;
}

void zi_ec_field_desc_clear(Z_EC_FIELD_DESC* d) {
    // The value is treated as a pointer only in the polynomial state; in the normal-basis state it
    // carries a degree.
    if (d->state == ZI_EC_FIELD_POLY && d->value.poly != nullptr) {
        zi_gf2poly_free(d->value.poly);
        zi_mem_free_wipe(d->mem, d->value.poly, sizeof(Z_GF2_POLY));
    }
    d->value.poly = nullptr;
    if (d->arith != nullptr) {
        // The object's own buffers go first, because the pointers to them are lost once the record
        // is wiped.
        zi_gf2m_arith_clear(d->arith);
        zi_mem_free_wipe(d->mem, d->arith, sizeof(Z_GF2M_ARITH));
        d->arith = nullptr;
    }
    d->state = ZI_EC_FIELD_EMPTY;
}

ZiStatus zi_ec_field_desc_set(Z_EC_FIELD_DESC* d, std::int32_t kind, const std::uint8_t* data, std::uint32_t length,
                              std::int32_t* degree) {
    // Pointers handed out earlier by zi_ec_field_desc_get_arith end here, even if the new field is
    // then refused.
    zi_ec_field_desc_clear(d);
    if (kind == ZI_EC_FIELD_TYPE_POLY) {
        void* block = nullptr;
        if (zi_mem_call_alloc(&block, sizeof(Z_GF2_POLY), d->mem, 0) || block == nullptr) {
            return ZI_GF2M_ST_NO_MEMORY;
        }
        // State and pointer are set before parsing, so that the clear on a parse failure finds the
        // polynomial and releases it.
        d->state = ZI_EC_FIELD_POLY;
        d->value.poly = static_cast<Z_GF2_POLY*>(block);
        zi_gf2poly_init(d->mem, d->value.poly);
        if (ZiStatus rc = zi_gf2poly_parse(data, length, d->value.poly)) {
            zi_ec_field_desc_clear(d);
            return rc;
        }
        *degree = d->value.poly->degree;
        return ZI_ST_OK;
    }
    if (kind == ZI_EC_FIELD_TYPE_NORMAL) {
        if (length > kMaxDegreeBytes) return ZI_GF2M_ST_BAD_INPUT;
        std::uint32_t value = 0;
        // The degree is read high byte first: 01 1B gives 1 * 256 + 27 = 283.
        for (std::uint32_t i = 0; i < length; ++i) value = (value << 8) | data[i];
        d->state = ZI_EC_FIELD_NORMAL;
        d->value.degree = static_cast<std::int32_t>(value);
        *degree = d->value.degree;
        return ZI_ST_OK;
    }
    return ZI_GF2M_ST_UNSUPPORTED;
}

ZiStatus zi_ec_field_desc_get_arith(Z_EC_FIELD_DESC* d, Z_GF2M_ARITH** out) {
    if (d->arith != nullptr) {
        *out = d->arith;
        return ZI_ST_OK;
    }
    *out = nullptr;
    if (d->state != ZI_EC_FIELD_POLY && d->state != ZI_EC_FIELD_NORMAL) return ZI_GF2M_ST_UNSUPPORTED;
    void* block = nullptr;
    if (zi_mem_call_alloc(&block, sizeof(Z_GF2M_ARITH), d->mem, 0) || block == nullptr) return ZI_GF2M_ST_NO_MEMORY;
    auto* arith = static_cast<Z_GF2M_ARITH*>(block);
    zi_gf2m_arith_init(d->mem, arith);
    const ZiStatus rc = d->state == ZI_EC_FIELD_POLY ? zi_gf2m_arith_setup_poly(d, arith)
                                                     : zi_nb_setup(d->value.degree, arith);
    if (rc) {
        // Initialising before set-up lets this clear handle a set-up that stopped halfway. The
        // descriptor's pointer is still null, so a later call tries again.
        zi_gf2m_arith_clear(arith);
        zi_mem_free_wipe(d->mem, arith, sizeof(Z_GF2M_ARITH));
        return rc;
    }
    d->arith = arith;
    *out = arith;
    return ZI_ST_OK;
}
