#pragma once

// The TOKENS table: one row per software token, guarded by a MAC over the row's stored
// values. The MAC is the digest object's output over the row's bytes; the token database
// gives it a SHA-256 object whose prefix is the store's checksum key.

#include "engine/tokens/Token.h"
#include "schema/AbstractMapper.h"

#include <ZEL/Crypto/CryptoIds.h>
#include <ZEL/Crypto/CryptoObjects.h>

#include <map>
#include <vector>

namespace ZEL::Store {

using TokenPtr = std::shared_ptr<ZEL::Tavolix::Token>;
using TokenList = std::vector<TokenPtr>;

// Column positions (0-based) in table order; the INSERT names no columns, so values follow
// this order.
enum TokenColumn : std::size_t {
    kColSerialNumber, kColSeed, kColInterval, kColDigits, kColPinRequired, kColUrl, kColUserId,
    kColFirstName, kColLastName, kColLabel, kColDeathDate, kColAlgorithm, kColEventCount, kColFobStyle,
    kColIconData, kColIconType, kColBirthDate, kColExtendedAtts, kColAppDerivedSeed, kColTimeDerivedSeed,
    kColMode, kColFormFactor, kColCryptoChecksum, kColMac,
    kTokenColumnCount
};

class TokenMapper final : public AbstractMapper {
public:
    explicit TokenMapper(std::shared_ptr<ZEL::Crypto::CryptoHash> digest);

    std::string tableName() const override { return "TOKENS"; }
    std::string keyColumn() const override { return "SERIALNUMBER"; }
    ColumnListPtr columns() override;

    // The 24 values of the token's row, the MAC last; null without a token, without
    // attributes, or when no MAC can be made.
    RowPtr toRow(const TokenPtr& token);
    // The MAC over every value but the last; empty without a row or digest object.
    ZEL::Crypto::Bytes computeRowMac(const Row* row) const;
    // 0, 1 for a missing or malformed row, 4 for a MAC that does not match.
    [[nodiscard]] StoreResult checkRow(const Row* row);
    TokenPtr fromRow(const Row* row) const;

    StatementPtr createInsertStatement(const TokenPtr& token);
    // UPDATE TOKENS SET LABEL = ?, MAC = ? WHERE SERIALNUMBER = ?; the token keeps the new
    // label once the statement is made.
    StatementPtr createSetLabelStatement(const TokenPtr& token, const ZtpBytes& label);
    // UPDATE TOKENS SET EXTENDEDATTS = ?, MAC = ? WHERE SERIALNUMBER = ?; the token keeps the
    // new attributes once the statement is made.
    StatementPtr createSetExtendedAttributesStatement(const TokenPtr& token, const ZtpBytes& attributes);

    // Replaces `tokens` by a new list of the tokens of every row whose MAC matches. A row
    // whose MAC does not match is refused and its serial number added to `refused`; the
    // others still load, and the answer is then 4. A row that gives no token ends the load
    // with 1.
    [[nodiscard]] StoreResult load(const RowSetPtr& rows, std::shared_ptr<TokenList>& tokens, std::vector<std::string>* refused = nullptr);

private:
    std::shared_ptr<ZEL::Crypto::CryptoHash> m_digest;
    ColumnListPtr m_schema;
};

}  // namespace ZEL::Store
