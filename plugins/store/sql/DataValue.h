#pragma once

// One typed SQL value and the lists built from it: the columns of a table, a row, and the
// assignments of an UPDATE.

#include "plugin/ZtpString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZEL::Store {

using ZEL::Tavolix::ZtpBytes;

enum SQL_DATATYPE : std::int32_t {
    SQL_NULL = 0,
    SQL_INTEGER = 1,
    SQL_REAL = 2,
    SQL_TEXT = 3,
    SQL_BLOB = 4,
};

// "NULL", "INTEGER", "REAL", "TEXT", "BLOB"; empty for a value outside the enumeration.
const char* sqlTypeWord(SQL_DATATYPE type);

class DataValue {
public:
    DataValue() = default;  // NULL
    explicit DataValue(std::int32_t integer) : m_type(SQL_INTEGER), m_integer(integer) {}
    explicit DataValue(double real) : m_type(SQL_REAL), m_real(real) {}
    // A TEXT value: the string's bytes (UTF-8, no terminator) are copied.
    explicit DataValue(const ZtpBytes& text) : m_type(SQL_TEXT), m_text(text) {}
    // A BLOB value; a null pointer gives an empty BLOB.
    DataValue(const unsigned char* bytes, std::uint32_t length);

    static DataValue text(const std::string& text);
    static DataValue blob(const ZtpBytes& bytes) { return DataValue(bytes.data(), bytes.length()); }

    // Copies the type and only the member the type selects.
    DataValue(const DataValue& other);
    DataValue& operator=(const DataValue& other);
    ~DataValue();  // both strings are wiped as they are released

    SQL_DATATYPE type() const { return m_type; }
    std::int32_t integer() const { return m_integer; }
    double real() const { return m_real; }
    ZtpBytes text() const { return m_text; }
    ZtpBytes blob() const { return m_blob; }

    // For tests that need a value of a type outside the enumeration.
    static DataValue ofUnknownType(std::int32_t type);

private:
    SQL_DATATYPE m_type = SQL_NULL;
    ZtpBytes m_blob;
    ZtpBytes m_text;
    std::int32_t m_integer = 0;
    double m_real = 0.0;
};

using ColumnList = std::vector<std::pair<std::string, SQL_DATATYPE>>;
using Row = std::vector<DataValue>;
using ColumnValueList = std::vector<std::pair<std::string, DataValue>>;

using ColumnListPtr = std::shared_ptr<ColumnList>;
using RowPtr = std::shared_ptr<Row>;
using ColumnValueListPtr = std::shared_ptr<ColumnValueList>;

}  // namespace ZEL::Store
