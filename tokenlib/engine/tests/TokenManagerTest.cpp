// The token managers' common base: selection, adding and deleting through the manager's
// database, and the sticky last error.

#include "engine/tokens/Token.h"
#include "engine/tokens/TokenAttributes.h"
#include "engine/manager/TokenDatabase.h"
#include "engine/manager/TokenManager.h"
#include "plugin/ZtpQString.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

using namespace ZEL::Tavolix;

namespace {

// Sets nothing but the serial number, the one attribute these tests look at; the others keep the
// defaults of TokenAttributes.
std::shared_ptr<Token> tokenWithSerial(const QString& serial) {
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(ZtpBytes::fromQString(serial));
    auto token = std::make_shared<Token>();
    token->setAttributes(attributes);
    return token;
}

// Stands in for a real token store: it notes the serial of each add or delete before returning the
// scripted result, so refused calls are in the lists too. It keeps no tokens itself.
class RecordingDatabase : public TokenDatabase {
public:
    int refresh() override { return 0; }
    int addToken(std::shared_ptr<Token> token) override {
        added << ztpToQString(token->serialNumber());
        return addResult;
    }
    int deleteToken(const QString& serial) override {
        deleted << serial;
        return deleteResult;
    }

    // Zero means success; a test sets another value to make the database refuse, and expects the
    // manager to pass that number on unchanged.
    int addResult = 0;
    int deleteResult = 0;
    QStringList added;
    QStringList deleted;
};

// The smallest manager: its list is a map, its database a recording one (or none).
class MapTokenManager : public TokenManager {
public:
    int loadTokens() override { return 0; }
    int setTokenLabel(const QString&) override { return 0; }
    // Returns null once a test has reset the member, which is how the cases without a database are
    // produced.
    std::shared_ptr<TokenDatabase> tokenDatabase() override { return database; }
    int refresh() override { return 0; }
    bool hasToken(const QString& serial) override { return tokens.contains(serial); }
    // QMap::remove gives the number of entries removed, so forgetting an unlisted serial yields 0
    // and is no error at this level.
    int forgetToken(const QString& serial) override { return static_cast<int>(tokens.remove(serial)); }
    void rememberToken(const QString& serial, std::shared_ptr<Token> token) override { tokens.insert(serial, token); }

    std::shared_ptr<RecordingDatabase> database = std::make_shared<RecordingDatabase>();
    QMap<QString, std::shared_ptr<Token>> tokens;
};

class TokenManagerBase : public ::testing::Test {
protected:
    // Puts the tokens straight into the map instead of calling addToken, so that the selection and
    // the last error are still untouched when a test begins.
    void SetUp() override {
        manager.tokens.insert("1000", tokenWithSerial("1000"));
        manager.tokens.insert("2000", tokenWithSerial("2000"));
    }
    MapTokenManager manager;
};

TEST_F(TokenManagerBase, StartsWithoutSelectionOrError) {
    EXPECT_EQ(manager.selectedSerial(), "");
    EXPECT_EQ(manager.lastError(), 0);
    EXPECT_EQ(manager.errorString(), "No Error Reported");
}

// A refused selection must leave the previous one standing: after "3000" fails, "2000" is still
// selected. The empty serial is accepted although it is not in the list.
TEST_F(TokenManagerBase, SelectsOnlyListedSerialsOrNone) {
    EXPECT_EQ(manager.selectToken("2000"), 0);
    EXPECT_EQ(manager.selectedSerial(), "2000");
    EXPECT_EQ(manager.selectToken("3000"), kTokenManagerNoSuchToken);
    EXPECT_EQ(manager.selectedSerial(), "2000");
    EXPECT_EQ(manager.lastError(), kTokenManagerNoSuchToken);
    EXPECT_EQ(manager.selectToken("200"), kTokenManagerNoSuchToken);  // no prefix match
    EXPECT_EQ(manager.selectToken(""), 0);                             // empty clears the selection
    EXPECT_EQ(manager.selectedSerial(), "");
}

// Follows the stored code through 0, 32, 0 and 1: a zero changes nothing, while a later nonzero
// code replaces the earlier one, so 32 gives way to 1.
TEST_F(TokenManagerBase, LastErrorIsStickyAndZeroNeverClearsIt) {
    manager.setLastError(0);
    EXPECT_EQ(manager.lastError(), 0);
    manager.setLastError(32);
    manager.setLastError(0);
    EXPECT_EQ(manager.lastError(), 32);
    EXPECT_EQ(manager.errorString(), "Error #32");
    manager.setLastError(1);
    EXPECT_EQ(manager.errorString(), "Error #1");
    // A successful call after a failed one leaves the earlier code showing.
    EXPECT_EQ(manager.selectToken("1000"), 0);
    EXPECT_EQ(manager.errorString(), "Error #1");
}

// Runs each outcome of addToken through one table, checking the result, the last error, the list
// and the selection together.
TEST_F(TokenManagerBase, AddingTokens) {
    struct Case {
        const char* name;
        const char* serial;  // nullptr: no token at all
        bool database;
        int databaseResult;
        int expected;
        bool listed;  // the serial is in the list afterwards
        const char* selected;
    };
    // Only the last row may change the list or the selection: a successful add also selects the
    // new token. In the row with result 46 the database's own number has to come back as it is.
    const Case cases[] = {
        {"null token", nullptr, true, 0, kTokenManagerFailure, false, ""},
        {"already listed", "1000", true, 0, kTokenManagerDuplicateToken, true, ""},
        {"no database", "3000", false, 0, kTokenManagerFailure, false, ""},
        {"database refuses", "3000", true, 46, 46, false, ""},
        {"added", "3000", true, 0, 0, true, "3000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager for each row is necessary because the last error is sticky: with a
        // shared one, the "added" row would still show 46 instead of 0.
        MapTokenManager m;
        m.tokens.insert("1000", tokenWithSerial("1000"));
        if (c.database) {
            m.database->addResult = c.databaseResult;
        } else {
            m.database.reset();
        }
        // A row without a serial passes a null token, so the list check below is skipped for it.
        const int result = m.addToken(c.serial ? tokenWithSerial(c.serial) : nullptr);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(m.lastError(), c.expected);
        EXPECT_EQ(m.selectedSerial(), c.selected);
        if (c.serial) {
            EXPECT_EQ(m.tokens.contains(c.serial), c.listed);
        }
        // The duplicate has to be found in the manager's list before the database is asked;
        // otherwise the database would have recorded the serial.
        if (m.database && c.expected == kTokenManagerDuplicateToken) {
            EXPECT_TRUE(m.database->added.isEmpty());
        }
    }
}

// Walks one manager through deletion with nothing selected, with a refusing database, with success
// and without a database. The steps build on each other, so their order matters.
TEST_F(TokenManagerBase, DeletingTheSelectedTokenKeepsTheSelection) {
    EXPECT_EQ(manager.deleteSelectedToken(), kTokenManagerFailure);  // nothing selected
    EXPECT_TRUE(manager.database->deleted.isEmpty());
    ASSERT_EQ(manager.selectToken("1000"), kTokenManagerOk);

    // When the database refuses, the token must stay listed, or the list and the store would
    // disagree.
    manager.database->deleteResult = 32;
    EXPECT_EQ(manager.deleteSelectedToken(), 32);
    EXPECT_EQ(manager.lastError(), 32);
    EXPECT_TRUE(manager.tokens.contains("1000"));

    manager.database->deleteResult = 0;
    EXPECT_EQ(manager.deleteSelectedToken(), 0);
    EXPECT_FALSE(manager.tokens.contains("1000"));
    // The selection still names "1000" although that token is gone, so code using selectedSerial
    // after a deletion cannot assume the serial is listed.
    EXPECT_EQ(manager.selectedSerial(), "1000");
    // Two entries are expected: the refused attempt reached the database as well as the successful
    // one, while the call without a selection did not.
    EXPECT_EQ(manager.database->deleted, QStringList({"1000", "1000"}));

    manager.database.reset();
    EXPECT_EQ(manager.deleteSelectedToken(), kTokenManagerFailure);
}

}  // namespace
