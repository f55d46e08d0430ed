#pragma once

// A work element of m bits owned by a scope (wiped and released on every path), and the
// field's one in the basis of an arithmetic object.

#include "kernel/gf2m/gf2m.h"
#include "kernel/gf2m/gf2m_arith.h"

namespace zi::gf2m {

class ScratchElem {
public:
    explicit ScratchElem(Z_MEM* mem) { zi_gf2m_elem_init(mem, &m_e); }
    ~ScratchElem() { zi_gf2m_elem_free(&m_e); }
    ScratchElem(const ScratchElem&) = delete;
    ScratchElem& operator=(const ScratchElem&) = delete;
    // Allocates m bits, all zero.
    [[nodiscard]] ZiStatus alloc(std::int32_t m) {
        if (ZiStatus rc = zi_gf2m_elem_alloc(m, &m_e)) return rc;
        for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(m); ++i) m_e.words[i] = 0;
        return ZI_ST_OK;
    }
    Z_GF2M_ELEM* get() { return &m_e; }

private:
    Z_GF2M_ELEM m_e{};
};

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
