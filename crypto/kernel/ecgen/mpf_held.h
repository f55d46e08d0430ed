#pragma once

// Floats, complex numbers and library-A numbers owned by scope: made empty on a memory object
// and released (their words wiped) on every way out of the function that made them.

#include "kernel/ecgen/mpf.h"

namespace zi::mpf {

using Float = ZEL::Scoped<Z_MPA_FLOAT>;
using Complex = ZEL::Scoped<Z_MPA_COMPLEX>;
using Int = ZEL::Scoped<Z_MPA_INT>;

}  // namespace zi::mpf
