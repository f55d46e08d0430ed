#pragma once

// The items the OCSP module hands up to the built-in resource list.

#include "dispatch/res_item.h"

// The module's items in list order, ended by a null entry.
Z_RES_LIST zi_ocsp_items();
