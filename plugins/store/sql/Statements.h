#pragma once

// Statements that build their own SQL text from a table name, a key column and values. The
// values always travel as bound parameters, never inside the text; table and column names
// come from the mappers' fixed schemas. Each execute takes the connection's prepared
// statement of its text (prepared on the text's first run, finalized once when the connection
// closes), binds, steps, and resets it with its bindings dropped.

#include "sql/DataValue.h"
#include "sql/StoreResult.h"
#include "sql/RowSet.h"

#include <string>

struct sqlite3_stmt;

namespace ZEL::Store {

class DatabaseConnection;

class AbstractStatement {
public:
    virtual ~AbstractStatement() = default;
    // Runs the statement on the connection's handle; a result code (StoreResult.h).
    [[nodiscard]] virtual StoreResult execute(DatabaseConnection* connection) = 0;
    // The columns of the rows the statement yields; empty when it yields none.
    virtual ColumnListPtr columns() const { return nullptr; }
    // The rows read by the last execute of a querying statement.
    RowSetPtr result() const { return m_result; }
    // The SQL text, built afresh at each call.
    virtual std::string sqlText() const = 0;

protected:
    // Prepare, bind (by the subclass), collect rows, finalize.
    [[nodiscard]] StoreResult run(DatabaseConnection* connection);
    [[nodiscard]] virtual StoreResult bindAll(sqlite3_stmt* statement) const = 0;
    virtual bool ready() const { return true; }

    RowSetPtr m_result;
};

using StatementPtr = std::shared_ptr<AbstractStatement>;

// Binds one value at a 1-based index; a mapped result code.
[[nodiscard]] StoreResult bindValue(sqlite3_stmt* statement, int index, const DataValue& value);

class CreateStatement final : public AbstractStatement {
public:
    CreateStatement(std::string table, RowPtr values) : m_table(std::move(table)), m_values(std::move(values)) {}
    [[nodiscard]] StoreResult execute(DatabaseConnection* connection) override;
    std::string sqlText() const override;

private:
    [[nodiscard]] StoreResult bindAll(sqlite3_stmt* statement) const override;
    bool ready() const override { return m_values != nullptr; }
    std::string m_table;
    RowPtr m_values;
};

class TableExistsStatement final : public AbstractStatement {
public:
    explicit TableExistsStatement(std::string table);
    [[nodiscard]] StoreResult execute(DatabaseConnection* connection) override;
    ColumnListPtr columns() const override { return m_columns; }
    std::string sqlText() const override;

private:
    [[nodiscard]] StoreResult bindAll(sqlite3_stmt* statement) const override;
    std::string m_table;
    ColumnListPtr m_columns;
};

class CreateTableStatement final : public AbstractStatement {
public:
    CreateTableStatement(std::string table, ColumnListPtr columns)
        : m_table(std::move(table)), m_columns(std::move(columns)) {}
    [[nodiscard]] StoreResult execute(DatabaseConnection* connection) override;
    std::string sqlText() const override;  // empty without a column list

private:
    [[nodiscard]] StoreResult bindAll(sqlite3_stmt*) const override { return kStoreOk; }
    std::string m_table;
    ColumnListPtr m_columns;
};

class DeleteStatement final : public AbstractStatement {
public:
    explicit DeleteStatement(std::string table) : m_table(std::move(table)) {}
    DeleteStatement(std::string table, std::string keyColumn, const DataValue& keyValue)
        : m_table(std::move(table)), m_keyColumn(std::move(keyColumn)), m_keyValue(keyValue) {}
    [[nodiscard]] StoreResult execute(DatabaseConnection* connection) override;
    std::string sqlText() const override;

private:
    [[nodiscard]] StoreResult bindAll(sqlite3_stmt* statement) const override;
    std::string m_table;
    std::string m_keyColumn;
    DataValue m_keyValue;
};

class UpdateStatement final : public AbstractStatement {
public:
    UpdateStatement(std::string table, std::string keyColumn, const DataValue& keyValue,
                    ColumnValueListPtr assignments)
        : m_table(std::move(table)),
          m_keyColumn(std::move(keyColumn)),
          m_keyValue(keyValue),
          m_assignments(std::move(assignments)) {}
    [[nodiscard]] StoreResult execute(DatabaseConnection* connection) override;
    std::string sqlText() const override;  // empty without assignments

private:
    [[nodiscard]] StoreResult bindAll(sqlite3_stmt* statement) const override;
    bool ready() const override { return m_assignments && !m_assignments->empty(); }
    std::string m_table;
    std::string m_keyColumn;
    DataValue m_keyValue;
    ColumnValueListPtr m_assignments;
};

class SearchStatement final : public AbstractStatement {
public:
    SearchStatement(std::string table, ColumnListPtr columns)
        : m_table(std::move(table)), m_columns(std::move(columns)) {}
    SearchStatement(std::string table, std::string keyColumn, const DataValue& keyValue, ColumnListPtr columns)
        : m_table(std::move(table)),
          m_keyColumn(std::move(keyColumn)),
          m_keyValue(keyValue),
          m_columns(std::move(columns)) {}
    [[nodiscard]] StoreResult execute(DatabaseConnection* connection) override;
    ColumnListPtr columns() const override { return m_columns; }
    std::string sqlText() const override;

private:
    [[nodiscard]] StoreResult bindAll(sqlite3_stmt* statement) const override;
    std::string m_table;
    std::string m_keyColumn;
    DataValue m_keyValue;
    ColumnListPtr m_columns;
};

}  // namespace ZEL::Store
