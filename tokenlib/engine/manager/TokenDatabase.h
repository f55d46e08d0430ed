#pragma once

// The abstract base of every token store: the aggregated database over the plug-ins'
// devices, the file-based token databases and the store plug-in's SQL database. Each result
// is 0 on success or the store's own error code.

#include <QObject>
#include <QString>

#include <memory>

namespace ZEL::Tavolix {

class Token;

class TokenDatabase : public QObject {
    Q_OBJECT
public:
    explicit TokenDatabase(QObject* parent = nullptr);
    ~TokenDatabase() override;
    TokenDatabase(const TokenDatabase&) = delete;
    TokenDatabase& operator=(const TokenDatabase&) = delete;

    // Opens or reloads the store.
    [[nodiscard]] virtual int refresh() = 0;
    [[nodiscard]] virtual int addToken(std::shared_ptr<Token> token) = 0;
    [[nodiscard]] virtual int deleteToken(const QString& serial) = 0;
};

}  // namespace ZEL::Tavolix
