#pragma once

// The abstract base of the token managers: the session's manager over every device and the
// store plug-in's own manager. It keeps the selected serial and the last error, and adds and
// deletes tokens through the manager's database; the token list itself, its database and
// its reloading belong to the derived manager.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

class Token;
class TokenDatabase;

// Error codes a token manager records as its last error.
inline constexpr int kTokenManagerOk = 0;
inline constexpr int kTokenManagerFailure = 1;          // no selection, no engine, no database, no list
inline constexpr int kTokenManagerBadPin = 12;          // PIN not acceptable, or the token has no attributes
inline constexpr int kTokenManagerNoSuchToken = 16;     // selecting a serial that is not listed
inline constexpr int kTokenManagerNoSelection = 20;     // relabel without selection; selection gone on refresh
inline constexpr int kTokenManagerEngineFailure = 32;   // a client engine failed
inline constexpr int kTokenManagerDuplicateToken = 44;  // adding a serial that is already listed

class TokenManager : public QObject {
    Q_OBJECT
public:
    explicit TokenManager(QObject* parent = nullptr);
    ~TokenManager() override;
    TokenManager(const TokenManager&) = delete;
    TokenManager& operator=(const TokenManager&) = delete;

    // Loads the token list and selects the token the manager starts with.
    [[nodiscard]] virtual int loadTokens() = 0;
    // A non-empty serial that hasToken does not know records 16 and returns 16; otherwise
    // the serial (empty included) becomes the selection and 0 is returned.
    [[nodiscard]] virtual int selectToken(const QString& serial);
    // Null: 1 (recorded). A listed serial: 44. Else the database's answer; on 0 the token is
    // remembered and selected. A non-zero answer is recorded.
    [[nodiscard]] virtual int addToken(std::shared_ptr<Token> token);
    [[nodiscard]] virtual int setTokenLabel(const QString& label) = 0;
    virtual std::shared_ptr<TokenDatabase> tokenDatabase() = 0;
    // Reloads the token list: 0, or non-zero when no list could be had.
    [[nodiscard]] virtual int refresh() = 0;
    virtual bool hasToken(const QString& serial) = 0;
    // How many entries went.
    virtual int forgetToken(const QString& serial) = 0;
    virtual void rememberToken(const QString& serial, std::shared_ptr<Token> token) = 0;

    // Deletes the selected token through the database; 1 without a database or a selection.
    // The selection stays as it was, even when its token is gone.
    [[nodiscard]] int deleteSelectedToken();

    // A 0 never clears a recorded error: callers read return values to learn whether a later
    // call succeeded. A code recorded without a message drops the message of an earlier one.
    void setLastError(int code);
    // A non-zero code with a message for the user that names what is wrong.
    void setLastError(int code, const QString& message);
    int lastError() const { return m_lastError; }
    // "No Error Reported", or "Error #" and the code in decimal.
    QString errorString() const;
    // The message recorded with the last error, or errorString() when it came without one.
    QString errorText() const;

    QString selectedSerial() const { return m_selectedSerial; }

protected:
    void setSelectedSerial(const QString& serial) { m_selectedSerial = serial; }

private:
    QString m_selectedSerial;
    std::int32_t m_lastError = kTokenManagerOk;
    QString m_lastErrorMessage;
};

}  // namespace ZEL::Tavolix
