#pragma once

// A library-B number owned by scope: bound to a memory object on creation and freed with the
// wipe flag on every way out, since the numbers of key generation and RSA are secrets.

#include "kernel/mpb/mpb.h"

class ZiMpbScoped {
public:
    explicit ZiMpbScoped(Z_MEM* mem) { zi_mpb_init(&m_number, mem); }
    ~ZiMpbScoped() { zi_mpb_free(&m_number, ZI_MPB_WIPE); }
    ZiMpbScoped(const ZiMpbScoped&) = delete;
    ZiMpbScoped& operator=(const ZiMpbScoped&) = delete;

    Z_MPB_INT* get() { return &m_number; }
    operator Z_MPB_INT*() { return &m_number; }

private:
    Z_MPB_INT m_number{};
};
