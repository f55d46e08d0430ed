// Each logical store maps to one INI file under the right root; one variable moves both roots.

#include "platform/SettingsLocator.h"

#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

using ZEL::Platform::SettingsScope;
using ZEL::Platform::XdgSettingsLocator;

// Checks how a scope, an organisation and an application name turn into the path of an INI file,
// and how the roots can be moved. A table of stores is run against the default XDG roots and again
// against a root set by one variable. Further tests write through an opened store, replace the
// process-wide locator and redirect the user's preferences file. The locator and the preferences
// folder are process-wide, so the tests that change them put them back.
struct StoreCase {
    SettingsScope scope;
    const char* organisation;
    const char* application;
    const char* relative;  // below the scope's root
};

// A backslash in a name separates folders, and the last part becomes the file name: Software
// Token\Library gives Software Token/Library.ini. With an empty application the organisation
// itself names the file, as in Preferences.ini.
const StoreCase kStores[] = {
    {SettingsScope::Machine, "Zel", "Software Token\\Library", "Zel/Software Token/Library.ini"},
    {SettingsScope::Machine, "Zel", "Software Token\\Desktop", "Zel/Software Token/Desktop.ini"},
    {SettingsScope::User, "Zel", "Software Token\\Library", "Zel/Software Token/Library.ini"},
    {SettingsScope::Machine, "Policies\\Zel", "Software Token", "Policies/Zel/Software Token.ini"},
    {SettingsScope::User, "Preferences", "", "Preferences.ini"},
    {SettingsScope::Machine, "Preferences", "", "Preferences.ini"},
};

TEST(SettingsLocator, DefaultRootsAreTheXdgFolders) {
    zel::test::EnvironmentGuard env;
    env.unset(ZEL::Platform::kSettingsRootVariable);
    env.set("XDG_CONFIG_HOME", "/home/someone/conf");
    XdgSettingsLocator locator;
    for (const auto& c : kStores) {
        // XDG_CONFIG_HOME moves the user root alone; machine stores stay under /etc/xdg.
        const QString root = c.scope == SettingsScope::Machine ? "/etc/xdg/" : "/home/someone/conf/";
        EXPECT_EQ(locator.storePath(c.scope, c.organisation, c.application), root + c.relative) << c.relative;
    }
}

TEST(SettingsLocator, RelativeConfigHomeFallsBackToHome) {
    zel::test::EnvironmentGuard env;
    env.unset(ZEL::Platform::kSettingsRootVariable);
    // A relative value is ignored and .config under HOME is used, so the path does not depend on
    // the working directory.
    env.set("XDG_CONFIG_HOME", "relative/conf");
    env.set("HOME", "/home/other");
    EXPECT_EQ(XdgSettingsLocator().storePath(SettingsScope::User, "Zel", "Software Token\\Library"),
              "/home/other/.config/Zel/Software Token/Library.ini");
}

TEST(SettingsLocator, OneVariableMovesBothRoots) {
    zel::test::EnvironmentGuard env;
    env.set(ZEL::Platform::kSettingsRootVariable, "/tmp/moved");
    // Set as well, to show that the settings root takes precedence over it for user stores.
    env.set("XDG_CONFIG_HOME", "/home/someone/conf");
    XdgSettingsLocator locator;
    for (const auto& c : kStores) {
        const QString root = c.scope == SettingsScope::Machine ? "/tmp/moved/machine/" : "/tmp/moved/user/";
        EXPECT_EQ(locator.storePath(c.scope, c.organisation, c.application), root + c.relative) << c.relative;
    }
}

TEST(SettingsLocator, OpenWritesTheMappedFileWithoutBackslashesInNames) {
    zel::test::TempDir dir;
    zel::test::EnvironmentGuard env;
    env.set(ZEL::Platform::kSettingsRootVariable, dir.path().string());
    XdgSettingsLocator locator;
    {
        // The store lives in its own block, so it is closed before the file is read again.
        auto store = locator.open(SettingsScope::Machine, "Zel", "Software Token\\Library");
        store->setValue("LogLevel", "DEBUG");
        // QSettings treats the slashes as groups; the braces and the nesting must survive the trip
        // through the file.
        store->setValue("Plugins/{0a1b2c3d-0000-0000-0000-000000000001}/path", "/opt/p.so");
        store->sync();
        EXPECT_EQ(store->status(), QSettings::NoError);
    }
    const QString expected = QString::fromStdString(dir.path().string()) + "/machine/Zel/Software Token/Library.ini";
    ASSERT_TRUE(QFile::exists(expected));
    // A plain QSettings on the expected path proves that the values are in that file,
    // independently of the locator.
    QSettings reread(expected, QSettings::IniFormat);
    EXPECT_EQ(reread.value("LogLevel").toString(), "DEBUG");
    EXPECT_EQ(reread.value("Plugins/{0a1b2c3d-0000-0000-0000-000000000001}/path").toString(), "/opt/p.so");

    // Walks the whole tree, since a backslash left in a folder name would be as wrong as one in a
    // file name.
    QDirIterator it(QString::fromStdString(dir.path().string()), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) EXPECT_FALSE(it.next().contains('\\'));
}

// Overrides the path mapping alone; filePath() and open() come from the base class, which is where
// the preferences folder takes effect.
class FixedLocator : public ZEL::Platform::SettingsLocator {
public:
    QString storePath(SettingsScope, const QString&, const QString&) const override { return "/fixed.ini"; }
};

TEST(SettingsLocator, ProcessWideLocatorCanBeReplacedAndRestored) {
    ZEL::Platform::setSettingsLocator(std::make_shared<FixedLocator>());
    EXPECT_EQ(ZEL::Platform::settingsLocator()->storePath(SettingsScope::User, "Zel", "X"), "/fixed.ini");
    ZEL::Platform::setSettingsLocator(nullptr);
    EXPECT_NE(ZEL::Platform::settingsLocator()->storePath(SettingsScope::User, "Zel", "X"), "/fixed.ini");
}

// Ini mode's user preferences follow the preferences folder under any locator; no other
// store moves with it, and an empty folder puts the file back under the user root.
TEST(SettingsLocator, PreferencesFolderMovesOnlyTheUsersPreferencesFile) {
    ZEL::Platform::setSettingsLocator(std::make_shared<FixedLocator>());
    // Fetched before the folder is set, so the calls below show that the folder is looked up on
    // use and not fixed when the locator is obtained.
    const auto locator = ZEL::Platform::settingsLocator();
    ZEL::Platform::setPreferencesFolder("/prefs/dir");
    EXPECT_EQ(locator->filePath(SettingsScope::User, "Preferences", ""), "/prefs/dir/Preferences.ini");
    EXPECT_EQ(locator->open(SettingsScope::User, "Preferences", "")->fileName(), "/prefs/dir/Preferences.ini");
    EXPECT_EQ(locator->filePath(SettingsScope::Machine, "Preferences", ""), "/fixed.ini");
    // A non-empty application makes this a different store, so it does not move.
    EXPECT_EQ(locator->filePath(SettingsScope::User, "Preferences", "X"), "/fixed.ini");
    EXPECT_EQ(locator->filePath(SettingsScope::User, "Zel", ""), "/fixed.ini");
    ZEL::Platform::setPreferencesFolder({});
    EXPECT_EQ(locator->filePath(SettingsScope::User, "Preferences", ""), "/fixed.ini");
    ZEL::Platform::setSettingsLocator(nullptr);
}

}  // namespace
