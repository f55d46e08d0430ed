#pragma once

// Finding a method of the certificate module for a name: through the name's own
// context and kind, as its get-info answers them.

#include "cert/cert_internal.h"

// The data record of the first type-900 item of the method for the name's kind (name info 1)
// in the name's context (name info 2); 10017 for a null name or output.
[[nodiscard]] int zi_cert_name_get_method(void* name, std::int32_t method, const void** out);
