#pragma once

#include "base/id_table.h"

// The toolkit's algorithm id and name table: {id; name; description}, first match winning,
// ended by a row with a null name. Id 0 reads as "UNKNOWN".
const Z_ID_NAME* zi_alg_name_table();
