#pragma once

// Thin dispatchers other subsystems reach through the certificate layer: onto the method tables
// of OCSP, CMS, certificate-store and revocation-list objects, and the first resource item of a
// filter. Each answers 10017 for a null required argument and 10011 when the table has no such
// operation, otherwise what the operation answers.

#include "base/mem.h"
#include "z_cert.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_RES_ITEM;

// An OCSP object's first field points at its module record, whose first word is its table.
[[nodiscard]] int Z_OCSP_RESP_get_info(void* object, std::int32_t id, void* out);  // operation 15
[[nodiscard]] int zi_ocsp_set_info(void* object, std::int32_t id, void* value);     // operation 7
// Version 1 tables: operation 11 with (object, id, argument), 10009 when empty; others
// operation 5 with (object, id, 0, argument).
[[nodiscard]] int zi_cms_obj_ctrl(void* object, std::int32_t id, void* argument);
// Operation 17 of a store search object's table.
[[nodiscard]] int zi_cert_store_search_find(void* search, std::int32_t criterion, void* data);
// Operation 8 of a provider's table with the data, when all three exist.
void zi_crl_entry_release(void* provider, void* data);
// Operation 2 of the object's table with (object, no memory object, flag, out).
[[nodiscard]] int zi_obj_dup(void* object, std::int32_t flag, void** out);
// Z_CERT_free on a non-null certificate, for lists whose free function gives no result.
void zi_cert_free_cb(void* certificate);
// The first item of {type, subtype, flag word} the library context's find keeps.
[[nodiscard]] int zi_res_find_first(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t type, std::int32_t subtype,
                                    std::uint32_t flags, const Z_RES_ITEM** out);
