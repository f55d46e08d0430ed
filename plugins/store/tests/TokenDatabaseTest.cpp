// The plug-in's token database and manager over the store file: first open, keys read back,
// a corrupt store kept aside, MAC mismatches, and a writer killed at random moments.

#include "StoreTestSupport.h"

#include "database/PluginTokenManager.h"
#include "platform/SettingsLocator.h"
#include "protection/DatabaseKey.h"
#include "sql/StoreResult.h"

#include "harness/Process.h"

#include <log4cxx/fileappender.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>

#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace ZEL::Store;
using store_test::text;

constexpr const char* kMachineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";

class TokenDatabase : public store_test::KeyTest {
protected:
    void SetUp() override {
        KeyTest::SetUp();
        log4cxx::LogManager::resetConfiguration();
        auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%p %c - %m%n"));
        auto appender = std::make_shared<log4cxx::FileAppender>(layout, (dir / "captured.log").string(), false);
        log4cxx::Logger::getRootLogger()->addAppender(appender);
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getError());
    }
    void TearDown() override {
        log4cxx::LogManager::resetConfiguration();
        KeyTest::TearDown();
    }
    std::string log() const { return zel::test::readFile(dir / "captured.log"); }
    static mode_t modeOf(const std::filesystem::path& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    std::set<std::string> serials(SQLTokenDatabase& database) {
        std::set<std::string> out;
        const auto map = database.readAllTokens();
        EXPECT_TRUE(map);
        if (map) {
            for (auto it = map->begin(); it != map->end(); ++it) out.insert(it.key().toStdString());
        }
        return out;
    }
};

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
    PluginTokenManager manager;
    ASSERT_EQ(manager.loadTokens(), kDatabaseOk);
    EXPECT_EQ(log(), "ERROR Zel Plugin - 26 Error - Zel database corruption detected\n");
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
    EXPECT_EQ(log(), "ERROR Zel Plugin - 26 Error - Zel database access failure\n");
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
    EXPECT_EQ(manager.setTokenLabel("x"), kManagerNoSelection);
    EXPECT_EQ(manager.lastError(), kManagerNoSelection);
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
    EXPECT_EQ(manager.lastError(), kManagerNoSuchToken);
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

// The tests below run a second process on the same store and the same fake machine.
class TwoProcesses : public TokenDatabase {
protected:
    void SetUp() override {
        TokenDatabase::SetUp();
        const auto root = dir / "machine";
        std::filesystem::create_directories(root / "etc");
        std::filesystem::create_directories(root / "proc/sys/kernel");
        std::ofstream(root / "etc/machine-id") << kMachineId << "\n";
        std::ofstream(root / "proc/sys/kernel/hostname") << "fake-host\n";
        env.set(ZEL::Platform::kMachineFactsRootVariable, root.string());
        ZEL::Platform::setMachineFacts(
            std::make_shared<ZEL::Platform::SystemMachineFacts>(QString::fromStdString(root.string())));
    }
    std::string child(const std::vector<std::string>& args) {
        std::vector<std::string> argv{STORE_CHILD};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = zel::test::runProcess(argv);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }
};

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

// The writer: opens the store as a provider does and adds and deletes its own tokens
// without end, writing "+serial" or "-serial" to the pipe once each change is committed.
[[noreturn]] void churn(int out, const std::string& prefix, unsigned seed) {
    SQLTokenDatabase database;
    if (database.refresh() != kDatabaseOk) ::_exit(3);
    std::mt19937 random(seed);
    std::vector<std::string> added;
    for (unsigned n = 0;; ++n) {
        std::string line;
        if (!added.empty() && random() % 2 == 0) {
            const std::size_t pick = random() % added.size();
            const std::string serial = added[pick];
            if (database.deleteToken(QString::fromStdString(serial)) != kDatabaseOk) ::_exit(4);
            added.erase(added.begin() + static_cast<std::ptrdiff_t>(pick));
            line = "-" + serial + "\n";
        } else {
            const std::string serial = prefix + "-" + std::to_string(n);
            auto token = store_test::fullToken(serial);
            if (database.addToken(token) != kDatabaseOk) ::_exit(5);
            added.push_back(serial);
            line = "+" + serial + "\n";
        }
        if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(6);
    }
}

// One lane of the kill test: `rounds` writers on one store, each killed after a random
// number of committed changes; after each kill the store must open, every row must pass
// its MAC, every committed change must be there, and at most the one change under way may
// differ. Runs in a process of its own; answers what went wrong, or nothing.
std::string killLane(int lane, int rounds, unsigned seed) {
    constexpr unsigned kMostChangesBeforeKill = 12;
    std::mt19937 random(seed);
    std::set<std::string> expected;
    std::set<std::string> deleted;
    for (int round = 0; round < rounds; ++round) {
        const std::string where = "lane " + std::to_string(lane) + " round " + std::to_string(round) + ": ";
        const unsigned changes = random() % (kMostChangesBeforeKill + 1);
        const std::string prefix = "l" + std::to_string(lane) + "r" + std::to_string(round);
        const unsigned writerSeed = random();
        int out[2];
        if (::pipe(out) != 0) return where + "no pipe";
        const pid_t pid = ::fork();
        if (pid < 0) return where + "no fork";
        if (pid == 0) {
            ::close(out[0]);
            churn(out[1], prefix, writerSeed);
        }
        ::close(out[1]);
        FILE* lines = ::fdopen(out[0], "r");
        char line[256];
        auto apply = [&](std::string change) {
            if (!change.empty() && change.back() == '\n') change.pop_back();
            if (change.size() < 2) return;  // cut off by the kill: not a whole report
            if (change[0] == '+') {
                expected.insert(change.substr(1));
            } else {
                expected.erase(change.substr(1));
                deleted.insert(change.substr(1));
            }
        };
        for (unsigned seen = 0; seen < changes && std::fgets(line, sizeof line, lines) != nullptr; ++seen) apply(line);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // What the writer reported before it died is committed too.
        while (std::fgets(line, sizeof line, lines) != nullptr) apply(line);
        std::fclose(lines);
        if (!WIFSIGNALED(status)) return where + "the writer ended by itself, status " + std::to_string(status);

        SQLTokenDatabase database;
        if (database.refresh() != kDatabaseOk) return where + "the store did not open";
        std::shared_ptr<TokenList> tokens;
        if (const int loaded = database.store()->loadTokens(tokens); loaded != kStoreOk) {
            return where + "loading answered " + std::to_string(loaded);
        }
        std::set<std::string> present;
        for (const auto& token : *tokens) present.insert(text(token->serialNumber()));
        for (const auto& serial : deleted) {
            if (present.count(serial)) return where + "a deleted token came back: " + serial;
        }
        // The one change under way when the kill came, an add or a delete of this round's
        // own tokens, may or may not have landed; every other committed change has.
        int unreported = 0;
        for (auto it = expected.begin(); it != expected.end();) {
            if (present.count(*it)) {
                ++it;
                continue;
            }
            if (it->rfind(prefix + "-", 0) != 0) return where + "a committed token was lost: " + *it;
            ++unreported;
            deleted.insert(*it);
            it = expected.erase(it);
        }
        for (const auto& serial : present) {
            if (expected.count(serial)) continue;
            if (serial.rfind(prefix + "-", 0) != 0) return where + "a token nobody added: " + serial;
            ++unreported;
            expected.insert(serial);
        }
        if (unreported > 1) return where + std::to_string(unreported) + " changes differ from the reports";
    }
    return {};
}

// 200 writers killed at random moments, in four lanes of 50 that run side by side, each on
// a store of its own. The kills follow a random number of committed changes, so the test
// never waits on a clock.
TEST_F(TwoProcesses, WriterKilledAtRandomMomentsLosesNothingCommitted) {
    constexpr int kLanes = 4;
    constexpr int kRoundsPerLane = 50;
    struct Lane {
        pid_t pid;
        int report;
    };
    std::vector<Lane> lanes;
    for (int lane = 0; lane < kLanes; ++lane) {
        const auto settings = dir / ("lane" + std::to_string(lane));
        std::filesystem::create_directories(settings / "machine/Zel/Software Token");
        std::filesystem::create_directories(settings / "store");
        std::ofstream(settings / "machine/Zel/Software Token/Library.ini")
            << "[General]\nDatabasePath=" << (settings / "store").string() << "\n";
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            ::setenv(ZEL::Platform::kSettingsRootVariable, settings.c_str(), 1);
            const std::string error = killLane(lane, kRoundsPerLane, 20261214u + static_cast<unsigned>(lane));
            if (::write(report[1], error.data(), error.size()) < 0) ::_exit(2);
            ::_exit(error.empty() ? 0 : 1);
        }
        ::close(report[1]);
        lanes.push_back({pid, report[0]});
    }
    for (const Lane& lane : lanes) {
        std::string error;
        char buffer[512];
        for (ssize_t got; (got = ::read(lane.report, buffer, sizeof buffer)) > 0;) error.append(buffer, got);
        ::close(lane.report);
        int status = 0;
        ::waitpid(lane.pid, &status, 0);
        EXPECT_EQ(error, "");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(log(), "");
}

}  // namespace
