#pragma once

// The PROPERTIES table: a key, the value's bytes and the value's kind.

#include "schema/AbstractMapper.h"
#include "schema/KeyValuePair.h"

#include <vector>

namespace ZEL::Store {

using KeyValueList = std::vector<KeyValuePairPtr>;

class KeyValueMapper final : public AbstractMapper {
public:
    KeyValueMapper();

    std::string tableName() const override { return "PROPERTIES"; }
    std::string keyColumn() const override { return "PROPKEY"; }
    ColumnListPtr columns() override { return m_schema; }

    StatementPtr createSearchByKeyStatement(const std::string& key);
    StatementPtr createInsertStatement(const KeyValuePairPtr& pair);
    StatementPtr createUpdateStatement(const KeyValuePairPtr& pair);

    // A new list of the rows' pairs; 1 at the first row that gives no pair.
    [[nodiscard]] StoreResult toPairs(const RowSetPtr& rows, std::shared_ptr<KeyValueList>& pairs) const;

    // PROPVALUE by kind: kind 0 four bytes least significant first, kind 1 the text's bytes,
    // kind 2 the bytes, any other kind none.
    static DataValue encodeValue(const KeyValuePair& pair);
    static KeyValuePairPtr fromRow(const Row* row);

    using AbstractMapper::createUpdateStatement;

private:
    ColumnListPtr m_schema;
};

}  // namespace ZEL::Store
