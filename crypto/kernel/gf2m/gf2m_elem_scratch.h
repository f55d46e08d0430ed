#pragma once

// A work element of m bits owned by a scope (wiped and released on every path by the
// element's release line), and the field's one in the basis of an arithmetic object.

#include "kernel/gf2m/gf2m.h"
#include "kernel/gf2m/gf2m_arith.h"

namespace zi::gf2m {

using ScratchElem = ZEL::Scoped<Z_GF2M_ELEM>;

// Allocates m bits for an empty element, all zero.
[[nodiscard]] inline ZiStatus allocZeroed(std::int32_t m, Z_GF2M_ELEM* e) {
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, e)) return rc;
    for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(m); ++i) e->words[i] = 0;
    return ZI_ST_OK;
}

// The one of the field kind: all ones in a normal basis, 1 in a polynomial basis.
inline void setFieldOneOfKind(std::int32_t kind, Z_GF2M_ELEM* e) {
    const std::int32_t n = zi_gf2m_words_for_bits(e->bits);
    const bool normal = kind == ZI_GF2M_KIND_NORMAL;
    for (std::int32_t i = 0; i < n; ++i) e->words[i] = normal ? ~std::uint64_t{0} : 0;
    if (!normal) e->words[0] = 1;
    (void)zi_bits_trim_to_length(e);
}

inline void setFieldOne(const Z_GF2M_ARITH* o, Z_GF2M_ELEM* e) { setFieldOneOfKind(o->kind, e); }

inline bool elemIsZero(const Z_GF2M_ELEM* e) {
    for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(e->bits); ++i) {
        if (e->words[i] != 0) return false;
    }
    return true;
}

}  // namespace zi::gf2m
