#pragma once

#include <cstdint>

// The upper-case name of an algorithm identifier (the first record of the toolkit's
// identifier table with that id) copied into a buffer of `size` bytes, cut to size - 1
// characters and zero-terminated; 10016 when it was cut or size is 0, 10018 for an
// unknown identifier. The identifier 0 gives "UNKNOWN".
[[nodiscard]] int zi_name_table_get_text(std::int32_t identifier, std::int32_t size, char* buffer);
