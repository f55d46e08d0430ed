/*
 * Translates between key-value pairs and three-column property rows, in both directions. Writing
 * goes through encodeValue, which turns the value into bytes while the pair's kind is stored
 * beside them; reading goes through toPairs and fromRow, which choose the decoding by that stored
 * kind. The two directions must change together, since the kind column is the row's sole record of
 * how its bytes are to be read.
 */
#include "schema/KeyValueMapper.h"

#include "sql/StoreResult.h"

#include <cstring>

namespace ZEL::Store {
namespace {
constexpr std::size_t kColKey = 0;
constexpr std::size_t kColValue = 1;
constexpr std::size_t kColKind = 2;
constexpr std::size_t kPropertyColumns = 3;
constexpr std::uint32_t kIntegerBytes = 4;
}  // namespace

KeyValueMapper::KeyValueMapper()
    : m_schema(std::make_shared<ColumnList>(
          ColumnList{{"PROPKEY", SQL_TEXT}, {"PROPVALUE", SQL_BLOB}, {"PROPTYPE", SQL_INTEGER}})) {}

DataValue KeyValueMapper::encodeValue(const KeyValuePair& pair) {
    switch (pair.kind()) {
    case kPropertyInteger: {
        // The shifts fix the byte order whatever the machine's own is: 258, or 0x102, is stored as
        // 02 01 00 00.
        const auto bits = static_cast<std::uint32_t>(pair.intValue());
        const unsigned char bytes[kIntegerBytes] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                                    static_cast<unsigned char>(bits >> 16),
                                                    static_cast<unsigned char>(bits >> 24)};
        return DataValue(bytes, kIntegerBytes);
    }
    case kPropertyText:
        return DataValue(reinterpret_cast<const unsigned char*>(pair.textValue().data()),
                         static_cast<std::uint32_t>(pair.textValue().size()));
    case kPropertyBinary: return DataValue::blob(pair.binaryValue());
    default: return DataValue(nullptr, 0);
    }
}

StatementPtr KeyValueMapper::createSearchByKeyStatement(const std::string& key) {
    return createSearchStatement(keyColumn(), DataValue::text(key));
}

StatementPtr KeyValueMapper::createInsertStatement(const KeyValuePairPtr& pair) {
    if (!pair) return nullptr;
    auto values = std::make_shared<Row>(Row{DataValue::text(pair->key()), encodeValue(*pair), DataValue(pair->kind())});
    return createCreateStatement(std::move(values));
}

StatementPtr KeyValueMapper::createUpdateStatement(const KeyValuePairPtr& pair) {
    if (!pair) return nullptr;
    auto assignments = std::make_shared<ColumnValueList>(
        ColumnValueList{{"PROPVALUE", encodeValue(*pair)}, {"PROPTYPE", DataValue(pair->kind())}});
    return createUpdateStatement(DataValue::text(pair->key()), std::move(assignments));
}

KeyValuePairPtr KeyValueMapper::fromRow(const Row* row) {
    // The exact column count is checked first because the values below are fetched by fixed index.
    if (row == nullptr || row->size() != kPropertyColumns) return nullptr;
    const ZtpBytes keyBytes = (*row)[kColKey].text();
    std::string key;
    if (keyBytes.length() != 0) {
        const char* text = reinterpret_cast<const char*>(keyBytes.data());
        // The key ends at its first zero byte, or at the column's length when it has none, so text
        // without a terminator is not read past its end.
        key.assign(text, strnlen(text, keyBytes.length()));
    }
    ZtpBytes value = (*row)[kColValue].blob();
    // A value without bytes gives no pair whatever its kind, and toPairs then fails on that row.
    if (value.length() == 0) return nullptr;
    KeyValuePairPtr pair;
    switch ((*row)[kColKind].integer()) {
    case kPropertyInteger:
        if (value.length() < kIntegerBytes) break;  // too short to hold the number
        // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does
        // not shift into the sign of an int; FF FF FF FF gives -1.
        pair = std::make_shared<KeyValuePair>(
            key, static_cast<std::int32_t>(std::uint32_t(value.data()[0]) | std::uint32_t(value.data()[1]) << 8 |
                                           std::uint32_t(value.data()[2]) << 16 | std::uint32_t(value.data()[3]) << 24));
        break;
    case kPropertyText: {
        const char* text = reinterpret_cast<const char*>(value.data());
        pair = std::make_shared<KeyValuePair>(key, std::string(text, strnlen(text, value.length())));
        break;
    }
    case kPropertyBinary: pair = std::make_shared<KeyValuePair>(key, value.data(), value.length()); break;
    default: break;
    }
    // The switch leaves by break, not by return, so that the local bytes are wiped for a refused
    // kind or a short integer too.
    value.wipe();
    return pair;
}

StoreResult KeyValueMapper::toPairs(const RowSetPtr& rows, std::shared_ptr<KeyValueList>& pairs) const {
    if (!rows) return kStoreFailure;
    // The caller's list is replaced before the first row is read, so after a failure it holds the
    // pairs that came before the bad row.
    pairs = std::make_shared<KeyValueList>();
    for (Row* row = rows->first(); row != nullptr; row = rows->next()) {
        KeyValuePairPtr pair = fromRow(row);
        if (!pair) return kStoreFailure;
        pairs->push_back(std::move(pair));
    }
    return kStoreOk;
}

}  // namespace ZEL::Store
