#pragma once

// Where the containers find a memory object when the caller names none: the process
// default memory object (registry index 0) and the memory object of a library context.
// Both live in the toolkit core; these two functions are the only places this module
// reaches for them.

#include "core/mem.h"

struct Z_LIB_CTX;

// The process default memory object; Z_ERR_INIT_NOT_CALLED (out null) when none stands.
int zi_asn1_default_mem(Z_MEM** out);

// The memory object of a library context (its info 8); Z_ERR_NULL_ARG for a null context.
int zi_asn1_ctx_mem(Z_LIB_CTX* ctx, Z_MEM** out);
