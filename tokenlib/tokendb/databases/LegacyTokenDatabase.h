#pragma once

// The token store over one file: its path and password, the file's tokens in a map keyed by
// serial number, and the load of every token of the file through the file operations a
// concrete store implements (the XML token database).

#include "engine/tokens/Token.h"
#include "platform/SecretQtText.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

using TokenMap = QMap<QString, std::shared_ptr<Token>>;

// Results of the token databases.
inline constexpr int kTokenDbOk = 0;
inline constexpr int kTokenDbNothing = 1;      // no token; no such serial; the file not open
inline constexpr int kTokenDbBadMode = 7;      // an open mode other than reading or writing
inline constexpr int kTokenDbFailed = 13;      // a token file call failed, or the file was refused
inline constexpr int kTokenDbWrongPassword = 21;
inline constexpr int kTokenDbSerialPresent = 44;

inline constexpr int kTokenDbOpenRead = 0;
inline constexpr int kTokenDbOpenWrite = 1;

class LegacyTokenDatabase : public QObject {
    Q_OBJECT

public:
    explicit LegacyTokenDatabase(QObject* parent = nullptr);
    ~LegacyTokenDatabase() override;

    // Empties the map, opens the file, reads its header and every token into the map (the
    // first token of a serial stays) and closes it. 0, or the first failure of opening,
    // reading the header or reading a token; after a failure the map is empty, so a file
    // that cannot be read whole imports nothing.
    [[nodiscard]] int loadTokens();
    // The map itself, shared: a later load changes what a holder sees.
    std::shared_ptr<TokenMap> tokens() const { return m_tokens; }

    void setPath(const QString& path) { m_path = path; }
    QString path() const { return m_path; }
    void setPassword(const QString& password) { m_password = password; }
    // A token batch file to import (its password opens it, its signer is checked), rather
    // than this system's own store file.
    void setImportMode(bool importMode) { m_importMode = importMode; }
    bool importMode() const { return m_importMode; }
    int tokenCount() const { return m_tokenCount; }

    [[nodiscard]] virtual int initialize() = 0;
    [[nodiscard]] virtual int addToken(std::shared_ptr<Token> token) = 0;
    // 0 removed, 1 no token under that serial.
    [[nodiscard]] virtual int removeToken(const QString& serial);
    [[nodiscard]] virtual int open(int mode) = 0;
    [[nodiscard]] virtual int close() = 0;
    [[nodiscard]] virtual int readHeader() = 0;
    [[nodiscard]] virtual int writeHeader() = 0;
    // 0 a token was read into `token`; kTokenDbNothing no further record; any other code a
    // record that could not be read. The pointer is reset unless a token was read.
    [[nodiscard]] virtual int readToken(std::shared_ptr<Token>& token, bool first) = 0;
    [[nodiscard]] virtual int writeToken(const Token* token) = 0;

protected:
    QString m_path;
    std::shared_ptr<TokenMap> m_tokens;
    std::int32_t m_tokenCount = 0;
    ZEL::Platform::SecretQString m_password;
    bool m_importMode = false;
    bool m_copyProtection = true;
};

}  // namespace ZEL::Tavolix
