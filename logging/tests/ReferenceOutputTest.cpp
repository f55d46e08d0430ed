// The log file written through the facade must be what log4cxx itself writes with the same
// settings, line for line, once the time stamps are masked.

#include "LogTestSupport.h"

#include <ZelLogger/ZelLogger.h>

#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/rollingfileappender.h>

#include <regex>

namespace zel::test {
namespace {

using ZelLogger::Logger;

// The logger name shared by both writers; the wide calls below spell it out again and must match
// it.
const char* const kCategory = "Software Token Library";

// Writes six events through differing overloads, so the comparison also covers the text
// conversions: narrow and wide, strings and C strings, category and Logger pointer.
void writeThroughFacade() {
    Logger::logDebug(kCategory, "Logger Initialized");
    Logger::logInfo(std::string(kCategory), std::string("Settings read"));
    Logger::logWarn(std::wstring(L"Software Token Library"), std::wstring(L"wide message \u00e9"));
    Logger::logError(L"Software Token Library.Store", L"cannot open store");
    Logger::logFatal(Logger::getLogger(kCategory), "fatal");
    Logger::logInfo(kCategory, "");  // an empty message still makes a line
}

// Must mirror writeThroughFacade event for event, with the same order, levels, categories and
// texts, since the files are compared line by line. The macros are log4cxx's own way of logging
// and serve as the yardstick.
void writeThroughLog4cxx() {
    auto main = log4cxx::Logger::getLogger(kCategory);
    auto store = log4cxx::Logger::getLogger("Software Token Library.Store");
    LOG4CXX_DEBUG(main, "Logger Initialized");
    LOG4CXX_INFO(main, "Settings read");
    LOG4CXX_WARN(main, L"wide message \u00e9");
    LOG4CXX_ERROR(store, L"cannot open store");
    LOG4CXX_FATAL(main, "fatal");
    LOG4CXX_INFO(main, "");
}

// Replaces the leading time of each line with "<time> ", so that files written at different
// moments can be compared.
std::vector<std::string> masked(const std::string& content) {
    // Follows the date part of kProductPattern, including the space after it, and is anchored to
    // the line start so that message text is never masked. A change to that date format needs a
    // change here.
    static const std::regex stamp(R"(^\d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d )");
    std::vector<std::string> out;
    for (const auto& line : lines(content)) {
        // A line without a stamp is reported but still kept, so the later comparison shows it too.
        EXPECT_TRUE(std::regex_search(line, stamp)) << line;
        out.push_back(std::regex_replace(line, stamp, "<time> "));
    }
    return out;
}

using ReferenceOutput = LogTest;

TEST_F(ReferenceOutput, FacadeFileMatchesLog4cxxLineForLine) {
    auto root = log4cxx::Logger::getRootLogger();
    // DEBUG is the lowest level that the two writers use, so all six events get through.
    root->setLevel(log4cxx::Level::getDebug());

    auto facadeFile = file("facade.log");
    auto appender = std::make_shared<ZelLogger::RollingFileAppender>(facadeFile.c_str(), "1MB", 1,
                                                                      kProductPattern);
    appender->setName("ZEL_SOFTWARE_TOKEN_ROLLING_FILE_APPENDER");
    Logger::getRootLogger()->addAppender(appender);
    writeThroughFacade();
    // The facade's appender has to go before the reference is written, or its file would receive
    // the second set of events as well.
    root->removeAllAppenders();

    // Set up with the same pattern, size limit and backup count as the facade's appender, leaving
    // the route through the facade as the difference under test.
    auto reference = std::make_shared<log4cxx::rolling::RollingFileAppender>();
    reference->setLayout(std::make_shared<log4cxx::PatternLayout>(kProductPattern));
    reference->setFile(file("reference.log"));
    reference->setMaxFileSize("1MB");
    reference->setMaxBackupIndex(1);
    log4cxx::helpers::Pool pool;
    reference->activateOptions(pool);
    root->addAppender(reference);
    writeThroughLog4cxx();
    root->removeAllAppenders();

    auto ours = masked(readFile(facadeFile));
    auto theirs = masked(readFile(file("reference.log")));
    // The count is checked on its own because two files that lacked the same lines would still
    // compare equal.
    EXPECT_EQ(ours.size(), 6u);
    EXPECT_EQ(ours, theirs);
}

}  // namespace
}  // namespace zel::test
