#pragma once

// The one key context of a fuzz process, over the key layer's items (the curve table
// included); a failure to make it ends the run.

#include "harness/FuzzSeeds.h"

#include "keys/keys_items.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

inline Z_PKEY_CTX* zelFuzzKeyContext() {
    static Z_PKEY_CTX* const ctx = [] {
        Z_LIB_CTX* lib = nullptr;
        Z_PKEY_CTX* made = nullptr;
        if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(zi_keys_items(), 0, &lib) != 0 ||
            Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &made) != 0) {
            zel::fuzz::fail("no key context");
        }
        // The key context holds its own view of the library context.
        static_cast<void>(Z_LIB_CTX_free(lib));
        return made;
    }();
    return ctx;
}
