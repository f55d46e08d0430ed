// The real libmarlstone.so as the engine sees it: its six exports, the description of the
// plug-in and its device, and the Automation switch; and the engine loading it from the
// plug-in registry and listing, adding and computing its tokens.

#include "PluginTestSupport.h"

#include "engine/manager/KelbinTokenManager.h"
#include "engine/codes/Passcode.h"
#include "plugin/PluginExports.h"
#include "plugin/ZtpQString.h"
#include "protection/SecretProtection.h"

#include <QUuid>

#include <dlfcn.h>

#include <ctime>
#include <filesystem>
#include <functional>

namespace {

using namespace plugin_test;
using namespace ZEL::Tavolix;
namespace fs = std::filesystem;

// Reads by the stated length, not up to a terminator. The null check is needed because a
// std::string must not be built from a null pointer.
std::string text(const ZtpText& t) { return t.data() ? std::string(t.data(), t.length()) : std::string(); }

// The plug-in loaded as the engine loads it (never unloaded, as the engine never unloads).
struct Marlstone {
    Marlstone() {
        // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps
        // the plug-in's symbols out of the global scope, so the tests reach them through dlsym on
        // this handle.
        handle = ::dlopen(MARLSTONE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        // A constructor cannot use ASSERT_NE, which returns from the function, so each user of
        // this type asserts the handle again before going on.
        EXPECT_NE(handle, nullptr) << ::dlerror();
    }
    template <typename Fn>
    Fn resolve(const char* name) const {
        // The handle is checked first because on glibc a null handle means RTLD_DEFAULT, and dlsym
        // would then search the test program itself. Fn must match the export's real signature;
        // the cast cannot check it.
        auto fn = handle ? reinterpret_cast<Fn>(::dlsym(handle, name)) : nullptr;
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    void* handle = nullptr;
};

// Hands the plug-in its allocator pair before each test body, so tests on this fixture can call
// the other exports at once. The version test does without the fixture, since it must run before
// the allocator is set.
class Exports : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_NE(plugin.handle, nullptr);
        plugin.resolve<ZtpSetAllocatorFn>(kZtpSetAllocatorExport)(ztpAllocate, ztpRelease);
    }
    Marlstone plugin;
};

TEST(MarlstoneExports, VersionIsTwoBeforeAnyOtherCall) {
    Marlstone plugin;
    ASSERT_NE(plugin.handle, nullptr);
    EXPECT_EQ(plugin.resolve<ZtpGetVersionFn>(kZtpGetVersionExport)(), kZtpCurrentVersion);
    // The other five exports are only looked up, not called, so that the version stays the only
    // call made on the plug-in here.
    for (const char* name : {kZtpSetAllocatorExport, kZtpGetDllInfoExport, kZtpReleaseDllInfoExport,
                             kZtpCreateProviderExport, kZtpReleaseProviderExport}) {
        EXPECT_NE(::dlsym(plugin.handle, name), nullptr) << name;
    }
}

TEST_F(Exports, ThePluginDescribesItselfAndItsOneDevice) {
    auto get = plugin.resolve<ZtpGetDllInfoFn>(kZtpGetDllInfoExport);
    auto release = plugin.resolve<ZtpReleaseDllInfoFn>(kZtpReleaseDllInfoExport);
    DllInfo* info = get(nullptr);
    ASSERT_NE(info, nullptr);
    // Each successful get is paired with one release, so this second call is why release runs
    // twice at the end.
    EXPECT_EQ(get(nullptr), info);  // one object for every caller
    const ZtpText guid = info->guid();
    EXPECT_EQ(text(guid), "{CFC64141-78DF-40e3-8BBF-560E0F53799E}");
    // A GUID of 36 characters plus two braces makes 38, so index 38 is the terminator. Reading it
    // is part of the check: callers may treat the data as a C string.
    ASSERT_EQ(guid.length(), 38u);
    EXPECT_EQ(guid.data()[38], '\0');  // 39 bytes with the terminator
    EXPECT_EQ(store_test::text(info->version()), "5.0.3.712");
    EXPECT_EQ(store_test::text(info->name()), "Local Hard Drive (Zel)");
    EXPECT_EQ(info->dllNumber1(), 5u);
    EXPECT_EQ(info->dllNumber2(), 0u);

    // The device list is walked with a cursor: first() sets it and returns the device, current()
    // repeats it, and next() after the only device returns null and makes isDone() true. The order
    // of these calls matters, which is why next() comes last.
    DeviceInfo* device = info->first();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(info->current(), device);
    EXPECT_EQ(store_test::text(device->name()), "Local Hard Drive (Zel)");
    EXPECT_EQ(store_test::text(device->version()), "5.0.3.712");
    EXPECT_EQ(device->algorithms(), OtpAlgorithmType(true, false, false, false));
    EXPECT_EQ(text(device->deviceId()), "{5de1824c-d63e-4d00-98d6-63bd82781cc9}");
    EXPECT_EQ(text(device->deviceClassGuid()), "{b57ed41b-cd67-4bac-85ab-19722fcd4498}");
    const std::vector<int> numbers = {device->deviceNumber1(), device->deviceNumber2(), device->deviceNumber3(),
                                      device->deviceNumber4(), device->deviceNumber5(), device->deviceNumber6(),
                                      device->deviceNumber7(), device->deviceNumber8()};
    EXPECT_EQ(numbers, (std::vector<int>{5, 0, 1, 5000, 0, 15, 0, 3}));
    const std::vector<bool> flags = {device->deviceFlag1(), device->deviceFlag2(), device->deviceFlag3(),
                                     device->deviceFlag4(), device->deviceFlag5(), device->deviceFlag6()};
    EXPECT_EQ(flags, (std::vector<bool>{true, true, false, true, false, false}));
    QString here;
    // The serial number of the device is the id computed for the machine the test runs on, so the
    // expected value is computed here and cannot be a constant.
    ASSERT_TRUE(ZEL::Store::compute_device_id(here));
    EXPECT_EQ(store_test::text(device->serialNumber()), here.toStdString());
    const std::string icon = store_test::text(device->icon());
    // The eight bytes that open every PNG file, compared to show that the icon is image data in
    // that format.
    EXPECT_EQ(icon.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(info->next(), nullptr);
    EXPECT_TRUE(info->isDone());
    release(info);
    release(info);
}

TEST_F(Exports, AutomationDecidesWhetherAProviderIsMade) {
    auto create = plugin.resolve<ZtpCreateProviderFn>(kZtpCreateProviderExport);
    auto release = plugin.resolve<ZtpReleaseProviderFn>(kZtpReleaseProviderExport);
    const char* device = "{5de1824c-d63e-4d00-98d6-63bd82781cc9}";
    // With the setting absent no provider is made; once it is stored as false, the same call with
    // the same arguments succeeds. The order is needed, because the first check relies on the
    // setting not having been written yet.
    EXPECT_EQ(create(device, &callback, &clock), nullptr);  // Automation absent
    setAutomation(false);
    IZelTokenProvider* provider = create(device, &callback, &clock);
    ASSERT_NE(provider, nullptr);
    // A second create returns the existing provider, so two creates are balanced by two releases
    // below.
    EXPECT_EQ(create(device, &callback, &clock), provider);
    // Starts at 7 so that the 0 expected afterwards must have been written by the call.
    std::size_t count = 7;
    EXPECT_EQ(provider->tokenCount(&count), 0);
    EXPECT_EQ(count, 0u);
    release(provider);
    release(provider);
}

// The engine, as a session of the public API runs it, over the real plug-in registered
// under its GUID.
class EngineOverMarlstone : public PluginTest {
protected:
    // Both settings have to be in place before a manager loads its tokens: the path under the GUID
    // leads it to the library, and Automation set to false lets the plug-in make a provider.
    void SetUp() override {
        PluginTest::SetUp();
        setAutomation(false);
        setMachine("Plugins/{CFC64141-78DF-40e3-8BBF-560E0F53799E}/path", QString::fromUtf8(MARLSTONE_PLUGIN));
    }
};

TEST_F(EngineOverMarlstone, ListsTheStoredTokensAndGivesTheirCodes) {
    storeToken("000123456789");
    storeToken("000987654321");
    KelbinTokenManager manager;
    ASSERT_EQ(manager.loadTokens(), kTokenManagerOk);
    const auto list = manager.tokenList(true);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->keys(), QStringList({"000123456789", "000987654321"}));
    auto device = std::static_pointer_cast<DeviceInfo>(manager.selectedTokenDevice());
    ASSERT_TRUE(device);
    EXPECT_EQ(text(device->deviceId()), "{5de1824c-d63e-4d00-98d6-63bd82781cc9}");

    // Selects the second of the two tokens, so a code computed for the first one in the list would
    // not pass.
    ASSERT_EQ(manager.selectToken("000987654321"), kTokenManagerOk);
    // The clock is read on both sides of the request because a minute may turn in between. If the
    // readings are 10:03:59 and 10:04:00, the request may have used either interval, and both
    // codes are accepted.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const auto passcode = manager.computePasscode(QString(), 0);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    ASSERT_TRUE(passcode);
    // The code belongs to the interval of one of the two readings around the request.
    const auto early = oracleCodes("000987654321", kSeedHex, 8, 60, before);
    const auto late = oracleCodes("000987654321", kSeedHex, 8, 60, after);
    const std::string code = passcode->tokencode().toStdString();
    EXPECT_TRUE(code == early.first || code == late.first) << code;
    const std::string next = passcode->nextTokencode().toStdString();
    EXPECT_TRUE(next == early.second || next == late.second) << next;
}

// A store that is there but cannot be opened, or is damaged but cannot be kept aside, fails
// the load as a damaged store does (the provider's open answers 12, the log says why), never a
// shorter list that looks whole. The plug-in keeps no provider of it: once the cause is gone,
// the next load tries again.
TEST_F(EngineOverMarlstone, AStoreThatCannotBeOpenedOrKeptAsideFailsTheLoadUntilItsCauseIsGone) {
    // One way to make the store unusable: cause sets it up, remove undoes it, and the rest says
    // what must be logged and how many loads still fail after the removal.
    struct Case {
        const char* what;
        std::function<void()> cause;
        std::function<void()> remove;
        const char* reason;           // what the log says
        int loadsThatFailAfterwards;  // a damaged store is still reported once it can be kept aside
    };
    const fs::path store = storeFile();
    const fs::path aside = store.string() + ".corrupt";
    const Case cases[] = {
        {"a folder in the store's place", [&] { fs::create_directories(store / "inside"); },
         [&] { fs::remove_all(store); }, "is not a regular file", 0},
        {"a link that leads nowhere in the store's place",
         [&] { fs::create_symlink(dir / "nowhere" / "at-all", store); }, [&] { fs::remove(store); },
         "is a symbolic link", 0},
        {"damaged, its aside name a link that leads nowhere",
         [&] {
             storeToken("000123456789");
             // The store is made properly first and then overwritten with 8192 letters, so it is a
             // regular file that is no database. The dangling link already holds the aside name,
             // so the damaged file cannot be moved there.
             zel::test::writeFile(store, std::string(8192, 'x'));
             fs::create_symlink(dir / "nowhere" / "at-all", aside);
         },
         [&] { fs::remove(aside); }, "could not be kept as", 1},
    };
    // The plug-in is also called directly, because the manager reports only a general engine
    // failure while the provider gives its own status and error text.
    Marlstone plugin;
    ASSERT_NE(plugin.handle, nullptr);
    auto create = plugin.resolve<ZtpCreateProviderFn>(kZtpCreateProviderExport);
    auto release = plugin.resolve<ZtpReleaseProviderFn>(kZtpReleaseProviderExport);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the store's folder, so that neither a store nor an aside file or link of the
        // previous case can influence this one.
        fs::remove_all(store.parent_path());
        fs::create_directories(store.parent_path());
        c.cause();
        // The log grows across the cases. Only what is written after this mark is searched, so a
        // message of an earlier case cannot satisfy the checks.
        const std::size_t mark = log().size();
        {
            KelbinTokenManager manager;
            EXPECT_EQ(manager.loadTokens(), kTokenManagerEngineFailure);
        }
        IZelTokenProvider* provider = create("{5de1824c-d63e-4d00-98d6-63bd82781cc9}", &callback, &clock);
        // create succeeds even with an unusable store; the failure shows only when the provider is
        // opened.
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->open(kZtpOpenReadWrite), kZtpStoreDamaged);
        ZtpLastError error;
        provider->lastErrorText(&error);
        EXPECT_EQ(error.code, kZtpStoreDamaged);
        EXPECT_STREQ(store_test::text(error.text).c_str(),
                     ("The token store could not be opened: " + store.string()).c_str());
        // Released before the cause is removed, so the loads below do not run while this test
        // still holds the failed provider.
        release(provider);
        const std::string logged = log().substr(mark);
        EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
        EXPECT_NE(logged.find("the Zel database " + store.string() + " could not be opened; its tokens are not listed"),
                  std::string::npos)
            << logged;
        c.remove();
        // For the damaged store one more load fails after the link is gone, and the one after it
        // succeeds. The other two cases have a count of 0, so their very next load must succeed.
        for (int n = 0; n < c.loadsThatFailAfterwards; ++n) {
            KelbinTokenManager manager;
            EXPECT_EQ(manager.loadTokens(), kTokenManagerEngineFailure);
        }
        KelbinTokenManager manager;
        EXPECT_EQ(manager.loadTokens(), kTokenManagerOk);
    }
}

// Follows a token from the import to the disk. The GUID passed to importTokens is that of the
// plug-in's device, which decides where the token is stored; loadTokens comes first so that the
// manager knows this device.
TEST_F(EngineOverMarlstone, TokensImportedThroughTheEngineAreStoredInMarlstone) {
    KelbinTokenManager manager;
    ASSERT_EQ(manager.loadTokens(), kTokenManagerOk);
    QMap<QString, std::shared_ptr<Token>> tokens;
    tokens.insert("000555000555", importToken("000555000555"));
    ASSERT_EQ(manager.importTokens(tokens, QUuid::fromString(QStringLiteral("{5de1824c-d63e-4d00-98d6-63bd82781cc9}"))),
              kTokenManagerOk);
    EXPECT_TRUE(manager.hasToken("000555000555"));
    // A second process's view: the token is in the store, its seed enciphered.
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), ZEL::Store::kDatabaseOk);
    const auto map = database.readAllTokens();
    // Checked before value(), which would return a null token for a missing key and make the lines
    // below dereference it.
    ASSERT_TRUE(map && map->contains("000555000555"));
    auto stored = map->value("000555000555");
    // Deciphering works on the stored token itself, so seed() holds the plain bytes only after
    // this call, and the comparison has to follow it.
    ASSERT_TRUE(decipherTokenSeed(stored, SecureBuffer()));
    EXPECT_EQ(store_test::text(stored->seed()), seedBytes());
}

}  // namespace
