#pragma once

// Floats, complex numbers and library-A numbers owned by scope: made empty on a memory object
// and released (their words wiped) on every way out of the function that made them.

#include "kernel/ecgen/mpf.h"

namespace zi::mpf {

template <class Value, void (*Init)(Z_MEM*, Value*), void (*Release)(Value*)>
class Held {
public:
    explicit Held(Z_MEM* mem) { Init(mem, &m_value); }
    ~Held() { Release(&m_value); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Value* get() { return &m_value; }
    Value* operator->() { return &m_value; }

private:
    Value m_value{};
};

using Float = Held<Z_MPA_FLOAT, zi_mpf_init, zi_mpf_free>;
using Complex = Held<Z_MPA_COMPLEX, zi_mpc_init, zi_mpc_free>;
using Int = Held<Z_MPA_INT, zi_mpa_init, zi_mpa_free>;

}  // namespace zi::mpf
