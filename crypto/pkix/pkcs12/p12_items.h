#pragma once

// The items the PKCS #12 layer hands up to the built-in resource list: the codec module
// (4500, 1) and the store module (4800, 1).

#include "dispatch/res_item.h"

// The layer's items in list order, ended by a null entry.
Z_RES_LIST zi_pkcs12_items();
