// The seed password protection: what changePassword does to a token, and the enciphered seed
// and CryptoChecksum against the Python second implementation.

#include "tokendb/databases/TokenDatabasePassword.h"

#include "TokenFileSupport.h"
#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ZEL::Tavolix::Token;
using ZEL::Tavolix::TokenDatabasePassword;
using zel::test::makeToken;
using zel::test::seedHex;
using zel::test::toHex;

// Sixteen bytes as hexadecimal. The tests compare it as text with what seedHex returns, so its
// letters must keep the case that toHex writes.
constexpr const char* kSeed = "00112233445566778899aabbccddeeff";

// Each call makes a new TokenDatabasePassword, so whatever one call leaves for the next lies in
// the token itself. The caller's pointer shares that token and sees the change.
bool change(const std::shared_ptr<Token>& token, const QString& from, const QString& to) {
    TokenDatabasePassword protection(token);
    return protection.changePassword(from, to);
}

// A token with no checksum bytes gives an empty string, which the table test uses to see that a
// removal cleared them.
std::string checksumHex(const Token& token) {
    const ZEL::Tavolix::ZtpBytes c = token.cryptoChecksum();
    return toHex(c.data(), c.length());
}

// The model's enciphered seed and checksum of a seed under a password.
std::pair<std::string, std::string> modelProtect(const std::string& seed, const std::string& password) {
    // The password travels as hexadecimal of its UTF-8 bytes, so quotes and multi-byte characters
    // need no JSON escaping.
    const std::string request = "{\"seed\": \"" + seed + "\", \"password\": \"" +
                                toHex(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()) + "\"}";
    const zel::test::ProcessResult r = zel::test::runProcess(
        {zel::test::kSystemPython, ZEL_TOKENDB_MODEL, "--header", ZEL_TKN_CONSTANTS_HEADER, "protect"}, request);
    // An ASSERT cannot stand in a function that returns a value. After a failed run the fields
    // come back as "missing", so the caller's comparisons fail too.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto field = [&](const std::string& name) {
        const auto at = r.out.find("\"" + name + "\": \"");
        if (at == std::string::npos) return std::string("missing");
        // The 5 counts the characters around the name: its two quotes, the colon, one blank and
        // the value's opening quote. For "seed" the value starts 4 + 5 = 9 characters after the
        // match. The value ends at the next quote, which holds because hexadecimal contains none.
        const auto start = at + name.size() + 5;
        return r.out.substr(start, r.out.find('"', start) - start);
    };
    return {field("seed"), field("checksum")};
}

// Protecting seeds of several lengths gives the model's enciphered seed and checksum, with
// keys from every byte of the password (multi-byte characters and a 128-byte one included).
TEST(TokenDatabasePassword, ProtectionMatchesThePythonImplementation) {
    // The seeds are 16, 8, 10, 5 and 16 bytes long, so lengths that are no multiple of 8 are
    // covered. "pässwörd" is 8 characters but 10 bytes in UTF-8.
    const struct {
        std::string seed;
        std::string password;
    } cases[] = {
        {kSeed, "file secret"},
        {"0011223344556677", "p"},
        {"00112233445566778899", "pässwörd"},
        {"0102030405", std::string(128, 'x')},
        {kSeed, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        auto token = makeToken("4000", c.seed);
        ASSERT_TRUE(change(token, QString(), QString::fromStdString(c.password)));
        EXPECT_TRUE(token->hasCryptoChecksum());
        const auto expected = modelProtect(c.seed, c.password);
        EXPECT_EQ(seedHex(*token), expected.first);
        EXPECT_EQ(checksumHex(*token), expected.second);
    }
}

TEST(TokenDatabasePassword, ChangePasswordTable) {
    enum class Start { Unprotected, ProtectedBySecret };
    // An unprotected token accepts any old password, while a protected one needs the exact text,
    // letter case included. The two long passwords are 129 ASCII characters, one byte over the
    // limit of 128.
    const struct {
        const char* name;
        Start start;
        QString from;
        QString to;
        bool result;
        bool protectedAfter;
        bool seedInClear;  // the seed after the call is the clear seed
    } cases[] = {
        {"unprotected, any old password, removal", Start::Unprotected, QStringLiteral("anything"), QString(), true, false, true},
        {"right password removes", Start::ProtectedBySecret, QStringLiteral("secret"), QString(), true, false, true},
        {"wrong password changes nothing", Start::ProtectedBySecret, QStringLiteral("Secret"), QString(), false, true, false},
        {"empty password does not open", Start::ProtectedBySecret, QString(), QString(), false, true, false},
        {"set on an unprotected token", Start::Unprotected, QString(), QStringLiteral("new"), true, true, false},
        {"change to another password", Start::ProtectedBySecret, QStringLiteral("secret"), QStringLiteral("new"), true, true, false},
        {"a new password over 128 bytes", Start::ProtectedBySecret, QStringLiteral("secret"), QString(129, QLatin1Char('n')), false, true, false},
        {"an old password over 128 bytes", Start::ProtectedBySecret, QString(129, QLatin1Char('s')), QString(), false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto token = makeToken("4000", kSeed);
        if (c.start == Start::ProtectedBySecret) {
            // Protection is set up through changePassword itself. If that fails, the whole test
            // ends here, since the remaining rows would prove nothing.
            ASSERT_TRUE(change(token, QString(), QStringLiteral("secret")));
        }
        // Taken after the set-up, so for a protected start these are the enciphered seed and its
        // checksum.
        const std::string seedBefore = seedHex(*token);
        const std::string checksumBefore = checksumHex(*token);
        EXPECT_EQ(change(token, c.from, c.to), c.result);
        EXPECT_EQ(token->hasCryptoChecksum(), c.protectedAfter);
        // Comparing two truth values checks both directions: a row with false demands that the
        // seed differs from the clear one.
        EXPECT_EQ(seedHex(*token) == kSeed, c.seedInClear);
        if (!c.result) {
            EXPECT_EQ(seedHex(*token), seedBefore);
            EXPECT_EQ(checksumHex(*token), checksumBefore);
        }
        // Removing the password must drop the checksum bytes as well as the flag.
        if (c.result && !c.protectedAfter) {
            EXPECT_EQ(checksumHex(*token), "");
        }
        // For the row that changes "secret" to "new", this shows that the seed was deciphered with
        // the old password before being enciphered with the new one.
        if (c.result && c.protectedAfter) {
            // The new password opens it and gives back the seed.
            EXPECT_TRUE(change(token, c.to, QString()));
            EXPECT_EQ(seedHex(*token), kSeed);
        }
    }
}

TEST(TokenDatabasePassword, RefusesWhatItCannotHold) {
    EXPECT_FALSE(change(nullptr, QString(), QString()));
    TokenDatabasePassword none(nullptr);
    EXPECT_FALSE(none.verifyPassword(QStringLiteral("x")));

    // 514 hexadecimal digits make 257 bytes, one more than a seed may have.
    auto big = makeToken("4000", std::string(2 * 257, 'a'));
    EXPECT_FALSE(change(big, QString(), QStringLiteral("pw")));  // a seed over 256 bytes
    EXPECT_FALSE(big->hasCryptoChecksum());

    // A checksum shorter than 8 bytes opens with no password.
    auto shortSum = makeToken("4000", kSeed);
    shortSum->setCryptoChecksum(ZEL::Tavolix::ZtpBytes(reinterpret_cast<const unsigned char*>("abc"), 3));
    // The flag makes the token count as protected although its seed is in clear, so a refusal
    // below can only come from the password check. Neither the empty password nor the checksum's
    // own text may pass it.
    shortSum->setHasCryptoChecksum(true);
    EXPECT_FALSE(change(shortSum, QString(), QString()));
    EXPECT_FALSE(change(shortSum, QStringLiteral("abc"), QString()));
}

}  // namespace
