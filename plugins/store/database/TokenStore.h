#pragma once

// Whole operations on the store file: TokenStore over the TOKENS table, KeyValueStore over
// PROPERTIES. Each owns its own connection to the file, opens it on demand and runs one
// statement per operation; every operation answers a result code (sql/StoreResult.h).

#include "schema/KeyValueMapper.h"
#include "schema/TokenMapper.h"
#include "sql/DatabaseConnection.h"

namespace ZEL::Store {

class TokenStore {
public:
    TokenStore(const std::string& path, std::shared_ptr<ZEL::Crypto::CryptoHash> digest);
    ~TokenStore();  // closes an opened connection, ignoring a failing close

    [[nodiscard]] int open();
    [[nodiscard]] int close();

    // 4 when a row's MAC does not match: the list then holds the tokens of every other row
    // and `refused` the serial numbers of the refused rows.
    [[nodiscard]] int loadTokens(std::shared_ptr<TokenList>& tokens, std::vector<std::string>* refused = nullptr);
    [[nodiscard]] int addToken(const TokenPtr& token);
    [[nodiscard]] int deleteToken(const std::string& serial);
    [[nodiscard]] int deleteAllTokens();
    [[nodiscard]] int setTokenLabel(const TokenPtr& token, const std::string& label);

    const ConnectionPtr& connection() const { return m_connection; }

private:
    [[nodiscard]] int run(const StatementPtr& statement);
    [[nodiscard]] int ensureOpen();

    ConnectionPtr m_connection;
    std::shared_ptr<TokenMapper> m_mapper;
};

class KeyValueStore {
public:
    explicit KeyValueStore(const std::string& path);
    ~KeyValueStore();

    [[nodiscard]] int open();
    [[nodiscard]] int close();

    // 5 when no row has the key, 1 when its value is empty or of an unknown kind.
    [[nodiscard]] int get(const std::string& key, KeyValuePairPtr& pair);
    [[nodiscard]] int insert(const KeyValuePairPtr& pair);
    [[nodiscard]] int update(const KeyValuePairPtr& pair);
    [[nodiscard]] int remove(const std::string& key);

    // Runs the operations a function makes on this store in one transaction: all of them
    // land, or none does. The function answers a result code; 0 commits.
    template <typename Work>
    [[nodiscard]] int transaction(Work&& work) {
        if (const int opened = ensureOpen(); opened != 0) return opened;
        return inTransaction(*m_connection, std::forward<Work>(work));
    }

private:
    [[nodiscard]] int run(const StatementPtr& statement);
    [[nodiscard]] int ensureOpen();

    ConnectionPtr m_connection;
    std::shared_ptr<KeyValueMapper> m_mapper;
};

}  // namespace ZEL::Store
