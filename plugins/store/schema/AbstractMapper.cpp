/*
 * Builds statement objects from the table name, key column and column list that a derived mapper
 * supplies through its virtual methods, so a new table needs no statement code for these
 * operations. Nothing is executed here: each method hands back a shared statement for a store to
 * run.
 */
#include "schema/AbstractMapper.h"

namespace ZEL::Store {

StatementPtr AbstractMapper::createTableExistsStatement() { return std::make_shared<TableExistsStatement>(tableName()); }

StatementPtr AbstractMapper::createCreateTableStatement() {
    return std::make_shared<CreateTableStatement>(tableName(), columns());
}

StatementPtr AbstractMapper::createSearchStatement() { return std::make_shared<SearchStatement>(tableName(), columns()); }

StatementPtr AbstractMapper::createSearchStatement(const std::string& column, const DataValue& value) {
    return std::make_shared<SearchStatement>(tableName(), column, value, columns());
}

StatementPtr AbstractMapper::createCreateStatement(RowPtr values) {
    return std::make_shared<CreateStatement>(tableName(), std::move(values));
}

StatementPtr AbstractMapper::createUpdateStatement(const DataValue& keyValue, ColumnValueListPtr assignments) {
    return std::make_shared<UpdateStatement>(tableName(), keyColumn(), keyValue, std::move(assignments));
}

// The statement gets no key column and no value, so nothing in it narrows the delete to one row.
StatementPtr AbstractMapper::createDeleteStatement() { return std::make_shared<DeleteStatement>(tableName()); }

StatementPtr AbstractMapper::createDeleteStatement(const DataValue& keyValue) {
    return std::make_shared<DeleteStatement>(tableName(), keyColumn(), keyValue);
}

StatementPtr AbstractMapper::createDeleteStatement(const std::string& keyText) {
    return createDeleteStatement(DataValue::text(keyText));
}

}  // namespace ZEL::Store
