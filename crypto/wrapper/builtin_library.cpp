#include "wrapper/builtin_library.h"

#include "z_global.h"
#include "lookup/lib_ctx_internal.h"
#include "z_lib_ctx.h"

#include <mutex>

namespace ZEL::Crypto::detail {
namespace {

struct BuildFailed {
    int code;
};

std::once_flag gBuilt;
Z_LIB_CTX* gBuiltin = nullptr;

// The built-in context holds a toolkit reference of its own for the life of the process,
// so the default memory object it allocates from stays. A failed build
// leaves nothing behind and the next call tries again.
void build() {
    int rc = Z_GLOBAL_init();
    if (rc != 0) throw BuildFailed{rc};
    Z_LIB_CTX* ctx = nullptr;
    rc = Z_LIB_CTX_new(nullptr, 0, &ctx);
    if (rc != 0) {
        Z_GLOBAL_cleanup();
        throw BuildFailed{rc};
    }
    gBuiltin = ctx;
}

}  // namespace

int referenceBuiltinLibrary(Z_LIB_CTX** out) {
    try {
        std::call_once(gBuilt, build);
    } catch (const BuildFailed& failure) {
        return failure.code;
    }
    int rc = Z_LIB_CTX_reference(gBuiltin);
    if (rc == 0) *out = gBuiltin;
    return rc;
}

}  // namespace ZEL::Crypto::detail
