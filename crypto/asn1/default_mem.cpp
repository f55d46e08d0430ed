#include "asn1/default_mem.h"

#include "core/status.h"

// The process registry and the library context are not part of the toolkit yet: until
// they are, no default memory object stands and a context cannot hand out its memory,
// so callers must pass a memory object explicitly.

int zi_asn1_default_mem(Z_MEM** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    return Z_ERR_INIT_NOT_CALLED;
}

int zi_asn1_ctx_mem(Z_LIB_CTX* ctx, Z_MEM** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    return Z_ERR_INIT_NOT_CALLED;
}
