#pragma once

// The fixtures of the token database tests: a store on a fake machine with its log
// captured, and the same with a second process that sees the same machine.

#include "StoreTestSupport.h"

#include "database/PluginTokenManager.h"
#include "platform/SettingsLocator.h"
#include "protection/DatabaseKey.h"
#include "sql/StoreResult.h"

#include "harness/Process.h"

#include <log4cxx/fileappender.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

namespace store_test {

using namespace ZEL::Store;

inline constexpr const char* kMachineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";

class TokenDatabase : public KeyTest {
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

}  // namespace store_test
