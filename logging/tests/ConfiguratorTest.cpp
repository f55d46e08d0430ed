/*
 * Checks the ways of setting up the repository: a properties file, the basic defaults, and the
 * configured flag that guards a one-time set-up. The first two tests write a configuration into
 * the test's folder, load it through the facade, log a few events and compare the resulting file.
 * The others count the root's appenders through log4cxx directly, so that the facade is not judged
 * by its own answers.
 */
#include "LogTestSupport.h"

#include <ZelLogger/ZelLogger.h>

#include <log4cxx/logmanager.h>

namespace zel::test {
namespace {

using ZelLogger::Logger;

using ConfiguratorTest = LogTest;

TEST_F(ConfiguratorTest, PropertiesFileConfiguresTheRepository) {
    auto log = file("configured.log");
    auto config = dir / "LoggerConfig.txt";
    // The root gets level INFO and the appender R, while the category Quiet is raised to ERROR.
    // The log path is spliced in because it differs from run to run.
    writeFile(config,
              "log4j.rootLogger=INFO, R\n"
              "log4j.appender.R=org.apache.log4j.RollingFileAppender\n"
              "log4j.appender.R.File=" + log + "\n"
              "log4j.appender.R.MaxFileSize=1MB\n"
              "log4j.appender.R.MaxBackupIndex=1\n"
              "log4j.appender.R.layout=org.apache.log4j.PatternLayout\n"
              "log4j.appender.R.layout.ConversionPattern=%p %c - %m%n\n"
              "log4j.logger.Quiet=ERROR\n");
    ZelLogger::PropertyConfigurator::configure(config.string());

    EXPECT_TRUE(Logger::getRootLogger()->hasAppender("R"));
    Logger::logDebug("Software Token Library", "hidden");
    Logger::logInfo("Software Token Library", "shown");
    // Quiet's own ERROR level stops this event, though the root would allow INFO. The next one
    // passes and reaches R through additivity.
    Logger::logInfo("Quiet", "hidden");
    Logger::logError("Quiet", "shown too");
    EXPECT_EQ(readFile(log), "INFO Software Token Library - shown\nERROR Quiet - shown too\n");
}

TEST_F(ConfiguratorTest, InitializeWithPathIsThePropertyConfigurator) {
    auto log = file("wide.log");
    auto config = dir / "config.properties";
    writeFile(config,
              "log4j.rootLogger=WARN, F\n"
              "log4j.appender.F=org.apache.log4j.FileAppender\n"
              "log4j.appender.F.File=" + log + "\n"
              "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
              "log4j.appender.F.layout.ConversionPattern=%m%n\n");
    // Uses the wide C string form, so the path also goes through the wide conversion. With the
    // root at WARN, the INFO event is dropped and only the WARN one is written.
    Logger::initialize(config.wstring().c_str());
    Logger::logInfo("x", "hidden");
    Logger::logWarn("x", "shown");
    EXPECT_EQ(readFile(log), "shown\n");
}

TEST_F(ConfiguratorTest, BasicConfigurationAndItsReset) {
    ZelLogger::BasicConfigurator::configure();
    EXPECT_FALSE(log4cxx::Logger::getRootLogger()->getAllAppenders().empty());
    // The reset must leave the root without appenders; otherwise the check after initialize would
    // pass without initialize having done anything.
    ZelLogger::BasicConfigurator::resetConfiguration();
    EXPECT_TRUE(log4cxx::Logger::getRootLogger()->getAllAppenders().empty());
    Logger::initialize();
    EXPECT_FALSE(log4cxx::Logger::getRootLogger()->getAllAppenders().empty());
}

// The once-per-process set-up: the first component raises the flag and configures; a
// later one finds it raised and changes nothing.
TEST_F(ConfiguratorTest, ConfiguredFlagGuardsTheSetUpSequence) {
    auto setUpLogging = [&](const char* name) {
        // The flag is tested first and raised before anything is attached, so a second run of the
        // sequence returns without touching the root logger.
        if (ZelLogger::LogManager::isLoggerRepositoryInitialized()) return false;
        ZelLogger::LogManager::initializeLoggerRepository();
        auto appender = std::make_shared<ZelLogger::RollingFileAppender>(
            file(name).c_str(), "1MB", 1, kProductPattern);
        appender->setName("ZEL_SOFTWARE_TOKEN_ROLLING_FILE_APPENDER");
        Logger::getRootLogger()->addAppender(appender);
        return true;
    };
    // The flag belongs to the process-wide repository and may still be raised by an earlier test,
    // so it is lowered explicitly.
    log4cxx::LogManager::getLoggerRepository()->setConfigured(false);
    EXPECT_TRUE(setUpLogging("first.log"));
    EXPECT_TRUE(ZelLogger::LogManager::isLoggerRepositoryInitialized());
    EXPECT_FALSE(setUpLogging("second.log"));
    // One appender, not two: the second call returned before it built its own.
    EXPECT_EQ(log4cxx::Logger::getRootLogger()->getAllAppenders().size(), 1u);
}

}  // namespace
}  // namespace zel::test
