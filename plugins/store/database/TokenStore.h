#pragma once

// Whole operations on the store file: TokenStore over the TOKENS table, KeyValueStore over
// PROPERTIES. Each owns its own connection to the file, opens it on demand and runs one
// statement per operation; every operation answers a result code (sql/StoreResult.h). The
// store's own roads open the file that is there (FileCreation::Never); only a new store's
// maker makes one.

#include "schema/KeyValueMapper.h"
#include "schema/TokenMapper.h"
#include "sql/DatabaseConnection.h"

namespace ZEL::Store {

class TokenStore {
public:
    TokenStore(const std::string& path, std::shared_ptr<ZEL::Crypto::CryptoHash> digest,
               FileCreation creation = FileCreation::WhenMissing);
    ~TokenStore();  // closes an opened connection, ignoring a failing close

    [[nodiscard]] StoreResult open();
    [[nodiscard]] StoreResult close();

    // 4 when a row's MAC does not match: the list then holds the tokens of every other row
    // and `refused` the serial numbers of the refused rows.
    [[nodiscard]] StoreResult loadTokens(std::shared_ptr<TokenList>& tokens, std::vector<std::string>* refused = nullptr);
    [[nodiscard]] StoreResult addToken(const TokenPtr& token);
    [[nodiscard]] StoreResult deleteToken(const std::string& serial);
    [[nodiscard]] StoreResult deleteAllTokens();
    [[nodiscard]] StoreResult setTokenLabel(const TokenPtr& token, const std::string& label);
    // The token of one serial's row as the file holds it now: 0; 5 without such a row; 4 when
    // the row's MAC does not match.
    [[nodiscard]] StoreResult readToken(const std::string& serial, TokenPtr& token);
    // Rewrites the row's extended attributes and its MAC from the token given, which keeps them.
    [[nodiscard]] StoreResult setExtendedAttributes(const TokenPtr& token, const std::string& attributes);

    const ConnectionPtr& connection() const { return m_connection; }

private:
    [[nodiscard]] StoreResult run(const StatementPtr& statement);
    [[nodiscard]] StoreResult ensureOpen();

    ConnectionPtr m_connection;
    std::shared_ptr<TokenMapper> m_mapper;
};

class KeyValueStore {
public:
    explicit KeyValueStore(const std::string& path, FileCreation creation = FileCreation::WhenMissing);
    ~KeyValueStore();

    [[nodiscard]] StoreResult open();
    [[nodiscard]] StoreResult close();

    // 5 when no row has the key, 1 when its value is empty or of an unknown kind.
    [[nodiscard]] StoreResult get(const std::string& key, KeyValuePairPtr& pair);
    [[nodiscard]] StoreResult insert(const KeyValuePairPtr& pair);
    [[nodiscard]] StoreResult update(const KeyValuePairPtr& pair);
    [[nodiscard]] StoreResult remove(const std::string& key);

    // Runs the operations a function makes on this store in one transaction: all of them
    // land, or none does. The function answers a result code; 0 commits.
    template <typename Work>
    [[nodiscard]] StoreResult transaction(Work&& work) {
        if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
        return inTransaction(*m_connection, std::forward<Work>(work));
    }
    // Runs the reads a function makes on this store in one read transaction: they see one
    // state of the file, which no writer changes between them. The function answers a result
    // code.
    template <typename Work>
    [[nodiscard]] StoreResult readTogether(Work&& work) {
        if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
        return inTransaction(*m_connection, std::forward<Work>(work), TransactionKind::Read);
    }

private:
    [[nodiscard]] StoreResult run(const StatementPtr& statement);
    [[nodiscard]] StoreResult ensureOpen();

    ConnectionPtr m_connection;
    std::shared_ptr<KeyValueMapper> m_mapper;
};

}  // namespace ZEL::Store
