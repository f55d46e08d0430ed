// Writers killed at random moments while they add and delete tokens: every reopen
// succeeds, no committed change is lost, and no row fails its MAC.

#include "TokenDatabaseFixture.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ZEL::Store;
using store_test::text;
using store_test::TwoProcesses;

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

// One lane of the kill test: `rounds` writers on one made store, each killed after a random
// number of committed changes; after each kill the store must open, every row must pass
// its MAC, every committed change must be there, and at most the one change under way may
// differ. Runs in a process of its own; answers what went wrong, or nothing.
std::string killLane(int lane, int rounds, unsigned seed) {
    constexpr unsigned kMostChangesBeforeKill = 12;
    std::mt19937 random(seed);
    std::set<std::string> expected;
    std::set<std::string> deleted;
    // The store is made before the first writer starts: these kills fall in later writes
    // (CreationKillTest kills the process that makes the store).
    if (SQLTokenDatabase maker; maker.refresh() != kDatabaseOk) return "lane " + std::to_string(lane) + ": no store";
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
        if (const StoreResult loaded = database.store()->loadTokens(tokens); loaded != kStoreOk) {
            return where + "loading answered " + std::to_string(static_cast<int>(loaded));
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
