#pragma once

// The DSA, DSA-parameter and Diffie-Hellman encoders and decoders of the standard key-type
// module, as items of resource type 1600 (methods 3 to 6).

#include "dispatch/res_item.h"

const Z_RES_ITEM* zi_pkey_dsa_dh_codec_item(int index);  // null past the last
