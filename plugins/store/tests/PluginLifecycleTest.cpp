// The plug-in's life cycle inside this process: the Automation switch, the shared provider
// and description with their use counts, the older store file taken only where no store
// exists, the migration marker, and the hand-over to the outside migration library with the
// plug-in lock released.

#include "PluginTestSupport.h"

#include "plugin/PluginLifecycle.h"
#include "plugin/ZTPDllInfo.h"
#include "settings/PluginSettings.h"

#include <dlfcn.h>

namespace {

using namespace plugin_test;
using ZEL::Tavolix::IZelTokenProvider;

struct MigrationCall {
    IZelTokenProvider* provider = nullptr;
    int mode = -1;
    bool lockFree = false;
    int login = -1;
};
std::vector<MigrationCall> g_migrationCalls;

void recordMigration(IZelTokenProvider* provider, int mode) {
    MigrationCall call{provider, mode, pluginLockFreeForOthers(), -1};
    // Only a provider whose lock is free can be used here; with the lock held this would
    // never return.
    if (call.lockFree) call.login = provider->login();
    g_migrationCalls.push_back(call);
}

std::vector<std::string> listed(IZelTokenProvider& provider) {
    std::vector<std::string> serials;
    for (auto* t = provider.first(); t != nullptr; t = provider.next()) serials.push_back(store_test::text(t->serialNumber()));
    return serials;
}

class Lifecycle : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        g_migrationCalls.clear();
        setProviderSeams(seams());
    }
    void TearDown() override {
        while (providerUseCount() > 0) releaseProvider();
        setProviderSeams({});
        PluginTest::TearDown();
    }
    int marker() { return libraryUser().value("StaticMigrationDone", -1).toInt(); }
    std::filesystem::path olderStoreFile() const {
        std::string path = storeFile().string();
        path.pop_back();
        return path;
    }
    // The stand-in migration library in the desktop install folder, its hook set.
    void installMigrationLibrary() {
        const auto target = install / kMigrationLibraryName;
        std::filesystem::copy_file(FAKE_MIGRATION_LIBRARY, target);
        void* handle = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        auto setHook = reinterpret_cast<void (*)(void (*)(IZelTokenProvider*, int))>(::dlsym(handle, "FakeMigration_SetHook"));
        ASSERT_NE(setHook, nullptr);
        setHook(recordMigration);
    }
};

TEST_F(Lifecycle, AProviderExistsOnlyWhereAutomationIsSetToFalse) {
    EXPECT_EQ(acquireProvider(&callback, &clock), nullptr);  // absent reads true
    setAutomation(true);
    EXPECT_EQ(acquireProvider(&callback, &clock), nullptr);
    EXPECT_EQ(providerUseCount(), 0);
    setAutomation(false);
    IZelTokenProvider* first = acquireProvider(&callback, &clock);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(acquireProvider(&callback, &clock), first);
    EXPECT_EQ(providerUseCount(), 2);
    releaseProvider();
    EXPECT_EQ(providerUseCount(), 1);
    EXPECT_EQ(listed(*first), std::vector<std::string>{});  // still alive
    releaseProvider();
    EXPECT_EQ(providerUseCount(), 0);
}

TEST_F(Lifecycle, ThePluginDescriptionIsSharedAndMadeAnewAfterTheLastRelease) {
    CountingCallback first, second;
    auto* a = acquireDllInfo(&first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(acquireDllInfo(&second), a);
    EXPECT_EQ(dllInfoUseCount(), 2);
    EXPECT_EQ(static_cast<ZTPDllInfo*>(a)->callback(), &first);  // the first caller's is kept
    releaseDllInfo();
    releaseDllInfo();
    EXPECT_EQ(dllInfoUseCount(), 0);
    auto* rebuilt = acquireDllInfo(&second);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(static_cast<ZTPDllInfo*>(rebuilt)->callback(), &second);
    releaseDllInfo();
}

TEST_F(Lifecycle, AnOlderStoreFileBecomesTheStoreOnlyWhereThereIsNone) {
    setAutomation(false);
    storeToken("OLD1");
    std::filesystem::rename(storeFile(), olderStoreFile());
    ::chmod(olderStoreFile().c_str(), 0666);
    // No store yet: the older file is taken, and the marker says the migration is due.
    ASSERT_FALSE(prepareStoreFiles());
    EXPECT_EQ(marker(), 0);
    EXPECT_EQ(zel::test::readFile(storeFile()), zel::test::readFile(olderStoreFile()));
    EXPECT_EQ(modeOf(storeFile()), 0600u);  // no one else may write the store
    IZelTokenProvider* provider = acquireProvider(&callback, &clock);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(listed(*provider), std::vector<std::string>{"OLD1"});
    ASSERT_EQ(provider->login(), kProviderOk);
    ASSERT_EQ(provider->addToken(importToken("NEW1").get()), kProviderOk);
    releaseProvider();
    // A later start finds the store: the tokens added since stay.
    IZelTokenProvider* again = acquireProvider(&callback, &clock);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(listed(*again), (std::vector<std::string>{"NEW1", "OLD1"}));
    EXPECT_TRUE(std::filesystem::exists(olderStoreFile()));
    EXPECT_EQ(marker(), 2);
}

TEST_F(Lifecycle, WithoutOlderStoresTheMarkerEndsDoneAndTheMigrationLibraryIsNotCalled) {
    setAutomation(false);
    installMigrationLibrary();
    ASSERT_NE(acquireProvider(&callback, &clock), nullptr);
    EXPECT_EQ(marker(), 2);
    EXPECT_TRUE(g_migrationCalls.empty());
}

TEST_F(Lifecycle, AnOlderStoreIsHandedToTheMigrationLibraryWithoutThePluginLock) {
    setAutomation(false);
    storeToken("1000");
    {
        auto provider = makeProvider();
        ASSERT_EQ(provider->changePassword(QString(), "s3cret"), kProviderOk);
    }
    std::ofstream(install / kLegacyStoreFileName) << "older store";
    installMigrationLibrary();
    prompts->answers = {{kDialogAccepted, "s3cret"}};
    IZelTokenProvider* provider = acquireProvider(&callback, &clock);
    ASSERT_NE(provider, nullptr);
    ASSERT_EQ(g_migrationCalls.size(), 1u);
    const MigrationCall call = g_migrationCalls[0];
    EXPECT_NE(call.provider, nullptr);
    EXPECT_EQ(call.mode, kMigrationMode);
    EXPECT_TRUE(call.lockFree);
    EXPECT_EQ(call.login, kProviderOk);
    // The provider is made anew after the migration and keeps the password entered during it:
    // its login asks nothing more.
    EXPECT_EQ(provider->login(), kProviderOk);
    EXPECT_EQ(prompts->log(), std::vector<std::string>{"password"});
    EXPECT_EQ(listed(*provider), std::vector<std::string>{"1000"});
    EXPECT_EQ(marker(), 0);  // the migration library did not say it finished
    EXPECT_TRUE(pluginLockFreeForOthers());
}

TEST_F(Lifecycle, AMissingMigrationLibraryIsNoError) {
    setAutomation(false);
    storeToken("1000");
    std::filesystem::create_directories(userData / "Zel/Zel Tavolix Software Token Library");
    std::ofstream(userData / "Zel/Zel Tavolix Software Token Library" / kPreviousStoreFileName) << "older store";
    IZelTokenProvider* provider = acquireProvider(&callback, &clock);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(marker(), 0);
    EXPECT_EQ(listed(*provider), std::vector<std::string>{"1000"});
}

}  // namespace

namespace {

using namespace plugin_test;

// In ini mode the migration marker is neither read nor written and counts as done.
TEST_F(Lifecycle, InIniModeTheMigrationCountsAsDoneAndNoMarkerIsWritten) {
    setAutomation(false);
    std::filesystem::create_directories(userData / "Zel/Zel Tavolix Software Token Library");
    std::ofstream(userData / "Zel/Zel Tavolix Software Token Library" / kPreviousStoreFileName) << "older store";
    QSettings::setDefaultFormat(QSettings::IniFormat);
    EXPECT_TRUE(prepareStoreFiles());
    ASSERT_NE(acquireProvider(&callback, &clock), nullptr);
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    EXPECT_EQ(marker(), -1);
    // The same store outside ini mode: an older store is waiting to be migrated.
    EXPECT_FALSE(prepareStoreFiles());
    EXPECT_EQ(marker(), 0);
}

}  // namespace
