/*
 * Copies an algorithm's table name into the caller's buffer, which stays untouched for an unknown
 * identifier.
 */
#include "provider/alg_name_text.h"

#include "provider/alg_names.h"
#include "z_err.h"

#include <cstring>

int zi_name_table_get_text(std::int32_t identifier, std::int32_t size, char* buffer) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    if (size <= 0) return Z_ERR_BUFFER_TOO_SMALL;
    const char* name = zi_id_table_find(zi_alg_name_table(), identifier, ZI_ID_TABLE_NAME, nullptr);
    if (name == nullptr) return Z_ERR_BAD_VALUE;
    const std::size_t length = std::strlen(name);
    // One byte is kept for the terminator: "UNKNOWN" with size 4 copies "UNK" and reports the cut.
    const std::size_t copied = length < static_cast<std::size_t>(size) - 1 ? length : static_cast<std::size_t>(size) - 1;
    std::memcpy(buffer, name, copied);
    buffer[copied] = 0;
    return copied == length ? Z_OK : Z_ERR_BUFFER_TOO_SMALL;
}
