#pragma once

#include "dispatch/res_item.h"

// The console passphrase prompt as the resource item (2800, 10), its function as the data.
Z_RES_LIST zi_console_items();
