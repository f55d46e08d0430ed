#pragma once

#include "dispatch/res_item.h"

// The built-in resource list from which library contexts are made by default. It grows
// as the toolkit's modules and providers hand their items up (dispatch/default_items.h).
Z_RES_LIST Z_RES_LIST_get_default();
