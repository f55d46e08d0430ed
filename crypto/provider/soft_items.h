#pragma once

// The software provider ("ZEL GAVRO SOFTWARE PROVIDER") hands up its items as one list: they
// stand in the built-in resource list as constant data; nothing registers them at run time.
// They are handed out in list order, ended by a null entry, and go into the built-in list as
// one run, so ties between items of one key follow this order.

#include "dispatch/res_item.h"
#include "provider/ops/pk/dl_op.h"
#include "provider/ops/pk/ec_op.h"
#include "provider/ops/pk/rsa_op.h"

#include <cstddef>

Z_RES_LIST zi_prov_items();
// The table items of this file, then the RSA run (provider/ops/rsa_op.h) and the DSA and DH
// run (provider/ops/dl_op.h), then the EC run and the named curves' precomputed data
// (provider/ops/pk/ec_op.h).
inline constexpr std::size_t ZI_PROV_TABLE_ITEM_COUNT = 145;
inline constexpr std::size_t ZI_PROV_ITEM_COUNT = ZI_PROV_TABLE_ITEM_COUNT + ZI_PROV_RSA_ITEM_COUNT + ZI_PROV_DL_ITEM_COUNT +
                                               ZI_PROV_EC_ITEM_COUNT + ZI_PROV_EC_CURVE_TABLE_COUNT;
