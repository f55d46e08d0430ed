// The desktop's settings: which file each key goes to in native and ini mode, the policy
// readers' edge cases, the renewal-address check and the settings dump.

#include "EngineTestSupport.h"

#include "engine/policy/Settings.h"
#include "engine/runtime/LibraryLogging.h"
#include "platform/SettingsLocator.h"
#include "settings/DesktopLogging.h"
#include "settings/DesktopSettings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Tavolix;
using zel::test::EngineTest;

// The helpers open the settings files directly instead of going through the functions under test,
// so a value written by one of those functions is checked against the file it should have reached.
// QSettings cannot be copied; the helpers can return one by value because the object is built
// straight in the caller.
class DesktopSettings : public EngineTest {
protected:
    // The preferences folder is set for the whole process, so one left by an ini-mode test would
    // still be in force for the next test.
    void TearDown() override {
        ZEL::Platform::setPreferencesFolder({});
        EngineTest::TearDown();
    }
    // Writes one policy where the process's mode reads it.
    void setPolicy(const char* key, const QVariant& value) {
        // The default format tells the mode: in ini mode the key goes under the Policies group of
        // Tavolix.ini in the working directory, otherwise into the policy store without that
        // prefix. An invalid QVariant removes the key, which is how a table of cases asks for a
        // policy that is not set.
        if (QSettings::defaultFormat() == QSettings::IniFormat) {
            QSettings file("Tavolix.ini", QSettings::IniFormat);
            if (value.isValid()) file.setValue(QStringLiteral("Policies/") + key, value);
            else file.remove(QStringLiteral("Policies/") + key);
        } else {
            QSettings store = policies();
            if (value.isValid()) store.setValue(key, value);
            else store.remove(key);
        }
    }
    QSettings userPreferencesFile(const QString& folder) const {
        return QSettings(folder + "/Preferences.ini", QSettings::IniFormat);
    }
    QSettings desktopUser() const {
        return QSettings(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::User, "Zel",
                                                                      "Software Token\\Desktop"),
                         QSettings::IniFormat);
    }
};

// PreferencesDir is stored first to show that it has no effect without Tavolix.ini. The position
// and always-on-top keys must land in the desktop's user store and the migration flag in the
// library's, and the last two checks show that no preferences file or folder was made on the side.
TEST_F(DesktopSettings, NativeModeWithoutTavolixIni) {
    {
        QSettings machine = desktopMachine();
        machine.setValue(kPreferencesDirKey, q(dir / "elsewhere"));
    }
    initSettingsFormat();
    EXPECT_EQ(QSettings::defaultFormat(), QSettings::NativeFormat);
    EXPECT_TRUE(ZEL::Platform::preferencesFolder().isEmpty()) << "PreferencesDir is not read";
    writeLastXPosition(17);
    writeLastYPosition(-4);
    writeAlwaysOnTop(true);
    writeStaticMigrationPasswordCancelled(true);
    EXPECT_EQ(desktopUser().value("LastXPosition").toInt(), 17);
    EXPECT_EQ(desktopUser().value("LastYPosition").toInt(), -4);
    EXPECT_EQ(desktopUser().value("AlwaysOnTop").toInt(), 1);
    EXPECT_EQ(libraryUser().value("StaticMigrationPasswordCancelled").toInt(), 1);
    EXPECT_EQ(readLastXPosition(), 17);
    EXPECT_EQ(readLastYPosition(), -4);
    EXPECT_TRUE(readAlwaysOnTop());
    EXPECT_TRUE(readStaticMigrationPasswordCancelled());
    EXPECT_FALSE(std::filesystem::exists(work / "Preferences.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

// Ini mode: preferences in the PreferencesDir folder, else the working directory, group
// "Preferences"; the migration flag stays in the library's user store; the machine's log
// level comes from the machine Preferences file where the locator puts it.
TEST_F(DesktopSettings, IniModeSendsEachKeyToItsFile) {
    // The rounds write different values (6, 0 and 0 without a folder, then 5, 1 and 1 with one),
    // so a value left by the first round cannot pass for one written in the second.
    for (const bool withDir : {false, true}) {
        SCOPED_TRACE(withDir ? "PreferencesDir set" : "PreferencesDir empty");
        const QString folder = withDir ? q(dir / "prefs") : q(work);
        {
            QSettings machine = desktopMachine();
            machine.setValue(kPreferencesDirKey, withDir ? folder : QString());
        }
        writeWorkFile("Tavolix.ini", "[Policies]\n");
        initSettingsFormat();
        EXPECT_EQ(QSettings::defaultFormat(), QSettings::IniFormat);
        writeLastXPosition(withDir ? 5 : 6);
        writeAlwaysOnTop(withDir);
        writeStaticMigrationPasswordCancelled(withDir);
        QSettings file = userPreferencesFile(folder);
        EXPECT_EQ(file.value("Preferences/LastXPosition").toInt(), withDir ? 5 : 6);
        EXPECT_EQ(file.value("Preferences/AlwaysOnTop").toInt(), withDir ? 1 : 0);
        // In ini mode the position must bypass the desktop's user store, while the migration flag
        // checked next goes to the library's store just as in native mode.
        EXPECT_FALSE(desktopUser().contains("LastXPosition"));
        EXPECT_EQ(libraryUser().value("StaticMigrationPasswordCancelled").toInt(), withDir ? 1 : 0);
        EXPECT_EQ(readLastXPosition(), withDir ? 5 : 6);
    }
    QSettings machinePreferences(
        ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, "Preferences", ""),
        QSettings::IniFormat);
    machinePreferences.setValue("Preferences/LogLevel", "debug");
    machinePreferences.sync();
    EXPECT_EQ(readLogLevel(), "debug");
}

TEST_F(DesktopSettings, ExpirationNoticeDays) {
    const struct {
        QVariant stored;
        // The accepted range is 0 to 60, both ends included. A value outside it is not clamped: 61
        // gives the default 30, not 60. A missing policy, text and the fraction "7.5" give 30 as
        // well, while the digits "12" count as a number.
        int days;
    } cases[] = {{61, 30}, {-1, 30}, {0, 0}, {60, 60}, {QVariant(), 30}, {"abc", 30}, {"12", 12}, {"7.5", 30}};
    for (const bool ini : {false, true}) {
        // The native round has to come first, since nothing in the loop switches back from ini
        // mode.
        if (ini) useIniMode("[Policies]\n");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.stored.toString().toStdString() + (ini ? " ini" : " native"));
            setPolicy("TokenExpirationNotification", c.stored);
            EXPECT_EQ(policyTokenExpirationNotification(), c.days);
        }
    }
}

// A policy that was never set reads as false, hence the two checks before anything is stored.
// After that only the empty text, "0" and "false" in capitals are false among the cases; other
// content such as "abc" or 2 is true.
TEST_F(DesktopSettings, TruthValuesOfThePolicies) {
    EXPECT_FALSE(policyActivationCode());
    EXPECT_FALSE(policyDisableSetDevicePassword());
    const struct {
        QVariant stored;
        bool truth;
    } cases[] = {{"", false}, {"0", false}, {"FALSE", false}, {"abc", true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        setPolicy("ActivationCode", c.stored);
        setPolicy("DisableSetDevicePassword", c.stored);
        EXPECT_EQ(policyActivationCode(), c.truth);
        EXPECT_EQ(policyDisableSetDevicePassword(), c.truth);
    }
    setPolicy("CtkipUrl", "https://ctkip.example.com/p");
    EXPECT_EQ(policyCtkipUrl(), "https://ctkip.example.com/p");
}

// This flag is compared with the number one and does not follow the truth rule of the policies: 2
// and "abc" are true there but false here. The text "1" has to count too.
TEST_F(DesktopSettings, MigrationFlagIsTrueOnlyForOne) {
    const struct {
        QVariant stored;
        bool truth;
    } cases[] = {{1, true}, {2, false}, {0, false}, {"abc", false}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QSettings store = libraryUser();
        store.setValue("StaticMigrationPasswordCancelled", c.stored);
        store.sync();
        EXPECT_EQ(readStaticMigrationPasswordCancelled(), c.truth);
    }
}

// The accepted form, case by case; an accepted address comes back between double quotes with
// its trailing slashes kept.
TEST_F(DesktopSettings, RenewalAddresses) {
    // Some cases differ in one detail to mark a limit: port 8443 passes and the five digits of
    // 84430 do not; a last label of one letter fails, yet a host without a dot passes. The case
    // with a double quote matters because the policy reader puts the address between double
    // quotes, where an inner one would end it early.
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"http://renew.example.com", true},
        {"HTTPS://renew.example.com:8443/", true},
        {"https://renew.example.com:84430/", false},
        {"ftp://renew.example.com", false},
        {"http://", false},
        {"https://", false},
        {"", false},
        {"http://10.1.2.3/renew", true},
        {"http://10.1.2.3:80", true},
        {"http://user@renew.example.com/a/b", true},
        {"http://User@renew.example.com/", false},  // the user part is small letters only
        {"http://renew.example.com/path/", true},
        {"http://renew.example.com/path//", false},  // every slash of a path but the last leads a segment
        {"http://renew.example.com/a b", false},
        {"http://renew.example.c", false},
        {"http://renew.example.commerce", true},  // labels may run on without a dot
        {"http://localhost", true},
        {"javascript:alert(1)", false},
        {"http://renew.example.com\" onclick=\"x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        setPolicy("TokenRenewalURL", QString::fromLatin1(c.url));
        // The check is given the bare address, while the reader fetches the stored policy and adds
        // the quotes. For a refused address the reader answers an empty string, not the stored
        // text.
        EXPECT_EQ(isRenewalUrl(QString::fromLatin1(c.url)), c.accepted);
        EXPECT_EQ(policyTokenRenewalUrl(),
                  c.accepted ? QStringLiteral("\"") + QString::fromLatin1(c.url) + QStringLiteral("\"") : QString());
    }
}

// A long run of labels that cannot end in a valid address makes the pattern's nested
// repetition backtrack; the check still returns, and answers no match.
TEST_F(DesktopSettings, ALongLabelRunReturns) {
    QElapsedTimer clock;
    clock.start();
    const QString run = QStringLiteral("http://") + QString(500, QLatin1Char('a')) + QStringLiteral("!");
    EXPECT_FALSE(isRenewalUrl(run));
    const QString dotted = QStringLiteral("http://") + QStringLiteral("a.").repeated(250) + QStringLiteral("1");
    EXPECT_FALSE(isRenewalUrl(dotted));
    // The same 500 letters pass once ".com" follows them, so the refusals above come from how the
    // address ends and not from its length.
    EXPECT_TRUE(isRenewalUrl(QStringLiteral("http://") + QString(500, QLatin1Char('a')) + QStringLiteral(".com")));
}

// The address is stored next to the code so that the log must contain something: without the first
// check, an empty dump would pass as one that hides the code.
TEST_F(DesktopSettings, DumpLeavesOutTheActivationCode) {
    setPolicy("ActivationCode", "Sesame-7781-secret");
    setPolicy("CtkipUrl", "https://ctkip.example.com/p");
    startLogCapture();
    logApplicationSettings("Software Token Client");
    const std::string log = capturedLog();
    EXPECT_NE(log.find("ctkip.example.com"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sesame-7781-secret"), std::string::npos) << log;
}

// The desktop's set-up is the library's, with its diagnostics on the debugger channel.
QStringList g_debugLines;
// Qt takes a plain function as message handler, which can carry no state of its own, so the lines
// are gathered in a global list. The test clears it before use.
void captureDebug(QtMsgType, const QMessageLogContext&, const QString& text) { g_debugLines << text; }

// The handler is in place only during the set-up, and the previous one is back before the checks
// run. The expected lines follow the path where no log file exists yet, so the test depends on a
// fresh log folder. Each line is only looked up in the list: their order and further lines do not
// matter.
TEST_F(DesktopSettings, LoggingSetUpWritesItsDiagnostics) {
    g_debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    initializeDesktopLogging("Software Token Client");
    qInstallMessageHandler(previous);
    const QString file = logFilePath();
    const QStringList expected = {
        "Logger configuration file resource path is: " + q(libraryDir) + "/LoggerConfig.txt",
        "The log output file path is: " + file,
        "Log file not found, creating the required logger directory hierarchy",
        "Log file dir created successfully, creating the log file",
        "Log file created successfully",
        "The logLevel read from the registry during logger configuration is: ERROR",
    };
    for (const QString& line : expected) EXPECT_TRUE(g_debugLines.contains(line)) << line.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
}

}  // namespace
