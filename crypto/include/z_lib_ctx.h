#pragma once

// The library context: it owns the resource lists the toolkit finds its modules,
// implementations, tables and texts in, the lookup stages that narrow a lookup, a memory
// object and a lock set. Every context made from it holds a reference to it.

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;
struct Z_RES_ITEM;
struct Z_RES_CRITERIA;
struct Z_RES_CANDIDATES;

// A resource list: item pointers ending with a null entry.
using Z_RES_LIST = const Z_RES_ITEM* const*;

// Info ids (get and set).
enum : std::int32_t {
    Z_LIB_CTX_INFO_MODE_LEVEL = 2,
    Z_LIB_CTX_INFO_MEM = 8,
    Z_LIB_CTX_INFO_LOCKS = 9,
    Z_LIB_CTX_INFO_FINDER = 10,
    Z_LIB_CTX_INFO_OBSERVER = 11,
    Z_LIB_CTX_INFO_MODE_FILTER = 5001,
};

// Controls.
enum : std::int32_t {
    Z_LIB_CTX_CTRL_REFERENCE = 1001,
    Z_LIB_CTX_CTRL_SHARED = 1002,
    Z_LIB_CTX_CTRL_ADD_LIST = 1003,
    Z_LIB_CTX_CTRL_ADD_PROVIDER = 1004,
    Z_LIB_CTX_CTRL_ADD_FILTER = 1006,
};

// A null list means the built-in one. Needs Z_GLOBAL_init (Z_ERR_INIT_NOT_CALLED otherwise).
[[nodiscard]] int Z_LIB_CTX_new(Z_RES_LIST list, std::int32_t reserved, Z_LIB_CTX** out);
int Z_LIB_CTX_free(Z_LIB_CTX* ctx);
[[nodiscard]] int Z_LIB_CTX_reference(Z_LIB_CTX* ctx);
[[nodiscard]] int Z_LIB_CTX_get_shared(Z_LIB_CTX* ctx, Z_LIB_CTX** out);
[[nodiscard]] int Z_LIB_CTX_get_info(Z_LIB_CTX* ctx, std::int32_t id, void* out);

// The first item that survives the lookup, or Z_ERR_NOT_FOUND.
[[nodiscard]] int Z_LIB_CTX_get_resource(Z_LIB_CTX* ctx, std::int32_t type, std::int32_t subtype, std::uint32_t mask,
                           const void* lookupData, const Z_RES_ITEM** out);
// Every item that survives the query, in list order, into *out (see Z_RES_CANDIDATES).
[[nodiscard]] int Z_LIB_CTX_find_resources(Z_LIB_CTX* ctx, const Z_RES_CRITERIA* query, Z_MEM* mem, Z_RES_CANDIDATES** out);

// The built-in resource list from which library contexts are made by default. It grows
// as the toolkit's modules and providers hand their items up.
Z_RES_LIST Z_RES_LIST_get_default();
