#pragma once

// The rows one query returned, read completely into memory, with the iteration interface of
// the plug-in boundary.

#include "plugin/Iterator.h"
#include "sql/DataValue.h"

#include <vector>

namespace ZEL::Store {

class RowSet : public ZEL::Iterator<Row> {
public:
    explicit RowSet(ColumnListPtr columns) : m_columns(std::move(columns)) {}
    virtual ~RowSet() = default;

    Row* first() override;
    Row* next() override;
    bool isDone() override { return m_cursor >= m_rows.size(); }
    Row* current() override;

    // Refuses a null row, a set without columns, a row of another length than the column
    // list, and a row with a value whose type differs from its column's.
    bool addRow(const RowPtr& row);

    const ColumnListPtr& columns() const { return m_columns; }
    std::size_t size() const { return m_rows.size(); }

private:
    ColumnListPtr m_columns;
    std::vector<RowPtr> m_rows;
    std::size_t m_cursor = 0;
};

using RowSetPtr = std::shared_ptr<RowSet>;

}  // namespace ZEL::Store
