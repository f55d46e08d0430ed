#pragma once

// The items the key layer hands up to the built-in resource list: the secret-key module, the
// key-context module and key search. Each module defines its own item; the layer hands them up
// as one list.

#include "dispatch/res_item.h"

const Z_RES_ITEM* zi_skey_module_item();
const Z_RES_ITEM* zi_pkey_ctx_module_item();
const Z_RES_ITEM* zi_pkey_search_module_item();

// The layer's items in list order, ended by a null entry.
Z_RES_LIST zi_keys_items();
