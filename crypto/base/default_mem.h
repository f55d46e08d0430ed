#pragma once

#include "base/mem.h"

// The cached default memory object behind zi_mem_get_default (declared in mem.h).
// Z_GLOBAL_init refreshes it from registry index 0; the clean-up of index 0 forgets it,
// so that nothing reaches a destroyed memory object after the last Z_GLOBAL_cleanup.
void zi_mem_refresh_default();
void zi_mem_forget_default(Z_MEM* mem);
