/*
 * Builds and takes down the isolated surroundings of an engine test. SetUp lays out folders under
 * the temporary directory, points environment variables and the install-folder provider at them,
 * moves the process into the work folder and empties the logging setup. Much of this is
 * process-wide state, so TearDown has to put it back before the next test runs. In between,
 * helpers open the settings stores, write files with distinct times, and route log output to a
 * file that can be read back.
 */
#include "EngineTestSupport.h"

#include "engine/policy/SettingsStores.h"
#include "platform/InstallFolders.h"
#include "platform/SettingsLocator.h"
#include "platform/ShellFolders.h"

#include <log4cxx/fileappender.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/spi/loggerrepository.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>

namespace zel::test {
namespace {

class FakeInstallFolders : public ZEL::Platform::InstallFolders {
public:
    FakeInstallFolders(QString executable, QString library) : m_executable(executable), m_library(library) {}
    QString executableFolder() const override { return m_executable; }
    QString libraryFolder() const override { return m_library; }

private:
    QString m_executable;
    QString m_library;
};

// Resetting detaches earlier appenders; the configured flag is cleared explicitly so that the
// repository also reports itself as not set up.
void resetRepository() {
    log4cxx::LogManager::resetConfiguration();
    log4cxx::LogManager::getLoggerRepository()->setConfigured(false);
}

}  // namespace

void EngineTest::SetUp() {
    work = dir / "work";
    libraryDir = dir / "install/library";
    executableDir = dir / "install/desktop";
    commonData = dir / "common";
    userData = dir / "userdata";
    // The common and user data folders are only named here, so a test that needs them must create
    // them.
    for (const auto& p : {work, libraryDir, executableDir}) std::filesystem::create_directories(p);
    env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
    env.set(ZEL::Platform::kCommonDataVariable, commonData.string());
    env.set("XDG_DATA_HOME", userData.string());
    m_oldWorkingDirectory = std::filesystem::current_path();
    std::filesystem::current_path(work);
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    ZEL::Platform::setInstallFolders(
        std::make_shared<FakeInstallFolders>(q(executableDir) + "/", q(libraryDir) + "/"));
    resetRepository();
}

// The log reset comes first so that the capture's appender lets go of its file while the temporary
// directory still exists.
void EngineTest::TearDown() {
    resetRepository();
    ZEL::Platform::setInstallFolders(nullptr);
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    std::filesystem::current_path(m_oldWorkingDirectory);
}

// Each call opens a fresh object on the same file; changes reach disk on sync() or when that
// object is destroyed.
QSettings EngineTest::libraryMachine() const {
    return QSettings(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, "Zel",
                                                                  "Software Token\\Library"),
                     QSettings::IniFormat);
}
QSettings EngineTest::libraryUser() const {
    return QSettings(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::User, "Zel",
                                                                  "Software Token\\Library"),
                     QSettings::IniFormat);
}
QSettings EngineTest::desktopMachine() const {
    return QSettings(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, "Zel",
                                                                  "Software Token\\Desktop"),
                     QSettings::IniFormat);
}
QSettings EngineTest::policies() const {
    return QSettings(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine,
                                                                  "Policies\\Zel", "Software Token"),
                     QSettings::IniFormat);
}

void EngineTest::useIniMode(const std::string& tavolixIni) {
    writeWorkFile("Tavolix.ini", tavolixIni);
    // Affects only QSettings built without an explicit format, so the store helpers above behave
    // the same in either mode.
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

// The chmod makes the mode exact whatever the umask, and leaves the modification time alone.
void EngineTest::writeWorkFile(const std::string& name, const std::string& content, unsigned mode) {
    const auto path = work / name;
    writeBehindQSettings(path, content);
    ::chmod(path.c_str(), mode);
}

void EngineTest::writeBehindQSettings(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so no late flush can overwrite the
    // time set next.
    std::ofstream(path, std::ios::trunc) << content;
    // Two writes at the same instant T get T+1 s and T+2 s.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() +
                                               std::chrono::seconds(++m_writes));
}

void EngineTest::startLogCapture() {
    m_capture = dir / "captured.log";
    log4cxx::LayoutPtr layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%p %c - %m%n"));
    // False means truncate, so a capture starts empty.
    log4cxx::AppenderPtr appender = std::make_shared<log4cxx::FileAppender>(layout, m_capture.string(), false);
    auto root = log4cxx::Logger::getRootLogger();
    root->addAppender(appender);
    root->setLevel(log4cxx::Level::getDebug());
}

// Gives an empty string if no capture was started, since the file cannot be opened.
std::string EngineTest::capturedLog() const {
    std::ifstream in(m_capture);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zel::test
