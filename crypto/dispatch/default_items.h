#pragma once

// The items every module hands up to the built-in resource list. The list itself is
// assembled in lookup/, which includes only this header: no lower layer includes the
// modules that contribute, and each module defines its own functions below.

#include "dispatch/res_item.h"

#include <cstddef>
#include <cstdint>

// The crypto-object layer (objects/): the crypto-context module, the kind modules (kinds
// 1-11) and the algorithm-pair table.
const Z_RES_ITEM* zi_cr_ctx_module_item();
const Z_RES_ITEM* zi_cr_kind_item(std::int32_t kind);
const Z_RES_ITEM* zi_alg_pair_item();
// The digest stream filter "z_cr digest" (stream methods, type 3100).
const Z_RES_ITEM* zi_bio_digest_item();

// The key layer (keys/): the secret-key module, the key-context module and key search.
const Z_RES_ITEM* zi_skey_module_item();
const Z_RES_ITEM* zi_pkey_ctx_module_item();
const Z_RES_ITEM* zi_pkey_search_module_item();

// The error texts (lookup/err_text.cpp).
const Z_RES_ITEM* zi_err_text_item();

// The time context and time object modules (objects/time_object.cpp).
const Z_RES_ITEM* zi_time_ctx_module_item();
const Z_RES_ITEM* zi_time_module_item();

// The software provider ("ZEL GAVRO SOFTWARE PROVIDER"): its items stand in the built-in
// resource list as constant data; nothing registers them at run time. They are handed out
// in list order, ended by a null entry, and go into the built-in list as one run, so ties
// between items of one key follow this order.
Z_RES_LIST zi_prov_items();
inline constexpr std::size_t ZI_PROV_ITEM_COUNT = 135;
