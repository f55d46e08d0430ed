#pragma once

// Get-info and set-info of certificate-world objects (slots 4 and 5 of the method-14 tables),
// and duplication (slot 2).

#include "cert_internal.h"

[[nodiscard]] int zi_cert_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cert_set_info(void* object, std::int32_t id, void* value);
// Requests: the same, plus the caller's pointer (36864).
[[nodiscard]] int zi_cert_request_get_info(void* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cert_request_set_info(void* object, std::int32_t id, void* value);
[[nodiscard]] int zi_cert_duplicate(Z_CERT* object, Z_MEM* mem, std::int32_t pack, Z_CERT** out);

// Ids served by the names and extensions of the object (32768 to 32770, 32778, 32779, 32784,
// 16384 to 17415): Z_ERR_BAD_TYPE for any other id.
[[nodiscard]] int zi_cert_get_info_more(Z_CERT* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cert_set_info_more(Z_CERT* object, std::int32_t id, void* value);
// Set-info 127: the object takes the fields of a new decoding (the caller's own values stay),
// or becomes empty for a null value or no data.
[[nodiscard]] int zi_cert_replace_encoding(Z_CERT* object, const Z_CERT_ITEM* value);
// After a change of field `id`: modified unless only the signature or the caller's own values
// changed; unsigned (fields 14 and 65 removed) unless only those changed.
void zi_cert_mark_changed(Z_CERT* object, std::int32_t id);
// The object's issuer and subject as names (infos 32778, 32779): a new name over the field, or a
// copy of the caller's name cached to be written on re-encoding.
[[nodiscard]] int zi_cert_get_name_info(Z_CERT* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cert_set_name_info(Z_CERT* object, std::int32_t id, void* value);
