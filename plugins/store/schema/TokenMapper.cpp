/*
 * Turns tokens into rows of the token table and back, with a MAC over the other values in each
 * row's last column. Writing goes through toRow, which fills the columns and then computes the
 * MAC; reading goes through load, which has checkRow recompute the MAC before fromRow builds a
 * token. The schema, the order of the pushes in toRow and the column indexes must agree, because
 * values are found by position. The label and extended attribute updates build a whole row first,
 * since the MAC covers the unchanged columns too.
 */
#include "schema/TokenMapper.h"

#include "schema/StoreDate.h"
#include "sql/StoreResult.h"

#include <ZEL/SecretMemory.h>

#include <cstring>

namespace ZEL::Store {
namespace {

using ZEL::Tavolix::Token;
using ZEL::Tavolix::TokenAttributes;

// The order here is also the order of the MAC input, and the types are what checkRow compares each
// value with, so moving or retyping a column changes which stored rows are accepted.
ColumnListPtr tokenSchema() {
    return std::make_shared<ColumnList>(ColumnList{
        {"SERIALNUMBER", SQL_TEXT},    {"SEED", SQL_BLOB},          {"INTERVAL", SQL_INTEGER},
        {"DIGITS", SQL_INTEGER},       {"PINREQUIRED", SQL_INTEGER}, {"URL", SQL_TEXT},
        {"USERID", SQL_TEXT},          {"FIRSTNAME", SQL_TEXT},      {"LASTNAME", SQL_TEXT},
        {"LABEL", SQL_TEXT},           {"DEATHDATE", SQL_TEXT},      {"ALGORITHM", SQL_INTEGER},
        {"EVENTCOUNT", SQL_INTEGER},   {"FOBSTYLE", SQL_INTEGER},    {"ICONDATA", SQL_BLOB},
        {"ICONTYPE", SQL_INTEGER},     {"BIRTHDATE", SQL_TEXT},      {"EXTENDEDATTS", SQL_TEXT},
        {"APPDERIVEDSEED", SQL_INTEGER}, {"TIMEDERIVEDSEED", SQL_INTEGER}, {"MODE", SQL_INTEGER},
        {"FORMFACTOR", SQL_INTEGER},   {"CRYPTOCHECKSUM", SQL_BLOB}, {"MAC", SQL_BLOB},
    });
}

DataValue flag(bool value) { return DataValue(static_cast<std::int32_t>(value ? 1 : 0)); }

std::string asString(const ZtpBytes& bytes) {
    return bytes.length() ? std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length()) : std::string();
}

void appendLittleEndian32(ZEL::Crypto::Bytes& out, std::int32_t value) {
    // Converting to unsigned first gives negative numbers their two's complement bytes: -2 is
    // appended as FE FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(bits >> shift));
}

void appendBytesOrZero(ZEL::Crypto::Bytes& out, const ZtpBytes& bytes) {
    if (bytes.length() == 0) {
        out.push_back(0);
        return;
    }
    out.insert(out.end(), bytes.data(), bytes.data() + bytes.length());
}

}  // namespace

TokenMapper::TokenMapper(std::shared_ptr<ZEL::Crypto::CryptoHash> digest)
    : m_digest(std::move(digest)), m_schema(tokenSchema()) {}

ColumnListPtr TokenMapper::columns() {
    if (!m_schema) m_schema = tokenSchema();
    return m_schema;
}

// Gives null when the token has no attributes or the MAC cannot be computed, so no row leaves here
// with its MAC missing.
RowPtr TokenMapper::toRow(const TokenPtr& token) {
    if (!token || !token->attributes()) return nullptr;
    const TokenAttributes& a = *token->attributes();
    auto row = std::make_shared<Row>();
    row->reserve(kTokenColumnCount);
    ZtpBytes seed = token->seed();
    row->push_back(DataValue(a.serialNumber()));
    row->push_back(DataValue::blob(seed));
    // The local seed is wiped as soon as the row's value has been made from it, ahead of the steps
    // that can still fail.
    seed.wipe();
    row->push_back(DataValue(static_cast<std::int32_t>(a.interval())));
    row->push_back(DataValue(static_cast<std::int32_t>(a.digits())));
    row->push_back(flag(a.pinRequired()));
    row->push_back(DataValue(a.url()));
    row->push_back(DataValue(a.userId()));
    row->push_back(DataValue(a.firstName()));
    row->push_back(DataValue(a.lastName()));
    row->push_back(DataValue(a.label()));
    row->push_back(DataValue::text(dateToStoreText(a.deathDate())));
    row->push_back(DataValue(a.algorithmType()));
    row->push_back(DataValue(a.eventCount()));
    row->push_back(flag(a.fobStyle()));
    row->push_back(DataValue::blob(a.iconData()));
    row->push_back(DataValue(static_cast<std::int32_t>(a.iconType())));
    row->push_back(DataValue::text(dateToStoreText(a.birthDate())));
    row->push_back(DataValue(a.extendedAttributes()));
    row->push_back(flag(a.appDerivedSeed()));
    row->push_back(flag(a.timeDerivedSeed()));
    row->push_back(DataValue(a.mode()));
    row->push_back(DataValue(a.formFactor()));
    row->push_back(DataValue::blob(token->cryptoChecksum()));
    // computeRowMac leaves out whatever value is last, so without this placeholder the crypto
    // checksum would be the one left out, and the MAC would then overwrite it.
    row->push_back(DataValue());  // the MAC's place while the MAC is computed

    ZEL::Crypto::Bytes mac = computeRowMac(row.get());
    if (mac.empty()) return nullptr;
    row->back() = DataValue(mac.data(), static_cast<std::uint32_t>(mac.size()));
    return row;
}

// Every value but the last, in column order: INTEGER as four bytes least significant first,
// REAL as its eight bytes in memory order, TEXT and BLOB as their bytes (one zero byte when
// empty), NULL as one zero byte.
ZEL::Crypto::Bytes TokenMapper::computeRowMac(const Row* row) const {
    if (row == nullptr || row->empty() || !m_digest) return {};
    ZEL::Crypto::Bytes input;
    // The bound stops one short of the end: of the 24 columns, indexes 0 to 22 go in and the MAC
    // at 23 stays out. That lets toRow and checkRow use the same method, one with an empty last
    // value and the other with the stored MAC there.
    for (std::size_t i = 0; i + 1 < row->size(); ++i) {
        const DataValue& value = (*row)[i];
        switch (value.type()) {
        case SQL_INTEGER: appendLittleEndian32(input, value.integer()); break;
        case SQL_REAL: {
            unsigned char bytes[sizeof(double)];
            const double real = value.real();
            std::memcpy(bytes, &real, sizeof bytes);
            input.insert(input.end(), bytes, bytes + sizeof bytes);
            break;
        }
        case SQL_TEXT: appendBytesOrZero(input, value.text()); break;
        case SQL_BLOB: appendBytesOrZero(input, value.blob()); break;
        default: input.push_back(0); break;
        }
    }
    // The input holds the enciphered seed; it wipes itself.
    ZEL::Crypto::Bytes mac;
    // Clearing the result makes an empty MAC the single sign of failure, which both toRow and
    // checkRow test for.
    if (m_digest->digest(input, mac) != ZEL::Crypto::CRYPTO_OK) mac.clear();
    return mac;
}

// Tells two kinds of bad row apart, because load treats them differently. A wrong column count or
// value type is a store failure and ends the load; a row of the right shape whose MAC cannot be
// confirmed is a mismatch, and load steps over it.
StoreResult TokenMapper::checkRow(const Row* row) {
    const ColumnListPtr schema = columns();
    if (row == nullptr || !schema || row->size() != schema->size()) return kStoreFailure;
    for (std::size_t i = 0; i < row->size(); ++i) {
        // Types must be equal, with no conversion, so a NULL in a column fails the row just as a
        // wrong type does.
        if ((*row)[i].type() != (*schema)[i].second) return kStoreFailure;
    }
    const DataValue& stored = row->back();
    if (stored.type() != SQL_BLOB) return kStoreMacMismatch;
    const ZEL::Crypto::Bytes mac = computeRowMac(row);
    const ZtpBytes kept = stored.blob();
    // The comparison below reads mac.size() bytes from both sides, so the lengths have to match
    // first. The test for an empty MAC keeps a failed digest from matching an empty stored value.
    if (mac.empty() || mac.size() != kept.length()) return kStoreMacMismatch;
    return ZEL::constantTimeEqual(mac.data(), kept.data(), mac.size()) ? kStoreOk : kStoreMacMismatch;
}

// Checks the column count but not the types or the MAC, so checkRow has to come first, as it does
// in load.
TokenPtr TokenMapper::fromRow(const Row* row) const {
    if (row == nullptr || row->size() != kTokenColumnCount) return nullptr;
    const Row& r = *row;
    auto token = std::make_shared<Token>();
    auto a = std::make_shared<TokenAttributes>();
    a->setSerialNumber(r[kColSerialNumber].text());
    ZtpBytes seed = r[kColSeed].blob();
    token->setSeed(seed);
    seed.wipe();
    a->setInterval(r[kColInterval].integer());
    a->setDigits(r[kColDigits].integer());
    a->setPinRequired(r[kColPinRequired].integer() != 0);
    a->setUrl(r[kColUrl].text());
    a->setUserId(r[kColUserId].text());
    a->setFirstName(r[kColFirstName].text());
    a->setLastName(r[kColLastName].text());
    a->setLabel(r[kColLabel].text());
    a->setDeathDate(dateFromStoreText(asString(r[kColDeathDate].text())));
    a->setAlgorithmType(r[kColAlgorithm].integer());
    a->setEventCount(r[kColEventCount].integer());
    a->setFobStyle(r[kColFobStyle].integer() != 0);
    a->setIconData(r[kColIconData].blob());
    a->setIconType(r[kColIconType].integer());
    a->setBirthDate(dateFromStoreText(asString(r[kColBirthDate].text())));
    a->setExtendedAttributes(r[kColExtendedAtts].text());
    a->setAppDerivedSeed(r[kColAppDerivedSeed].integer() != 0);
    a->setTimeDerivedSeed(r[kColTimeDerivedSeed].integer() != 0);
    a->setMode(r[kColMode].integer());
    a->setFormFactor(r[kColFormFactor].integer());
    const ZtpBytes checksum = r[kColCryptoChecksum].blob();
    token->setCryptoChecksum(checksum);
    // Presence is read from the length: an empty column marks the token as having no checksum.
    token->setHasCryptoChecksum(checksum.length() != 0);
    token->setAttributes(a);
    return token;
}

StatementPtr TokenMapper::createInsertStatement(const TokenPtr& token) {
    RowPtr row = toRow(token);
    if (!row) return nullptr;
    return createCreateStatement(std::move(row));
}

// The label is set on the token before the row is built, because toRow reads it from there and the
// new MAC must cover it. If no row can be made the previous label is put back; otherwise the token
// already carries the new label when the statement is returned, before it has run.
StatementPtr TokenMapper::createSetLabelStatement(const TokenPtr& token, const ZtpBytes& label) {
    if (!token || !token->attributes()) return nullptr;
    const ZtpBytes previous = token->attributes()->label();
    token->attributes()->setLabel(label);
    const RowPtr row = toRow(token);
    if (!row) {
        token->attributes()->setLabel(previous);
        return nullptr;
    }
    // The label and the MAC go into one update, since a new label beside the old MAC would make
    // checkRow refuse the row at the next load.
    auto assignments = std::make_shared<ColumnValueList>(
        ColumnValueList{{"LABEL", (*row)[kColLabel]}, {"MAC", (*row)[kColMac]}});
    return createUpdateStatement((*row)[kColSerialNumber], std::move(assignments));
}

// Follows the same steps as createSetLabelStatement: change the token, build the row, and restore
// the old value if that fails.
StatementPtr TokenMapper::createSetExtendedAttributesStatement(const TokenPtr& token, const ZtpBytes& attributes) {
    if (!token || !token->attributes()) return nullptr;
    const ZtpBytes previous = token->attributes()->extendedAttributes();
    token->attributes()->setExtendedAttributes(attributes);
    const RowPtr row = toRow(token);
    if (!row) {
        token->attributes()->setExtendedAttributes(previous);
        return nullptr;
    }
    // The other columns are not written, yet the new MAC is computed from the token's values for
    // them. The token must therefore hold what the stored row holds, or the updated row will not
    // pass checkRow.
    auto assignments = std::make_shared<ColumnValueList>(
        ColumnValueList{{"EXTENDEDATTS", (*row)[kColExtendedAtts]}, {"MAC", (*row)[kColMac]}});
    return createUpdateStatement((*row)[kColSerialNumber], std::move(assignments));
}

// A row with a wrong MAC does not stop the load. Of three rows with the second altered, the list
// gets the first and third, refused gets the second's serial number, and the result is
// kStoreMacMismatch. Other failures return at once, leaving the tokens read so far in the list.
// Serial numbers are appended to refused, which is not cleared first.
StoreResult TokenMapper::load(const RowSetPtr& rows, std::shared_ptr<TokenList>& tokens, std::vector<std::string>* refused) {
    if (!rows) return kStoreFailure;
    tokens = std::make_shared<TokenList>();
    StoreResult result = kStoreOk;
    for (Row* row = rows->first(); row != nullptr; row = rows->next()) {
        const StoreResult check = checkRow(row);
        if (check == kStoreMacMismatch) {
            // checkRow reports a mismatch only after confirming the column count, so the serial
            // number can be fetched by index here.
            if (refused) refused->push_back(asString((*row)[kColSerialNumber].text()));
            result = kStoreMacMismatch;
            continue;
        }
        if (check != kStoreOk) return check;
        TokenPtr token = fromRow(row);
        if (!token) return kStoreFailure;
        tokens->push_back(std::move(token));
    }
    return result;
}

}  // namespace ZEL::Store
