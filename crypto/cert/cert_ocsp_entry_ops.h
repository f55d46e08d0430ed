#pragma once

// The OCSP entry's operations by name, as the request and response code calls them: each is
// the entry's get-info of one id.

#include "cert_ocsp_entry.h"

// 33176: the entry's own certificate-ID record.
[[nodiscard]] int zi_ocsp_cert_id_record(Zi_OCSP_ENTRY* entry, Zi_OCSP_CERT_ID** out);
// 33193: the entry's memory object.
[[nodiscard]] int zi_ocsp_cert_id_memory(Zi_OCSP_ENTRY* entry, Z_MEM** out);
// 33170: the single extensions as {tag 16, length, data}, encoded again after a change.
[[nodiscard]] int zi_ocsp_single_ext_der(Zi_OCSP_ENTRY* entry, Z_CERT_ITEM* out);
// 33171: the number of single extensions.
[[nodiscard]] int zi_ocsp_single_ext_count(Zi_OCSP_ENTRY* entry, std::int32_t* out);
// 33172 and 33173: the single extension at the caller's index, or of its kind or OID.
[[nodiscard]] int zi_ocsp_single_ext_get(Zi_OCSP_ENTRY* entry, Z_EXT* extension);
[[nodiscard]] int zi_ocsp_single_ext_find(Zi_OCSP_ENTRY* entry, Z_EXT* extension);
