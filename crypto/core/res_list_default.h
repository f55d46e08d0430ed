#pragma once

#include "core/res_item.h"

// The built-in resource list from which library contexts are made by default. It grows
// as the toolkit's modules and providers register their items here.
Z_RES_LIST Z_RES_LIST_get_default();
