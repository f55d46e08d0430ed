// Logging is set up once per process: a properties file beside the library wins over the
// rolling file; the log file is never writable by others; the settings dump follows at DEBUG.

#include "EngineTestSupport.h"

#include "engine/runtime/LibraryLogging.h"

#include <ZelLogger/ZelLogger.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using namespace ZEL::Tavolix;
using zel::test::EngineTest;

// Shared ground for the tests below: the two places the log may land, a way to store the level,
// and readers for a file's text and rights. Tests that depend on a level store it first and then
// call initializeLibraryLogging, because that call reads the level while it sets logging up.
class LibraryLogging : public EngineTest {
protected:
    std::filesystem::path machineLog() const { return commonData / "Zel/Zel_Software_Token_Log.txt"; }
    std::filesystem::path userLog() const { return userData / "Zel/Zel_Software_Token_Log.txt"; }

    // The sync writes the value out before the store goes away, so the settings the library opens
    // for itself find it.
    void setLogLevel(const char* level) {
        auto store = libraryMachine();
        store.setValue("LogLevel", level);
        store.sync();
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file, so a test
    // that expects no text has to check that the file exists as well.
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The mask drops the file type bits and keeps the rights, so a plain file gives 0644 rather
    // than 0100644. A failed stat is reported with the path, and the result is then 0 because the
    // struct starts zeroed.
    static mode_t modeOf(const std::filesystem::path& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
};

// The umask belongs to the whole process, so the old one is put back when the scope ends, even
// when a failed ASSERT leaves the test early.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

TEST_F(LibraryLogging, RollingFileInTheMachineFolderNeverWritableByOthers) {
    UmaskGuard open(0);  // even a process that would create world-writable files
    setLogLevel("DEBUG");
    initializeLibraryLogging("Software Token Library");
    ASSERT_TRUE(std::filesystem::exists(machineLog()));
    // With a umask of 0 nothing is masked off: a file asked for with 0666 would stay 0666. The
    // 0644 here, and the folder's 0755, must therefore come from the library itself.
    EXPECT_EQ(modeOf(machineLog()), 0644u);
    EXPECT_EQ(modeOf(machineLog().parent_path()), 0755u);
    EXPECT_TRUE(ZelLogger::Logger::getRootLogger()->hasAppender("ZEL_SOFTWARE_TOKEN_ROLLING_FILE_APPENDER"));
    const std::string log = read(machineLog());
    EXPECT_NE(log.find(" DEBUG "), std::string::npos) << log;
    EXPECT_NE(log.find("Software Token Library - Logger Initialized"), std::string::npos) << log;
}

TEST_F(LibraryLogging, ExistingLogFileKeepsItsRights) {
    std::filesystem::create_directories(machineLog().parent_path());
    std::ofstream(machineLog()) << "";
    ::chmod(machineLog().c_str(), 0600);
    // The file is already there with 0600, narrower than the 0644 a new one gets, so a set-up that
    // applied its own rights to an existing file would show here.
    initializeLibraryLogging("Software Token Library");
    EXPECT_EQ(modeOf(machineLog()), 0600u);
    EXPECT_TRUE(ZelLogger::Logger::getRootLogger()->hasAppender("ZEL_SOFTWARE_TOKEN_ROLLING_FILE_APPENDER"));
}

TEST_F(LibraryLogging, UnusableMachineFolderLogsIntoTheUsersOwnFolder) {
    // The fixture made the machine's key in that folder; this machine has a file there instead.
    std::filesystem::remove_all(commonData);
    // A plain file in the folder's place makes creating anything below it fail for every user,
    // root included, which taking away rights would not do.
    std::ofstream(commonData) << "a file where the folder should be";
    setLogLevel("DEBUG");
    initializeLibraryLogging("Software Token Library");
    ASSERT_TRUE(std::filesystem::exists(userLog()));
    // 022 holds the write bits of group and others. The umask is not fixed in this test, so the
    // check covers those two bits and not an exact mode.
    EXPECT_EQ(modeOf(userLog()) & 022, 0u);
    EXPECT_NE(read(userLog()).find("Logger Initialized"), std::string::npos);
}

TEST_F(LibraryLogging, SetUpOncePerProcess) {
    setLogLevel("DEBUG");
    initializeLibraryLogging("Software Token Library");
    const std::string first = read(machineLog());
    setLogLevel("OFF");
    // With the file gone and the stored level now OFF, a second set-up would betray itself twice:
    // by a new file at this path and by a changed root level.
    std::filesystem::remove(machineLog());
    initializeLibraryLogging("Software Token Library");
    EXPECT_FALSE(std::filesystem::exists(machineLog()));  // the second call made nothing
    std::string level;
    ZelLogger::Logger::getRootLogger()->getLevel()->toString(level);
    EXPECT_EQ(level, "DEBUG");
    EXPECT_NE(first.find("Logger Initialized"), std::string::npos);
}

TEST_F(LibraryLogging, ARepositorySetUpByAnotherComponentIsLeftAlone) {
    // The repository exists before the library's call, which then has to add neither its file nor
    // its appender.
    ZelLogger::LogManager::initializeLoggerRepository();
    setLogLevel("DEBUG");
    initializeLibraryLogging("Software Token Library");
    EXPECT_FALSE(std::filesystem::exists(machineLog()));
    EXPECT_FALSE(ZelLogger::Logger::getRootLogger()->hasAppender("ZEL_SOFTWARE_TOKEN_ROLLING_FILE_APPENDER"));
}

TEST_F(LibraryLogging, LoggerConfigBesideTheLibraryMeansNoRollingFile) {
    const auto configured = dir / "configured.log";
    // The file asks for ERROR and its own appender F. Its pattern prints level, logger name and
    // message, which is why the record looked for below begins with DEBUG and the component's
    // name.
    std::ofstream(libraryDir / "LoggerConfig.txt")
        << "log4j.rootLogger=ERROR, F\n"
           "log4j.appender.F=org.apache.log4j.FileAppender\n"
           "log4j.appender.F.File=" << configured.string() << "\n"
           "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
           "log4j.appender.F.layout.ConversionPattern=%p %c - %m%n\n";
    setLogLevel("debug");  // overrides the file's ERROR
    initializeLibraryLogging("Software Token Library");
    EXPECT_FALSE(std::filesystem::exists(machineLog()));
    EXPECT_FALSE(std::filesystem::exists(userLog()));
    const std::string log = read(configured);
    EXPECT_NE(log.find("DEBUG Software Token Library - Logger Initialized"), std::string::npos) << log;
}

TEST_F(LibraryLogging, InstallFolderWithoutSeparatorRunsIntoTheFileName) {
    // If this file were found, its OFF setting would apply and no rolling file would be made, so
    // the machine log's existence shows that it was missed. The folder and the file name are
    // joined without a separator, as in /a/lib and LoggerConfig.txt giving /a/libLoggerConfig.txt.
    std::ofstream(libraryDir / "LoggerConfig.txt") << "log4j.rootLogger=OFF\n";
    auto store = libraryMachine();
    store.setValue("InstallDir", q(libraryDir));  // no trailing '/'
    store.sync();
    initializeLibraryLogging("Software Token Library");
    EXPECT_TRUE(std::filesystem::exists(machineLog()));
}

TEST_F(LibraryLogging, DebugLevelDumpsTheSettingsRightAfterTheFirstRecord) {
    setLogLevel("DEBUG");
    auto user = libraryUser();
    user.setValue("DefaultToken", "000111222333");
    user.setValue("Window1", "12345678");  // a tokencode: never logged
    user.setValue("Window2", "87654321");
    // The length is given because the value is binary: two control bytes and six letters make 8.
    user.setValue("Protected", QByteArray("\x01\x02secret", 8));
    user.sync();
    auto policy = policies();
    policy.setValue("VpnMode", true);
    policy.sync();
    initializeLibraryLogging("Software Token Library");
    const std::string log = read(machineLog());
    const auto initialised = log.find("Logger Initialized\n");
    ASSERT_NE(initialised, std::string::npos) << log;
    // Cutting the text just after the first record makes the checks below cover what was logged
    // later, so the dump has to follow that record. The ASSERT above keeps npos out of this sum.
    const std::string rest = log.substr(initialised + std::string("Logger Initialized\n").size());
    EXPECT_NE(rest.find("Software Token Library - \nApplication Settings:\n"), std::string::npos) << rest;
    const std::string userFile = (dir / "settings/user/Zel/Software Token/Library.ini").string();
    const std::string policyFile = (dir / "settings/machine/Policies/Zel/Software Token.ini").string();
    EXPECT_NE(rest.find("<key>" + userFile + "/DefaultToken\n<value>000111222333\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("<key>" + policyFile + "/VpnMode\n<value>true\n"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("12345678"), std::string::npos);
    EXPECT_EQ(rest.find("87654321"), std::string::npos);
    EXPECT_EQ(rest.find("secret"), std::string::npos);
}

TEST_F(LibraryLogging, ErrorLevelWritesNoDebugRecords) {
    setLogLevel("ERROR");
    initializeLibraryLogging("Software Token Library");
    ASSERT_TRUE(std::filesystem::exists(machineLog()));
    // The file is created whatever the level, so empty text here means that no record passed
    // ERROR, and the ASSERT before it rules out a missing file.
    EXPECT_EQ(read(machineLog()), "");
}

TEST_F(LibraryLogging, LogFilePaths) {
    EXPECT_EQ(commonAppDataPath(), q(commonData));
    EXPECT_EQ(logFilePath(), q(commonData) + "/Zel/Zel_Software_Token_Log.txt");
    EXPECT_EQ(userLogFilePath(), q(userData) + "/Zel/Zel_Software_Token_Log.txt");
}

TEST_F(LibraryLogging, EnsureWritableFile) {
    UmaskGuard open(0);
    // Neither a nor a/b exists yet, so the call has to create both folders before the file.
    const auto path = dir / "a/b/new.txt";
    EXPECT_TRUE(ensureWritableFile(q(path)));
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(modeOf(path.parent_path()), 0755u);
    EXPECT_TRUE(ensureWritableFile(q(path)));  // exists now
    std::ofstream(dir / "blocker") << "x";
    // blocker is a plain file, so no folder can be made in its place and the call answers false.
    EXPECT_FALSE(ensureWritableFile(q(dir / "blocker/below.txt")));
}

}  // namespace
