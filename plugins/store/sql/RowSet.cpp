/*
 * Steps a cursor over rows held in memory and admits only rows that fit the column list.
 */
#include "sql/RowSet.h"

namespace ZEL::Store {

Row* RowSet::first() {
    m_cursor = 0;
    return current();
}

Row* RowSet::next() {
    // The cursor stops at size(), so further calls keep answering null.
    if (m_cursor < m_rows.size()) ++m_cursor;
    return current();
}

Row* RowSet::current() { return m_cursor < m_rows.size() ? m_rows[m_cursor].get() : nullptr; }

bool RowSet::addRow(const RowPtr& row) {
    if (!row || !m_columns || row->size() != m_columns->size()) return false;
    for (std::size_t i = 0; i < row->size(); ++i) {
        if ((*row)[i].type() != (*m_columns)[i].second) return false;
    }
    m_rows.push_back(row);
    return true;
}

}  // namespace ZEL::Store
