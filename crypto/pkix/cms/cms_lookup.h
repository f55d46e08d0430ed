#pragma once

// Module lookup by object identifier: the "CMS OID Filter" keeps the resource items whose own
// get-data function accepts the OID (request 1001), and a search that ends with it. Also the
// reader of the strict algorithm-consistency setting of validation parameters.

#include "cms.h"
#include "dispatch/res_query.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_VERIFY_PARAMS;

extern const Z_RES_FILTER zi_cms_oid_filter;  // argument: const ZI_CMS_OID*

// The filter's function: without an OID the list is left alone; always 0.
int zi_res_oid_filter(const Z_RES_FILTER* filter, const Z_RES_CRITERIA* criteria, const void* oid,
                      const void* lookupData, Z_RES_CANDIDATES* candidates);

// The first item of (type, subtype, flags) that passes the given filters and then the OID
// filter. A null memory object is the library context's. 10008 when nothing matches.
[[nodiscard]] int zi_res_find_by_oid(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t type, std::int32_t subtype,
                                     std::uint32_t flags, const ZI_CMS_OID* oid, std::int32_t filterCount,
                                     const Z_RES_FILTER_PAIR* filters, const Z_RES_ITEM** out);

// *out = 1 when the composite flags of the validation parameters carry the strict setting of
// the algorithm-consistency module (0x10000), else 0.
[[nodiscard]] int zi_verify_params_strict_17(Z_VERIFY_PARAMS* params, std::int32_t* out);
