#pragma once

// The certificate store's resource items for the built-in list.

#include "z_lib_ctx.h"

// The store table, the three provider tables and the certificate-source iterator, null-terminated.
Z_RES_LIST zi_store_items();
