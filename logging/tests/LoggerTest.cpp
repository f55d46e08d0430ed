/*
 * Checks the logger facade against the log4cxx loggers behind it: shared settings, inherited
 * levels, the static logging forms and the appender lookup. Most output tests attach a plain
 * log4cxx file appender to the root, log through the facade and compare the whole file. The
 * repository lasts for the whole process, so a test that depends on a logger being new needs a
 * name that no other test uses.
 */
#include "LogTestSupport.h"

#include <ZelLogger/ZelLogger.h>

#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/writerappender.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/pool.h>

namespace zel::test {
namespace {

using ZelLogger::Level;
using ZelLogger::Logger;

// The level must not be null, so this suits only loggers that have a level of their own.
std::string levelName(const std::shared_ptr<Level>& level) {
    std::string name;
    level->toString(name);
    return name;
}

// Attaches a plain log4cxx file appender with the given pattern to the root logger.
void captureRoot(const std::string& path, const std::string& pattern) {
    // The last argument turns appending off, so the file starts empty and can be compared as a
    // whole.
    auto appender = std::make_shared<log4cxx::FileAppender>(
        std::make_shared<log4cxx::PatternLayout>(pattern), path, false);
    log4cxx::Logger::getRootLogger()->addAppender(appender);
}

using LoggerTest = LogTest;

// The two facades are different objects over one log4cxx logger. Each setting is therefore made
// through one and read through the other.
TEST_F(LoggerTest, LoggersOfOneNameShareTheirSettings) {
    auto first = Logger::getLogger("Software Token Library");
    auto second = Logger::getLogger(L"Software Token Library");
    EXPECT_NE(first, second);
    std::string name;
    second->getName(name);
    EXPECT_EQ(name, "Software Token Library");

    // A logger without a level of its own answers with an empty pointer.
    EXPECT_EQ(first->getLevel(), nullptr);
    first->setLevel(Level::toLevel("WARN"));
    EXPECT_EQ(levelName(second->getLevel()), "WARN");
    EXPECT_TRUE(second->isWarnEnabled());
    EXPECT_FALSE(second->isInfoEnabled());

    EXPECT_TRUE(first->getAdditivity());
    second->setAdditivity(false);
    EXPECT_FALSE(first->getAdditivity());

    std::wstring rootName;
    Logger::getRootLogger()->getName(rootName);
    EXPECT_EQ(rootName, L"root");
}

// A logger without its own level still filters: getLevel is empty, yet the root's ERROR decides
// what is enabled.
TEST_F(LoggerTest, NewCategoryInheritsTheRootLevel) {
    Logger::getRootLogger()->setLevel(Level::toLevel("ERROR"));
    auto fresh = Logger::getLogger("never.seen.before");
    EXPECT_EQ(fresh->getLevel(), nullptr);
    EXPECT_FALSE(fresh->isInfoEnabled());
    EXPECT_TRUE(fresh->isErrorEnabled());
}

TEST_F(LoggerTest, DisabledLevelWritesNothingButCreatesTheLogger) {
    captureRoot(file("out.log"), "%p %c %m%n");
    Logger::getRootLogger()->setLevel(Level::toLevel("ERROR"));
    // A category of its own, since the repository outlives each test in one process.
    EXPECT_EQ(log4cxx::LogManager::exists("Software Token Library.Debug"), nullptr);
    // The event is dropped at level ERROR, but the call looks its logger up first, and that lookup
    // creates it. This is why exists changes its answer.
    Logger::logDebug("Software Token Library.Debug", "Logger Initialized");
    EXPECT_NE(log4cxx::LogManager::exists("Software Token Library.Debug"), nullptr);
    Logger::logError(std::string("Software Token Library"), std::string("failed"));
    // Only the ERROR line is there, so the dropped DEBUG event left nothing behind.
    EXPECT_EQ(readFile(dir / "out.log"), "ERROR Software Token Library failed\n");
}

// Every static form reaches the logger it names, at its own level, with its text.
TEST_F(LoggerTest, StaticFormsLogAtTheirLevels) {
    captureRoot(file("out.log"), "%p|%c|%m%n");
    // The level has to be opened fully, because the events below include TRACE, which a root at
    // DEBUG would drop.
    Logger::getRootLogger()->setLevel(Level::toLevel("ALL"));
    auto byPointer = Logger::getLogger("ptr");
    // Each call carries its own number, so a missing, repeated or misrouted event shows up in the
    // comparison. The calls mix narrow and wide, strings and C strings, category and pointer
    // forms; the last two use the member functions instead.
    Logger::logDebug(std::string("a"), std::string("1"));
    Logger::logInfo(std::wstring(L"b"), std::wstring(L"2"));
    Logger::logWarn("c", "3");
    Logger::logError(L"d", L"4");
    Logger::logFatal(byPointer, std::string("5"));
    Logger::logDebug(byPointer, std::wstring(L"6"));
    Logger::logInfo(byPointer, "7");
    Logger::logWarn(byPointer, L"8");
    byPointer->trace("9");
    byPointer->error(std::wstring(L"10"));
    EXPECT_EQ(readFile(dir / "out.log"),
              "DEBUG|a|1\nINFO|b|2\nWARN|c|3\nERROR|d|4\nFATAL|ptr|5\nDEBUG|ptr|6\n"
              "INFO|ptr|7\nWARN|ptr|8\nTRACE|ptr|9\nERROR|ptr|10\n");
}

// %F prints the file name recorded with the event. It must be the facade's fixed "logger", not the
// name of this source file.
TEST_F(LoggerTest, EventsCarryTheFacadeLocation) {
    captureRoot(file("out.log"), "%F|%m%n");
    Logger::getRootLogger()->setLevel(Level::toLevel("DEBUG"));
    Logger::logDebug("Software Token Library", "here");
    EXPECT_EQ(readFile(dir / "out.log"), "logger|here\n");
}

TEST_F(LoggerTest, HasAppenderAnswersByExactName) {
    captureRoot(file("out.log"), "%m%n");
    // The fixture's reset emptied the root, so the first appender is the one just attached.
    log4cxx::Logger::getRootLogger()->getAllAppenders().front()->setName("CAPTURE");
    auto root = Logger::getRootLogger();
    EXPECT_TRUE(root->hasAppender("CAPTURE"));
    EXPECT_TRUE(root->hasAppender(L"CAPTURE"));
    EXPECT_TRUE(root->hasAppender(std::string("CAPTURE")));
    EXPECT_TRUE(root->hasAppender(std::wstring(L"CAPTURE")));
    // Case counts in appender names, unlike in level texts.
    EXPECT_FALSE(root->hasAppender("capture"));
    // The child passes its events up to the root's appender but does not own it, so the answer is
    // false.
    EXPECT_FALSE(Logger::getLogger("child")->hasAppender("CAPTURE"));
}

}  // namespace
}  // namespace zel::test
