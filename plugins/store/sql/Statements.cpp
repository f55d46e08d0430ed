/*
 * Builds the SQL text of the store's operations and runs it with bound values. run() fetches the
 * connection's kept statement for sqlText(), lets bindAll() fill its placeholders, steps it to the
 * end and collects the rows in m_result; creating a table goes straight to sqlite3_exec instead.
 * In each class sqlText() and bindAll() must agree on the number and order of the question marks.
 * Empty text and blobs are written as NULL and read back as empty values of the column's declared
 * type.
 */
#include "sql/Statements.h"

#include "sql/DatabaseConnection.h"
#include "sql/StoreResult.h"

#include "sql/PreparedStatement.h"

#include <climits>
#include <cstring>

namespace ZEL::Store {
namespace {

// One run of a connection's kept statement: however the run ends, the statement is reset (a
// read it began ends and lets go of the file's shared lock) and its bound values are dropped,
// so that nothing of this run stays in it until the next.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse() {
        // reset repeats the last step's answer, which the run already took.
        static_cast<void>(sqlite3_reset(m_statement));
        static_cast<void>(sqlite3_clear_bindings(m_statement));
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_statement;
};

// Table and column names are joined into the text because SQL parameters can stand only for
// values; they must therefore come from the schema, not from data. A second column counts only
// together with a first.
std::string selectText(const std::string& table, const std::string& first, const std::string& second) {
    std::string text = "SELECT * FROM " + table;
    if (!first.empty()) {
        text += " WHERE " + first + " = ?";
        if (!second.empty()) text += " AND " + second + " = ?";
    }
    return text;
}

// A value read by the column's declared type, whatever type the file holds.
DataValue readColumn(sqlite3_stmt* statement, int index, SQL_DATATYPE type) {
    switch (type) {
    case SQL_NULL: return DataValue();
    case SQL_INTEGER: return DataValue(static_cast<std::int32_t>(sqlite3_column_int(statement, index)));
    case SQL_REAL: return DataValue(sqlite3_column_double(statement, index));
    case SQL_TEXT: {
        const unsigned char* text = sqlite3_column_text(statement, index);
        // Asked after sqlite3_column_text, which may convert the value: the count then belongs to
        // the converted UTF-8 text.
        const int bytes = sqlite3_column_bytes(statement, index);
        if (text == nullptr || bytes <= 0) return DataValue(ZtpBytes());
        // Up to the first zero byte, never past the bytes SQLite reports.
        const void* zero = std::memchr(text, 0, static_cast<std::size_t>(bytes));
        // Four reported bytes 'a', 'b', 0, 'c' give a length of 2; without a zero byte all four
        // count.
        const auto length = zero ? static_cast<unsigned>(static_cast<const unsigned char*>(zero) - text)
                                 : static_cast<unsigned>(bytes);
        return DataValue(ZtpBytes(text, length));
    }
    case SQL_BLOB: {
        const void* blob = sqlite3_column_blob(statement, index);
        const int bytes = sqlite3_column_bytes(statement, index);
        if (blob == nullptr || bytes <= 0) return DataValue(nullptr, 0);
        return DataValue(static_cast<const unsigned char*>(blob), static_cast<std::uint32_t>(bytes));
    }
    }
    // The value carries the column's own type number, so the type check in RowSet::addRow() still
    // finds the two equal.
    return DataValue::ofUnknownType(type);
}

RowPtr readRow(sqlite3_stmt* statement, const ColumnListPtr& columns) {
    // The null row is refused by addRow(), so a statement that yields a row without having
    // described its columns ends in kStoreFailure.
    if (!columns) return nullptr;
    auto row = std::make_shared<Row>();
    row->reserve(columns->size());
    for (std::size_t i = 0; i < columns->size(); ++i) {
        // Columns are matched by position, not by name, so the list must follow the order in which
        // the query returns them.
        row->push_back(readColumn(statement, static_cast<int>(i), (*columns)[i].second));
    }
    return row;
}

}  // namespace

StoreResult bindValue(sqlite3_stmt* statement, int index, const DataValue& value) {
    switch (value.type()) {
    case SQL_NULL: return mapSqliteResult(sqlite3_bind_null(statement, index));
    case SQL_INTEGER: return mapSqliteResult(sqlite3_bind_int(statement, index, value.integer()));
    case SQL_REAL: return mapSqliteResult(sqlite3_bind_double(statement, index, value.real()));
    case SQL_TEXT:
    case SQL_BLOB: {
        const ZtpBytes bytes = value.type() == SQL_TEXT ? value.text() : value.blob();
        // NULL stands for the empty value, and readColumn() turns it back into an empty TEXT or
        // BLOB. As a key it matches no row, since "= NULL" is not true for anything in SQL.
        if (bytes.length() == 0) return mapSqliteResult(sqlite3_bind_null(statement, index));
        // SQLite's bind calls used here take the length as an int, so a longer value would not
        // survive the cast below.
        if (bytes.length() > static_cast<std::uint32_t>(INT_MAX)) return kStoreFailure;
        // Text is read back up to its first zero byte, so text holding one would come back
        // cut, and its row would no longer match the MAC written over it in full: refused
        // before anything is written.
        if (value.type() == SQL_TEXT && std::memchr(bytes.data(), 0, bytes.length()) != nullptr) return kStoreFailure;
        const int length = static_cast<int>(bytes.length());
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. That is needed because the
        // local buffer is gone by the time run() steps the statement.
        const int code = value.type() == SQL_TEXT
                             ? sqlite3_bind_text(statement, index, reinterpret_cast<const char*>(bytes.data()),
                                                 length, SQLITE_TRANSIENT)
                             : sqlite3_bind_blob(statement, index, bytes.data(), length, SQLITE_TRANSIENT);
        return mapSqliteResult(code);
    }
    }
    // Reached only by a type outside the enumeration, which has no way to be bound.
    return kStoreFailure;
}

// Prepares, binds and steps in that order and answers the first failure. A failure before stepping
// leaves the previous m_result in place; a failure while stepping leaves the rows read so far in
// the new one, so the result is complete only when the answer is kStoreOk.
StoreResult AbstractStatement::run(DatabaseConnection* connection) {
    if (connection == nullptr || connection->handle() == nullptr) return kStoreFailure;
    if (!ready()) return kStoreFailure;
    int prepared = SQLITE_OK;
    sqlite3_stmt* statement = connection->statement(sqlText(), prepared);
    if (prepared != SQLITE_OK) return mapSqliteResult(prepared);
    if (statement == nullptr) return kStoreFailure;  // text without a statement in it
    // Made before the first bind so that a failed bindAll() also drops the values it had already
    // bound; the kept statement is shared with the next run of the same text.
    const StatementUse use(statement);

    if (const StoreResult bound = bindAll(statement); bound != kStoreOk) return bound;

    const ColumnListPtr described = columns();
    m_result = std::make_shared<RowSet>(described);
    int step = SQLITE_DONE;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!m_result->addRow(readRow(statement, described))) break;  // SQLITE_ROW maps to failure
    }
    // The loop ends with SQLITE_DONE after a full read, SQLITE_ROW after a refused row, or
    // SQLite's error code; only the first maps to kStoreOk.
    return mapSqliteResult(step);
}

// INSERT INTO T VALUES (?, ?, ...)
std::string CreateStatement::sqlText() const {
    std::string text = "INSERT INTO " + m_table + " VALUES (";
    const std::size_t count = m_values ? m_values->size() : 0;
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
    return text + ")";
}

StoreResult CreateStatement::bindAll(sqlite3_stmt* statement) const {
    for (std::size_t i = 0; i < m_values->size(); ++i) {
        // SQLite numbers parameters from 1 while the values start at 0, hence i + 1.
        if (const StoreResult code = bindValue(statement, static_cast<int>(i + 1), (*m_values)[i]); code != kStoreOk) {
            return code;
        }
    }
    return kStoreOk;
}

StoreResult CreateStatement::execute(DatabaseConnection* connection) { return run(connection); }

TableExistsStatement::TableExistsStatement(std::string table)
    : m_table(std::move(table)), m_columns(std::make_shared<ColumnList>(ColumnList{{"name", SQL_TEXT}})) {}

// SQLite lists its schema objects in sqlite_master, so a returned row means the table exists;
// DatabaseConnection::prepareTables() asks only whether there is a first row.
std::string TableExistsStatement::sqlText() const { return selectText("sqlite_master", "type", "name"); }

StoreResult TableExistsStatement::bindAll(sqlite3_stmt* statement) const {
    if (const StoreResult code = bindValue(statement, 1, DataValue::text("table")); code != kStoreOk) return code;
    return bindValue(statement, 2, DataValue::text(m_table));
}

StoreResult TableExistsStatement::execute(DatabaseConnection* connection) { return run(connection); }

// CREATE TABLE T (c1 TYPE PRIMARY KEY, c2 TYPE, ...)
std::string CreateTableStatement::sqlText() const {
    if (!m_columns) return {};
    std::string text = "CREATE TABLE " + m_table + " (";
    for (std::size_t i = 0; i < m_columns->size(); ++i) {
        if (i > 0) text += ", ";
        text += (*m_columns)[i].first + " " + sqlTypeWord((*m_columns)[i].second);
        // The first column becomes the key, so a mapper must list its key column first, as the
        // TOKENS table does with its serial number.
        if (i == 0) text += " PRIMARY KEY";
    }
    return text + ")";
}

// Does not go through run(): the text has no values to bind, is not kept in the connection's
// statement cache, and leaves m_result untouched.
StoreResult CreateTableStatement::execute(DatabaseConnection* connection) {
    if (connection == nullptr || connection->handle() == nullptr) return kStoreFailure;
    const std::string text = sqlText();
    if (text.empty()) return kStoreFailure;
    return mapSqliteResult(sqlite3_exec(connection->handle(), text.c_str(), nullptr, nullptr, nullptr));
}

std::string DeleteStatement::sqlText() const {
    std::string text = "DELETE FROM " + m_table;
    // Without a key column the statement deletes every row of the table. bindAll() tests the same
    // condition, so the placeholder and its value come and go together.
    if (!m_keyColumn.empty()) text += " WHERE " + m_keyColumn + " = ?";
    return text;
}

StoreResult DeleteStatement::bindAll(sqlite3_stmt* statement) const {
    return m_keyColumn.empty() ? kStoreOk : bindValue(statement, 1, m_keyValue);
}

StoreResult DeleteStatement::execute(DatabaseConnection* connection) { return run(connection); }

// UPDATE T SET c1 = ?, c2 = ? WHERE K = ?
std::string UpdateStatement::sqlText() const {
    // An empty text prepares to no statement, so run() answers kStoreFailure before bindAll()
    // could touch a missing list.
    if (!m_assignments || m_assignments->empty()) return {};
    std::string text = "UPDATE " + m_table + " SET ";
    for (std::size_t i = 0; i < m_assignments->size(); ++i) {
        if (i > 0) text += ", ";
        text += (*m_assignments)[i].first + " = ?";
    }
    return text + " WHERE " + m_keyColumn + " = ?";
}

StoreResult UpdateStatement::bindAll(sqlite3_stmt* statement) const {
    int index = 1;
    for (const auto& assignment : *m_assignments) {
        if (const StoreResult code = bindValue(statement, index++, assignment.second); code != kStoreOk) return code;
    }
    // The index has moved past the assignments, so the key takes the last placeholder: with LABEL
    // and MAC at 1 and 2, the serial number is bound at 3.
    return bindValue(statement, index, m_keyValue);
}

StoreResult UpdateStatement::execute(DatabaseConnection* connection) { return run(connection); }

// With a key column this selects the rows that match the key, without one the whole table;
// bindAll() follows the same test.
std::string SearchStatement::sqlText() const { return selectText(m_table, m_keyColumn, {}); }

StoreResult SearchStatement::bindAll(sqlite3_stmt* statement) const {
    return m_keyColumn.empty() ? kStoreOk : bindValue(statement, 1, m_keyValue);
}

StoreResult SearchStatement::execute(DatabaseConnection* connection) { return run(connection); }

}  // namespace ZEL::Store
