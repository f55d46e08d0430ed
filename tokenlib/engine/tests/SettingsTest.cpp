// Settings and policies from temporary scopes, in native mode and in ini mode.

#include "EngineTestSupport.h"

#include "engine/policy/Settings.h"

#include <fstream>
#include <sys/stat.h>

namespace {

using namespace ZEL::Tavolix;
using zel::test::EngineTest;

using Settings = EngineTest;

// One stored text and the level the reader must give for it; native and ini mode share the table,
// so both must treat a text alike.
struct LogLevelCase {
    const char* stored;  // null: no value
    const char* expected;
};

// The four known names match in any letter case and come back spelled as stored: "oFf" stays
// "oFf". A missing value gives "ERROR", while an empty or unknown one gives "INFO". Blanks are not
// trimmed, so " DEBUG" counts as unknown.
const LogLevelCase kLogLevels[] = {
    {nullptr, "ERROR"}, {"OFF", "OFF"},     {"DEBUG", "DEBUG"}, {"INFO", "INFO"},    {"ERROR", "ERROR"},
    {"debug", "debug"}, {"Info", "Info"},   {"oFf", "oFf"},     {"verbose", "INFO"}, {"", "INFO"},
    {"WARN", "INFO"},   {" DEBUG", "INFO"},
};

TEST_F(Settings, ReadLogLevelNativeMode) {
    for (const auto& c : kLogLevels) {
        auto store = libraryMachine();
        // The store keeps its values between rows, so a row without a value removes the key; that
        // keeps the row independent of its place in the table.
        if (c.stored) store.setValue("LogLevel", c.stored);
        else store.remove("LogLevel");
        store.sync();
        EXPECT_EQ(readLogLevel(), c.expected) << (c.stored ? c.stored : "(none)");
    }
}

TEST_F(Settings, ReadLogLevelIniModeReadsThePreferencesFile) {
    useIniMode("[Policies]\n");
    auto native = libraryMachine();
    native.setValue("LogLevel", "OFF");  // not consulted in ini mode
    native.sync();
    const auto preferences = dir / "settings/machine/Preferences.ini";
    for (const auto& c : kLogLevels) {
        // The quotes keep the leading blank of " DEBUG" and make the empty row a value that is
        // present but empty. The null row writes a file without the key.
        writeBehindQSettings(preferences, c.stored ? "[Preferences]\nLogLevel=\"" + std::string(c.stored) + "\"\n" : "");
        EXPECT_EQ(readLogLevel(), c.expected) << (c.stored ? c.stored : "(none)");
    }
}

TEST_F(Settings, DefaultTokenNativeAndIni) {
    EXPECT_EQ(readDefaultToken(), "");
    writeDefaultToken("000123456789");
    EXPECT_EQ(readDefaultToken(), "000123456789");
    // Read back as text: a serial is no number, and its leading zeros must survive.
    EXPECT_EQ(libraryUser().value("DefaultToken").toString(), "000123456789");

    useIniMode("");
    EXPECT_EQ(readDefaultToken(), "");  // the native value is not read in ini mode
    writeDefaultToken("000987654321");
    EXPECT_EQ(readDefaultToken(), "000987654321");
    // A separate QSettings checks the section and key on disk, which a reader and writer sharing
    // the same wrong key would not reveal.
    QSettings preferences(q(dir / "settings/user/Preferences.ini"), QSettings::IniFormat);
    EXPECT_EQ(preferences.value("Preferences/DefaultToken").toString(), "000987654321");
    // The native store still holds the first serial, so the write in ini mode did not reach it.
    EXPECT_EQ(libraryUser().value("DefaultToken").toString(), "000123456789");
}

// Selecting the token that is already the default writes nothing: the file keeps its inode
// (Qt replaces the file on every write).
TEST_F(Settings, AnUnchangedDefaultTokenIsNotWrittenAgain) {
    useIniMode("");
    writeDefaultToken("000987654321");
    const std::string file = (dir / "settings/user/Preferences.ini").string();
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    writeDefaultToken("000987654321");
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // A different serial must change the inode. Without this step the comparison above would also
    // pass on a file system where a write keeps the inode.
    writeDefaultToken("000111111111");
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(readDefaultToken(), "000111111111");
}

TEST_F(Settings, InstallFoldersNativeMode) {
    // Without a value: the running library's and executable's folders.
    EXPECT_EQ(libraryInstallDir(), q(libraryDir) + "/");
    EXPECT_EQ(desktopInstallDir(), q(executableDir) + "/");
    // Written directly and not through useIniMode, so the mode stays native: the mere presence of
    // the file must not change where the folders come from.
    writeWorkFile("Tavolix.ini", "[Policies]\nInstallDir=/from/ini/\n");  // not read in native mode
    auto library = libraryMachine();
    library.setValue("InstallDir", "/opt/zel/library/");
    library.sync();
    auto desktop = desktopMachine();
    desktop.setValue("InstallDir", "/opt/zel/desktop/");
    desktop.sync();
    EXPECT_EQ(libraryInstallDir(), "/opt/zel/library/");
    EXPECT_EQ(desktopInstallDir(), "/opt/zel/desktop/");
}

TEST_F(Settings, InstallFoldersIniMode) {
    auto library = libraryMachine();
    library.setValue("InstallDir", "/opt/zel/library/");  // not read in ini mode
    library.sync();
    useIniMode("[Policies]\nOnlyOneToken=true\n");
    // An ini file without InstallDir gives "./" for both folders, not the folders of the running
    // library and executable that native mode falls back to.
    EXPECT_EQ(libraryInstallDir(), "./");
    EXPECT_EQ(desktopInstallDir(), "./");
    useIniMode("[Policies]\nInstallDir=/usr/lib/zel/\n");
    // One InstallDir serves both readers in ini mode, whereas native mode keeps a separate value
    // in each store.
    EXPECT_EQ(libraryInstallDir(), "/usr/lib/zel/");
    EXPECT_EQ(desktopInstallDir(), "/usr/lib/zel/");
}

TEST_F(Settings, TavolixIniThatOthersMayWriteChoosesNoCode) {
    startLogCapture();
    // 0664 lets the group write, 0646 lets others write and 0666 lets both; any one of them is
    // enough to drop InstallDir. The folders then fall back as in native mode, not to the "./" of
    // an ini file that lacks the key.
    for (unsigned mode : {0666u, 0664u, 0646u}) {
        useIniMode("[Policies]\nInstallDir=/attacker/\nOnlyOneToken=true\n");
        ::chmod((work / "Tavolix.ini").c_str(), mode);
        EXPECT_EQ(libraryInstallDir(), q(libraryDir) + "/") << std::oct << mode;
        EXPECT_EQ(desktopInstallDir(), q(executableDir) + "/") << std::oct << mode;
        // Policies choose no code and are still read.
        EXPECT_TRUE(policyOnlyOneToken());
    }
    const std::string log = capturedLog();
    EXPECT_NE(log.find("ERROR Software Token Library - Ignoring InstallDir in " + (work / "Tavolix.ini").string() +
                       ": others may write it"),
              std::string::npos)
        << log;
}

// Pairs a policy's key with its reader. A reader bound to another policy's key fails on the "true"
// row, because that other key holds no true value at that moment.
struct PolicyCase {
    const char* key;
    bool (*read)();
};

const PolicyCase kBooleanPolicies[] = {
    {"OnlyOneToken", policyOnlyOneToken},
    {"DisableDeleteToken", policyDisableDeleteToken},
    {"DisableChangeTokenName", policyDisableChangeTokenName},
    {"VpnMode", policyVpnMode},
};

struct BoolText {
    const char* stored;  // null: no value
    bool expected;
};

// "1" and "true" in either letter case switch a policy on; a missing or empty value leaves it off,
// like "false" and "0".
const BoolText kBoolTexts[] = {{nullptr, false}, {"true", true}, {"1", true},  {"false", false},
                               {"0", false},     {"TRUE", true}, {"", false}};

TEST_F(Settings, BooleanPoliciesNativeMode) {
    for (const auto& policy : kBooleanPolicies) {
        for (const auto& value : kBoolTexts) {
            auto store = policies();
            if (value.stored) store.setValue(policy.key, value.stored);
            else store.remove(policy.key);
            store.sync();
            EXPECT_EQ(policy.read(), value.expected) << policy.key << " = " << (value.stored ? value.stored : "-");
        }
    }
}

TEST_F(Settings, BooleanPoliciesIniModeComeOnlyFromTavolixIni) {
    auto store = policies();
    // With every native policy true, a fallback to the native store would show up in the rows that
    // expect false, the one without a value above all.
    for (const auto& policy : kBooleanPolicies) store.setValue(policy.key, true);  // not consulted
    store.sync();
    for (const auto& policy : kBooleanPolicies) {
        for (const auto& value : kBoolTexts) {
            useIniMode(value.stored ? "[Policies]\n" + std::string(policy.key) + "=" + value.stored + "\n" : "");
            EXPECT_EQ(policy.read(), value.expected) << policy.key << " = " << (value.stored ? value.stored : "-");
        }
    }
}

TEST_F(Settings, ValidDevicesNativeAndIni) {
    EXPECT_EQ(policyValidDevices(), "");
    auto store = policies();
    // The list comes back as the stored text: braces, commas and blanks are neither removed nor
    // normalised by the reader.
    store.setValue("ValidDevices", "{A1},{B2}");
    store.sync();
    EXPECT_EQ(policyValidDevices(), "{A1},{B2}");
    // Quoted because QSettings takes an unquoted comma in an ini file as a list separator.
    useIniMode("[Policies]\nValidDevices=\"C3, D4\"\n");
    EXPECT_EQ(policyValidDevices(), "C3, D4");
}

TEST_F(Settings, SettingsStoresInDumpOrder) {
    const auto stores = settingsStores();
    // Has to be an ASSERT: a shorter list would be indexed past its end below. The order is
    // machine before user, Desktop before Library within each, and the policies last.
    ASSERT_EQ(stores.size(), 5u);
    const QString root = q(dir / "settings");
    EXPECT_EQ(stores[0]->fileName(), root + "/machine/Zel/Software Token/Desktop.ini");
    EXPECT_EQ(stores[1]->fileName(), root + "/machine/Zel/Software Token/Library.ini");
    EXPECT_EQ(stores[2]->fileName(), root + "/user/Zel/Software Token/Desktop.ini");
    EXPECT_EQ(stores[3]->fileName(), root + "/user/Zel/Software Token/Library.ini");
    EXPECT_EQ(stores[4]->fileName(), root + "/machine/Policies/Zel/Software Token.ini");
}

TEST_F(Settings, ReadersNeverCache) {
    // This object stays alive with true in memory while the file changes below, so a reader
    // answering from earlier contents would still say true.
    auto store = policies();
    store.setValue("VpnMode", true);
    store.sync();
    EXPECT_TRUE(policyVpnMode());
    // Another writer changes the file behind this process's back.
    writeBehindQSettings(dir / "settings/machine/Policies/Zel/Software Token.ini", "[General]\nVpnMode=false\n");
    EXPECT_FALSE(policyVpnMode());
}

}  // namespace
