#pragma once

// The items the crypto-object layer hands up to the built-in resource list: the crypto-context
// module, the kind modules (kinds 1-11), the algorithm-pair table, the digest stream filter
// "z_cr digest", the cipher and structure filters (stream methods, type 3100) and the time context and time object modules.
// Each module defines its own item; the layer hands them up as one list.

#include "dispatch/res_item.h"

#include <cstdint>

const Z_RES_ITEM* zi_cr_ctx_module_item();
const Z_RES_ITEM* zi_cr_kind_item(std::int32_t kind);
const Z_RES_ITEM* zi_alg_pair_item();
const Z_RES_ITEM* zi_bio_digest_item();
const Z_RES_ITEM* zi_time_ctx_module_item();
const Z_RES_ITEM* zi_time_module_item();

// The layer's items in list order, ended by a null entry.
Z_RES_LIST zi_objects_items();
