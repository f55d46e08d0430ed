#pragma once

// A work element of m bits owned by a scope: wiped and released on every path.

#include "kernel/gf2m/gf2m.h"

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

}  // namespace zi::gf2m
