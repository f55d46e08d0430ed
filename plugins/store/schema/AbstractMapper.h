#pragma once

// A mapper knows one table (its name, key column and columns) and makes the statements for
// it; the stores execute them.

#include "sql/DataValue.h"
#include "sql/Statements.h"

#include <string>

namespace ZEL::Store {

class AbstractMapper {
public:
    virtual ~AbstractMapper() = default;
    virtual std::string tableName() const = 0;
    virtual std::string keyColumn() const = 0;  // the first column, the primary key
    virtual ColumnListPtr columns() = 0;

    StatementPtr createTableExistsStatement();
    StatementPtr createCreateTableStatement();
    StatementPtr createSearchStatement();
    StatementPtr createSearchStatement(const std::string& column, const DataValue& value);
    StatementPtr createCreateStatement(RowPtr values);
    StatementPtr createUpdateStatement(const DataValue& keyValue, ColumnValueListPtr assignments);
    StatementPtr createDeleteStatement();
    StatementPtr createDeleteStatement(const DataValue& keyValue);
    StatementPtr createDeleteStatement(const std::string& keyText);
};

using MapperPtr = std::shared_ptr<AbstractMapper>;

}  // namespace ZEL::Store
