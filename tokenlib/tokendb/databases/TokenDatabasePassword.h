#pragma once

// The password protection of one token's seed: the seed kept enciphered under three DES keys
// derived from a password with MD5, and an 8-byte CryptoChecksum (a fixed check value
// enciphered under the same keys) by which the password is recognised. Token import removes
// the protection with the password the user typed before the seed reaches a device.

#include "engine/tokens/Token.h"

#include "ZEL/SecretMemory.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

// The longest password (in UTF-8 bytes) and seed the protection takes.
inline constexpr int kTokenPasswordMostBytes = 128;
inline constexpr int kProtectedSeedMostBytes = 256;
inline constexpr int kTokenPasswordKeyBytes = 8;

class TokenDatabasePassword {
public:
    explicit TokenDatabasePassword(std::shared_ptr<Token> token);
    ~TokenDatabasePassword();
    TokenDatabasePassword(const TokenDatabasePassword&) = delete;
    TokenDatabasePassword& operator=(const TokenDatabasePassword&) = delete;

    // Removes the protection (an empty new password) or sets a new one, opened with the old
    // password. False without a token, when the token is protected and the old password does
    // not open it (the token is then unchanged), when a password is over 128 bytes or the seed
    // over 256, or when the new protection does not verify.
    [[nodiscard]] bool changePassword(const QString& oldPassword, const QString& newPassword);

    // True for a token without protection; otherwise true exactly when the password's keys
    // turn the CryptoChecksum back into the check value (the keys are then kept).
    [[nodiscard]] bool verifyPassword(const QString& password);

private:
    struct Keys {
        std::uint8_t key[3][kTokenPasswordKeyBytes] = {};
    };

    // The keys of every UTF-8 byte of the password; false for a password over 128 bytes.
    static bool deriveKeys(Keys& out, const QString& password);
    void storeChecksum(const Keys& keys);
    bool encryptSeed();
    bool decryptSeed();
    bool transformSeed(bool encrypt);
    void keep(const Keys& keys);

    std::shared_ptr<Token> m_token;
    ZEL::FixedSecret<Keys> m_keys;
    bool m_keysSet = false;
};

}  // namespace ZEL::Tavolix
