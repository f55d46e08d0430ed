#pragma once

// The software provider ("ZEL GAVRO SOFTWARE PROVIDER"): its items stand in the built-in
// resource list as constant data; nothing registers them at run time.

#include "core/res_item.h"

#include <cstddef>

// The provider's items in list order, ended by a null entry. They go into the built-in
// resource list as one run, so ties between items of one key follow this order.
Z_RES_LIST zi_prov_items();
inline constexpr std::size_t ZI_PROV_ITEM_COUNT = 40;
