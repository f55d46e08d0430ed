#pragma once

// What the printers' fuzz targets share: one library context for the whole run (names print
// through its object-identifier table) and a stream that takes the printed text and keeps
// none of it.

#include "harness/FuzzSeeds.h"

#include "streams/z_bio.h"
#include "z_global.h"
#include "z_lib_ctx.h"

namespace zel::fuzz {

inline Z_LIB_CTX* printLibrary() {
    static Z_LIB_CTX* const lib = [] {
        Z_LIB_CTX* made = nullptr;
        if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &made) != 0) fail("no library context");
        return made;
    }();
    return lib;
}

inline Z_BIO* printSink() {
    static Z_BIO* const stream = [] {
        printLibrary();
        Z_BIO* made = Z_BIO_new_file(nullptr, "/dev/null", "wb");
        if (made == nullptr) fail("no stream");
        return made;
    }();
    return stream;
}

}  // namespace zel::fuzz
