// The plug-in's token database and manager over the store file: first open, keys read back
// in another process, a corrupt store kept aside, MAC mismatches.

#include "TokenDatabaseFixture.h"

#include <fstream>

namespace {

using namespace ZEL::Store;
using store_test::text;
using store_test::TokenDatabase;
using store_test::TwoProcesses;

TEST_F(TokenDatabase, FirstOpenMakesFolderStoreAndKeys) {
    std::filesystem::remove_all(dir / "store");
    setMachine("DatabasePath", QString::fromStdString((dir / "store/deeper").string()));
    const auto file = dir / "store/deeper/ZelTavolixStorageS";
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_TRUE(databaseKeyExists());
    EXPECT_TRUE(verifyDevicePassword(SecureBuffer()));
    EXPECT_EQ(log(), "");
    // A second open finds the keys and keeps them.
    SecretBytes before, after;
    ASSERT_TRUE(getSecret(before, kKeysInStore, true));
    SQLTokenDatabase again;
    ASSERT_EQ(again.refresh(), kDatabaseOk);
    ASSERT_TRUE(getSecret(after, kKeysInStore, true));
    EXPECT_EQ(before, after);
}

TEST_F(TokenDatabase, SharedStoreIsNeverWritableByOthers) {
    setMachine("SingleDatabase", true);
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    EXPECT_EQ(modeOf(storeFile()), 0644u);
}

TEST_F(TokenDatabase, StoredKeyWithoutChecksumFailsSilently) {
    {
        SQLTokenDatabase database;
        ASSERT_EQ(database.refresh(), kDatabaseOk);
    }
    ASSERT_TRUE(removeChecksum(kKeysInStore));
    SQLTokenDatabase database;
    EXPECT_EQ(database.refresh(), kDatabaseNotOpened);
    EXPECT_EQ(log(), "");
}

TEST_F(TokenDatabase, CorruptStoreIsKeptAsideAndMadeAnew) {
    std::ofstream(storeFile()) << std::string(8192, 'x');
    std::ofstream(storeFile().string() + "-journal") << "a stale journal";
    // The user is told by the failure, the log says where the damaged store lies, and the
    // next open finds the new store.
    PluginTokenManager first;
    EXPECT_EQ(first.loadTokens(), kDatabaseNotOpened);
    EXPECT_EQ(log(), "ERROR Zel Plugin - 26 Error - Zel database corruption detected\n"
                     "ERROR Zel Plugin - 26 Error - the damaged Zel database was kept as " +
                         storeFile().string() + ".corrupt\n");
    PluginTokenManager manager;
    ASSERT_EQ(manager.loadTokens(), kDatabaseOk);
    EXPECT_EQ(zel::test::readFile(storeFile().string() + ".corrupt"), std::string(8192, 'x'));
    // The stale journal never stays beside the new store (SQLite may have dropped it already).
    EXPECT_FALSE(std::filesystem::exists(storeFile().string() + "-journal"));
    ASSERT_TRUE(manager.tokenMap(true));
    EXPECT_TRUE(manager.tokenMap(true)->isEmpty());
    EXPECT_TRUE(verifyDevicePassword(SecureBuffer()));
    EXPECT_EQ(SQLTokenDatabase::asideName(QString::fromStdString(storeFile().string())),
              QString::fromStdString(storeFile().string() + ".corrupt.1"));
}

TEST_F(TokenDatabase, MacMismatchRefusesTheRowAndKeepsTheOthers) {
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    for (const char* serial : {"A", "B", "C"}) ASSERT_EQ(database.addToken(store_test::fullToken(serial)), 0);
    ASSERT_TRUE(store_test::rawExec(storeFile(), "UPDATE TOKENS SET LABEL = 'forged' WHERE SERIALNUMBER = 'B'"));
    EXPECT_EQ(serials(database), (std::set<std::string>{"A", "C"}));
    EXPECT_EQ(log(), "ERROR Zel Plugin - 26 Error - Zel database MAC mismatch\n");
    EXPECT_EQ(store_test::rawQuery(storeFile(), "SELECT count(*) FROM TOKENS"), std::vector<std::string>{"3"});
}

TEST_F(TokenDatabase, InaccessibleStoreIsLeftAsItIs) {
    std::filesystem::create_directories(storeFile());  // a folder where the file should be
    SQLTokenDatabase database;
    EXPECT_EQ(database.refresh(), kDatabaseNotOpened);
    EXPECT_EQ(log(), "ERROR Zel Plugin - 26 Error - Zel database refused: the store file " + storeFile().string() +
                         " is not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_directory(storeFile()));
}

TEST_F(TokenDatabase, PathOverTheLimit) {
    setMachine("DatabasePath", "/" + QString(300, 'p'));
    SQLTokenDatabase database;
    EXPECT_EQ(database.refresh(), kDatabaseNotOpened);
    EXPECT_EQ(log(), "ERROR Zel Plugin - 29 Error retrieving Zel database path\n");
}

TEST_F(TokenDatabase, KeysThatCannotBeStoredAreDrawnAgainNextTime) {
    store_test::FakeFacts noDevice = facts;
    noDevice.rootId.clear();
    noDevice.diskSize.clear();
    noDevice.machine.clear();  // the data protection keeps working: it has its own default
    useFacts(noDevice);
    {
        SQLTokenDatabase database;
        EXPECT_EQ(database.refresh(), kDatabaseNotOpened);
    }
    EXPECT_TRUE(std::filesystem::exists(storeFile()));
    EXPECT_FALSE(databaseKeyExists());
    useFacts(facts);
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    EXPECT_TRUE(databaseKeyExists());
}

TEST_F(TokenDatabase, DeleteAndLabel) {
    PluginTokenManager manager;
    ASSERT_EQ(manager.loadTokens(), kDatabaseOk);
    EXPECT_EQ(manager.setTokenLabel("x"), ZEL::Tavolix::kTokenManagerNoSelection);
    EXPECT_EQ(manager.lastError(), ZEL::Tavolix::kTokenManagerNoSelection);
    ASSERT_EQ(manager.addToken(store_test::fullToken("T1")), 0);
    EXPECT_EQ(manager.selectedSerial(), "T1");
    EXPECT_TRUE(manager.hasToken("T1"));
    ASSERT_EQ(manager.setTokenLabel(QString::fromUtf8("Bank ☃")), kDatabaseOk);
    ASSERT_EQ(manager.refresh(), kDatabaseOk);
    EXPECT_EQ(text(manager.tokenMap(true)->value("T1")->label()), "Bank ☃");
    EXPECT_EQ(manager.database()->deleteToken("none"), kDatabaseFailure);
    EXPECT_EQ(manager.database()->deleteToken("T1"), kDatabaseOk);
    EXPECT_EQ(manager.forgetToken("T1"), 1);
    EXPECT_FALSE(manager.hasToken("T1"));
}

TEST_F(TokenDatabase, PasscodeOfTheSelectedToken) {
    PluginTokenManager manager;
    ASSERT_EQ(manager.loadTokens(), kDatabaseOk);
    EXPECT_EQ(manager.computePasscode(1700000000u), nullptr);
    EXPECT_EQ(manager.lastError(), ZEL::Tavolix::kTokenManagerNoSuchToken);
    ASSERT_EQ(manager.addToken(store_test::fullToken("P1")), 0);
    const auto passcode = manager.computePasscode(1800000000u);
    ASSERT_NE(passcode, nullptr);
    auto expired = manager.computePasscode(2200000000u);  // after the token's death date
    EXPECT_EQ(expired, nullptr);
    EXPECT_EQ(manager.lastError(), 2);
}

TEST_F(TokenDatabase, WipeEmptiesTheTableAndKeepsTheKeys) {
    PluginTokenManager manager;
    ASSERT_EQ(manager.loadTokens(), kDatabaseOk);
    ASSERT_EQ(manager.addToken(store_test::fullToken("W1")), 0);
    SecretBytes before, after;
    ASSERT_TRUE(getSecret(before, kKeysInStore, true));
    ASSERT_EQ(manager.wipeStore(), kDatabaseOk);
    ASSERT_TRUE(getSecret(after, kKeysInStore, true));
    EXPECT_EQ(before, after);
    EXPECT_TRUE(serials(*manager.database()).empty());
}

TEST_F(TokenDatabase, FailingDeleteAllReportsFailure) {
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    ASSERT_TRUE(store_test::rawExec(storeFile(), "DROP TABLE TOKENS"));
    EXPECT_EQ(database.wipe(), kDatabaseFailure);
    ASSERT_EQ(database.refresh(), kDatabaseOk);  // the table is made again
    ASSERT_TRUE(store_test::rawExec(storeFile(), "DROP TABLE TOKENS"));
    EXPECT_EQ(database.recreate(false), kStoreFailure);
}

TEST_F(TwoProcesses, KeysMadeInOneProcessOpenInAnother) {
    child({"add", "X1"});
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    const auto map = database.readAllTokens();
    ASSERT_TRUE(map && map->contains("X1"));
    auto token = map->value("X1");
    ASSERT_TRUE(decipherTokenSeed(token, SecureBuffer()));
    EXPECT_EQ(text(token->seed()).substr(0, 10), "seed of X1");
    EXPECT_EQ(log(), "");
}

TEST_F(TwoProcesses, DeviceIdentifierIsTheSameInEveryProcess) {
    QString here;
    ASSERT_TRUE(compute_device_id(here));
    const std::string first = child({"deviceid"});
    EXPECT_EQ(first, here.toStdString() + "\n");
    EXPECT_EQ(child({"deviceid"}), first);
}

}  // namespace
