/*
 * Scans the records in order, testing the chosen column for null before the id, so the end record
 * stops the search whatever its id.
 */
#include "base/id_table.h"

const char* zi_id_table_find(const Z_ID_NAME* table, std::int32_t id, std::int32_t which, const char* fallback) {
    if (table == nullptr || (which != ZI_ID_TABLE_NAME && which != ZI_ID_TABLE_TEXT)) return fallback;
    for (const Z_ID_NAME* record = table;; ++record) {
        const char* column = which == ZI_ID_TABLE_NAME ? record->name : record->text;
        if (column == nullptr) return fallback;
        if (record->id == id) return column;
    }
}
