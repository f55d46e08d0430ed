#pragma once

#include <cstdint>

// A table of {id; name; text} records, ended by a record whose name and text are null:
// the layout of the error-text table and of the algorithm-name tables.
struct Z_ID_NAME {
    std::int32_t id;
    const char* name;
    const char* text;
};

enum : std::int32_t {
    ZI_ID_TABLE_NAME = 1,
    ZI_ID_TABLE_TEXT = 2,
};

// The name (which = 1) or text (which = 2) of the first record with the id, searching
// until the first record whose selected column is null; otherwise fallback.
const char* zi_id_table_find(const Z_ID_NAME* table, std::int32_t id, std::int32_t which, const char* fallback);
