#pragma once

// A stand-in for the key code's PEM module (resource 1700/1) that lives only in the test tree:
// it writes "-----BEGIN label-----", the base64 lines and "-----END label-----" to a stream
// and reads such a block back. Enough to drive the toolkit's PEM entry points.

#include "codec/pem.h"
#include "dispatch/res_item.h"

namespace pem_test {

// The item, and a variant whose read and write slots are empty.
const Z_RES_ITEM* standInItem();
const Z_RES_ITEM* emptySlotsItem();
// How many contexts the stand-in has made and not freed.
int liveContexts();

}  // namespace pem_test
