#pragma once

// The one memory object a toolkit fuzz target runs on, made at its first use and kept for the
// process (libFuzzer runs every input in one process; the leak check looks at what each input
// leaves behind, not at this object).

#include "base/mem.h"
#include "harness/FuzzSeeds.h"

namespace zel::fuzz {

inline Z_MEM* defaultMemory() {
    static Z_MEM* const memory = [] {
        Z_MEM* made = nullptr;
        if (zi_mem_new_default(&made) != 0) fail("no memory object");
        return made;
    }();
    return memory;
}

}  // namespace zel::fuzz
