/*
 * Makes, copies and wipes typed SQL values. The type tag tells which member counts, and copying
 * takes over that member alone, leaving the others at their defaults. Both byte strings are wiped
 * on destruction, whatever the type.
 */
#include "sql/DataValue.h"

namespace ZEL::Store {

const char* sqlTypeWord(SQL_DATATYPE type) {
    switch (type) {
    case SQL_NULL: return "NULL";
    case SQL_INTEGER: return "INTEGER";
    case SQL_REAL: return "REAL";
    case SQL_TEXT: return "TEXT";
    case SQL_BLOB: return "BLOB";
    }
    return "";
}

DataValue::DataValue(const unsigned char* bytes, std::uint32_t length) : m_type(SQL_BLOB) {
    if (bytes != nullptr) m_blob = ZtpBytes(bytes, length);
}

DataValue DataValue::text(const std::string& text) {
    return DataValue(ZtpBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size())));
}

DataValue::DataValue(const DataValue& other) : m_type(other.m_type) {
    switch (m_type) {
    case SQL_INTEGER: m_integer = other.m_integer; break;
    case SQL_REAL: m_real = other.m_real; break;
    case SQL_TEXT: m_text = other.m_text; break;
    case SQL_BLOB: m_blob = other.m_blob; break;
    case SQL_NULL: break;
    }
}

DataValue& DataValue::operator=(const DataValue& other) {
    if (this == &other) return *this;
    // Assigning from a fresh copy also clears the members the new type does not use: INTEGER 7
    // assigned over a TEXT leaves m_text empty, so the old text does not linger behind the new
    // tag.
    DataValue copy(other);
    m_type = copy.m_type;
    m_integer = copy.m_integer;
    m_real = copy.m_real;
    m_text = copy.m_text;  // ZtpString's assignment wipes what it replaces
    m_blob = copy.m_blob;
    return *this;
}

DataValue::~DataValue() {
    m_blob.wipe();
    m_text.wipe();
}

DataValue DataValue::ofUnknownType(std::int32_t type) {
    DataValue value;
    value.m_type = static_cast<SQL_DATATYPE>(type);
    return value;
}

}  // namespace ZEL::Store
