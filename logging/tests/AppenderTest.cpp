/*
 * Checks the rolling appender from construction to roll-over, using real files in the test's own
 * folder. The tests build a facade appender, attach it to the root logger and log through the
 * static functions, whose events climb from their category to the root. What was written is then
 * read back from disk. Further checks cover how copies share one appender and how attaching makes
 * a separate one.
 */
#include "LogTestSupport.h"

#include <ZelLogger/ZelLogger.h>

#include <filesystem>

namespace zel::test {
namespace {

using ZelLogger::Level;
using ZelLogger::Logger;
using ZelLogger::RollingFileAppender;

using AppenderTest = LogTest;

// The file must exist straight after construction, with no logger involved. The setters are then
// read back one by one, the size both as a byte count and as text with a unit.
TEST_F(AppenderTest, ConstructionOpensTheFileAndReadsTheSizes) {
    auto path = file("Zel_Software_Token_Log.txt");
    RollingFileAppender appender(path.c_str(), "1MB", 1, kProductPattern);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(appender.getMaxFileSize(), 1024L * 1024L);
    EXPECT_EQ(appender.getMaxBackupIndex(), 1);
    EXPECT_EQ(appender.getFile(), path);
    EXPECT_EQ(appender.getLayout(), kProductPattern);

    appender.setMaxFileSize(4096);
    EXPECT_EQ(appender.getMaxFileSize(), 4096);
    appender.setMaxFileSize("10KB");
    EXPECT_EQ(appender.getMaxFileSize(), 10 * 1024);
    appender.setMaxBackupIndex(3);
    EXPECT_EQ(appender.getMaxBackupIndex(), 3);
    appender.setName(L"wide name");
    EXPECT_EQ(appender.getName(), "wide name");
    appender.setFile(std::string("elsewhere.log"));
    EXPECT_EQ(appender.getFile(), "elsewhere.log");
}

// addAppender takes the construction pattern, not one set later, and the attached
// appender keeps writing after the facade appender is gone.
TEST_F(AppenderTest, AttachedAppenderOutlivesTheFacadeAndUsesTheConstructionPattern) {
    auto path = file("log.txt");
    {
        auto appender = std::make_shared<RollingFileAppender>(path.c_str(), "1MB", 1, "[%p] %m%n");
        appender->setLayout("%m%n");
        EXPECT_EQ(appender->getLayout(), "[%p] %m%n");
        appender->setName("ZEL_SOFTWARE_TOKEN_ROLLING_FILE_APPENDER");
        // The name was set before this call on purpose: the attached appender takes it over here,
        // and the scope then ends the facade appender's life.
        Logger::getRootLogger()->addAppender(appender);
    }
    auto root = Logger::getRootLogger();
    root->setLevel(Level::toLevel("INFO"));
    EXPECT_TRUE(root->hasAppender("ZEL_SOFTWARE_TOKEN_ROLLING_FILE_APPENDER"));
    // The appender sits on the root, so another logger does not report it, although its events
    // would arrive there.
    EXPECT_FALSE(Logger::getLogger("other")->hasAppender("ZEL_SOFTWARE_TOKEN_ROLLING_FILE_APPENDER"));
    Logger::logInfo("Software Token Library", "still writing");
    // The "[INFO] " prefix proves that the construction pattern is in force; the later "%m%n"
    // would have left it out.
    EXPECT_EQ(readFile(path), "[INFO] still writing\n");
}

// Copies share one underlying appender: destroying them in any order frees it once
// (AddressSanitizer checks the rest), and a setting made through one is seen by all.
TEST_F(AppenderTest, CopiesShareOneUnderlyingAppender) {
    auto path = file("shared.log");
    auto original = std::make_unique<RollingFileAppender>(path.c_str(), "1MB", 1, "%m%n");
    RollingFileAppender copy(*original);
    RollingFileAppender assigned(file("other.log").c_str(), "2MB", 2, "%p%n");
    // assigned started with its own file and limits; after the assignment it refers to the
    // appender of shared.log, as the name and file checks show.
    assigned = copy;
    original->setName("one");
    EXPECT_EQ(copy.getName(), "one");
    EXPECT_EQ(assigned.getName(), "one");
    EXPECT_EQ(assigned.getFile(), path);
    // The first owner goes while two copies remain, so the appender has to stay usable through
    // them.
    original.reset();
    EXPECT_EQ(copy.getMaxFileSize(), 1024L * 1024L);

    ZelLogger::Appender& base = copy;
    // The name is set through a base reference to copy and read through assigned, so the call must
    // reach the appender that both share.
    base.setName("through the base");
    EXPECT_EQ(assigned.getName(), "through the base");
}

// addAppender builds a new log4cxx appender on each call, so log4cxx sees two different objects
// and keeps both. One event is therefore written twice to the same file.
TEST_F(AppenderTest, AddingTwiceAttachesTwoAppenders) {
    auto path = file("twice.log");
    auto appender = std::make_shared<RollingFileAppender>(path.c_str(), "1MB", 1, "%m%n");
    auto root = Logger::getRootLogger();
    root->addAppender(appender);
    root->addAppender(appender);
    root->setLevel(Level::toLevel("INFO"));
    Logger::logInfo("x", "once");
    EXPECT_EQ(readFile(path), "once\nonce\n");
}

// At the size limit the file rolls over into one backup; older content is dropped.
TEST_F(AppenderTest, RollsOverAndKeepsOneBackup) {
    auto path = file("roll.log");
    auto appender = std::make_shared<RollingFileAppender>(path.c_str(), "1KB", 1, "%m%n");
    auto root = Logger::getRootLogger();
    root->addAppender(appender);
    root->setLevel(Level::toLevel("INFO"));
    std::vector<std::string> written;
    for (int i = 0; i < 200; ++i) {
        written.push_back("line " + std::to_string(i) + std::string(20, '.'));
        Logger::logInfo("Software Token Library", written.back());
    }
    EXPECT_TRUE(std::filesystem::exists(path + ".1"));
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
    // The 64 spare bytes leave room for the line that crosses the limit, which is at most 29 bytes
    // long.
    EXPECT_LE(std::filesystem::file_size(path), 1024u + 64u);
    EXPECT_LE(std::filesystem::file_size(path + ".1"), 1024u + 64u);

    // The backup followed by the current file is an unbroken tail of what was written.
    auto kept = lines(readFile(path + ".1") + readFile(path));
    ASSERT_FALSE(kept.empty());
    // Fewer lines kept than written shows that old content was dropped. It also keeps the iterator
    // subtraction below inside the vector, which is why this is an ASSERT.
    ASSERT_LT(kept.size(), written.size());
    std::vector<std::string> tail(written.end() - static_cast<long>(kept.size()), written.end());
    EXPECT_EQ(kept, tail);
}

}  // namespace
}  // namespace zel::test
