#pragma once

// A library-B number owned by scope: bound to a memory object on creation and freed with the
// wipe flag on every way out (the number's release line), since the numbers of key generation
// and RSA are secrets.

#include "kernel/mpb/mpb.h"

using ZiMpbScoped = ZEL::Scoped<Z_MPB_INT>;
