#pragma once

#include <cstdint>

struct Z_STACK;

// Steps a cursor through a pointer stack: the element at *cursor, then the cursor moves
// on. A null cursor or one outside 0..count-1 gives *out null and Z_ERR_BAD_RANGE.
[[nodiscard]] int zi_array_iter_next(const Z_STACK* list, std::int32_t* cursor, void** out);
