// The plug-in's settings: defaults, the migration marker, and where the store file lies.

#include "StoreTestSupport.h"

#include "platform/SettingsLocator.h"
#include "settings/PluginSettings.h"

#include <QDir>

namespace {

using namespace ZEL::Store;

// Adds only the path helper q(); settings, folders and the store come from StoreTest. The cases
// write raw setting values and then ask the plug-in's own accessors what they make of them.
class PluginSettings : public store_test::StoreTest {
protected:
    QString q(const std::filesystem::path& p) const { return QString::fromStdString(p.string()); }
};

// Each value is first read while absent, which pins what a missing setting means: Automation and
// CopyProtection read true, SingleDatabase and Roaming false, the path empty. Three are then set
// to the opposite of their default, because writing the default itself would not show that the
// stored value is used.
TEST_F(PluginSettings, Defaults) {
    EXPECT_TRUE(automationSetting());
    EXPECT_FALSE(singleDatabaseSetting());
    EXPECT_FALSE(roamingSetting());
    EXPECT_TRUE(copyProtectionSetting());
    EXPECT_TRUE(databasePathSetting().isEmpty());
    setMachine("Automation", false);
    setMachine("CopyProtection", false);
    setMachine("Roaming", true);
    EXPECT_FALSE(automationSetting());
    EXPECT_FALSE(copyProtectionSetting());
    EXPECT_TRUE(roamingSetting());
}

// Only 2 counts as done. A stored 1 still reads as not done, setMigrationDone(true) writes 2 and
// setMigrationDone(false) writes 0.
TEST_F(PluginSettings, MigrationMarker) {
    EXPECT_FALSE(isMigrationDone());
    setUser("StaticMigrationDone", 1);
    EXPECT_FALSE(isMigrationDone());
    setMigrationDone(true);
    EXPECT_EQ(libraryUser().value("StaticMigrationDone").toInt(), 2);
    EXPECT_TRUE(isMigrationDone());
    setMigrationDone(false);
    EXPECT_EQ(libraryUser().value("StaticMigrationDone").toInt(), 0);
    QSettings::setDefaultFormat(QSettings::IniFormat);  // ini mode: always done, never written
    // The marker still holds 0 here, so the true answer comes from the mode and not from the
    // store. The 0 read back after setMigrationDone(true) shows the write was skipped, as it would
    // otherwise be 2.
    EXPECT_TRUE(isMigrationDone());
    setMigrationDone(true);
    EXPECT_EQ(libraryUser().value("StaticMigrationDone").toInt(), 0);
}

TEST_F(PluginSettings, StorePathForEachCombination) {
    const QString local = q(userData) + "/Zel/Zel Tavolix Software Token Library/ZelTavolixStorageS";
    const QString common = q(commonData) + "/Zel/Zel Tavolix Software Token Library/ZelTavolixStorageS";
    const struct {
        bool single;
        QString databasePath;
        QString expected;
    } cases[] = {
        {false, "", local},
        {true, "", common},
        {false, "~/tokens", QDir::homePath() + "/tokens/ZelTavolixStorageS"},
        {false, "~\\tokens", QDir::homePath() + "/tokens/ZelTavolixStorageS"},
        {false, "/srv/store/", "/srv/store/ZelTavolixStorageS"},
        {true, "/srv/shared", "/srv/shared/ZelTavolixStorageS"},
        {false, "/srv//a/../b", "/srv/b/ZelTavolixStorageS"},
        {false, "~", "~/ZelTavolixStorageS"},  // one character: not home-relative
        // A shared store in one user's home names no folder every user shares: no path.
        {true, "~/tokens", ""},
    };
    // Both settings are written on each pass, so no row inherits a value from the row before it.
    // The rows show that a configured folder wins over the per-user and shared defaults.
    for (const auto& c : cases) {
        setMachine("SingleDatabase", c.single);
        setMachine("DatabasePath", c.databasePath);
        EXPECT_EQ(storePath(), c.expected) << c.single << " " << c.databasePath.toStdString();
    }
    // The expected paths for "~" were built with QDir::homePath(), so this check ties them to the
    // test's own home folder.
    EXPECT_EQ(QDir::homePath(), q(home));
}

TEST_F(PluginSettings, StorePathOverTheLimitIsEmpty) {
    const QString suffix = "/ZelTavolixStorageS";
    // The limit covers the whole path. The suffix has 19 characters and the leading slash is one
    // more, so the folder gets kMaxStorePathLength - 20 letters and 1 + (limit - 20) + 19 lands
    // exactly on the limit.
    const QString exact = "/" + QString(kMaxStorePathLength - suffix.size() - 1, 'd');
    setMachine("DatabasePath", exact);
    EXPECT_EQ(storePath().size(), kMaxStorePathLength);
    // One letter more gives an empty path, not a shortened one that would name a different file.
    setMachine("DatabasePath", exact + "d");
    EXPECT_TRUE(storePath().isEmpty());
}

TEST_F(PluginSettings, OlderStores) {
    EXPECT_EQ(previousStorePath(), q(userData) + "/Zel/Zel Tavolix Software Token Library/SoftwareTokens.db");
    QSettings desktop(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, "Zel",
                                                                   "Software Token\\Desktop"),
                      QSettings::IniFormat);
    desktop.setValue("InstallDir", "/opt/tavolix");
    desktop.sync();
    EXPECT_EQ(legacyStorePath(), "/opt/tavolix/LegacySoftwareTokens.db");
    // With or without a trailing slash the result has a single separator before the file name.
    desktop.setValue("InstallDir", "/opt/tavolix/");
    desktop.sync();
    EXPECT_EQ(legacyStorePath(), "/opt/tavolix/LegacySoftwareTokens.db");
}

}  // namespace
