#pragma once

// The items the lookup layer hands up to the built-in resource list: the error texts
// (err_text.cpp).

#include "dispatch/res_item.h"

const Z_RES_ITEM* zi_err_text_item();

// The layer's items in list order, ended by a null entry.
Z_RES_LIST zi_lookup_items();
