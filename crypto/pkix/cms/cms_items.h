#pragma once

// The items the CMS modules hand up to the built-in resource list (type 2700).

#include "dispatch/res_item.h"

// The module's items in list order, ended by a null entry.
Z_RES_LIST zi_cms_items();

// Get-data of a content-type item, whose data is a ZI_CMS_CONTENT_ITEM: request 1 the table,
// 1001 compares the ZI_CMS_OID given in *out with the module's (0 equal, 10011 not), 1002
// writes the module's OID record into *out; other requests 10011.
[[nodiscard]] int zi_cms_content_item_data(const Z_RES_ITEM* item, std::int32_t request, void* out);
