// The registrar's four exports, loaded from libcottrel.so by absolute path as an installer
// would, over plug-ins and time providers of the test tree, with the registry read back from
// the machine's settings file where the token library reads it.

#include "cottrel/Cottrel.h"

#include "harness/EnvironmentGuard.h"
#include "harness/Process.h"
#include "harness/TempDir.h"
#include "platform/SettingsLocator.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Cottrel {
    Cottrel() : handle(dlopen(COTTREL_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        if (handle == nullptr) throw std::runtime_error(dlerror());
        importPlugin = reinterpret_cast<decltype(importPlugin)>(dlsym(handle, "Import"));
        removePlugin = reinterpret_cast<decltype(removePlugin)>(dlsym(handle, "Remove"));
        registerTime = reinterpret_cast<decltype(registerTime)>(dlsym(handle, "RegisterTimePlugin"));
        unregisterTime = reinterpret_cast<decltype(unregisterTime)>(dlsym(handle, "UnregisterTimePlugin"));
    }
    void* handle;
    unsigned char (*importPlugin)(const char*, unsigned char) = nullptr;
    unsigned char (*removePlugin)(const char*, unsigned char) = nullptr;
    unsigned char (*registerTime)(const char*) = nullptr;
    unsigned char (*unregisterTime)(const char*) = nullptr;
};

Cottrel& cottrel() {
    static Cottrel library;  // never closed: plug-ins it loaded stay loaded too
    return library;
}

// A temporary machine whose settings the registrar writes.
struct Machine {
    Machine() { env.set(ZEL::Platform::kSettingsRootVariable, settings.path().string()); }
    // The machine's settings file of the plug-in registry.
    static QString storePath() {
        return ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, "Zel",
                                                           "Software Token\\Library");
    }
    // The "path" of a plug-in's group as the token library reads it; empty when absent.
    QString registered(const char* group, const char* guid) const {
        QSettings store(storePath(), QSettings::IniFormat);
        return store.value(QString::fromLatin1(group) + "/" + QString::fromLatin1(guid) + "/path").toString();
    }
    QStringList groups(const char* group) const {
        QSettings store(storePath(), QSettings::IniFormat);
        store.beginGroup(group);
        return store.childGroups();
    }
    zel::test::TempDir settings;
    zel::test::EnvironmentGuard env;
};

// A copy of a plug-in file in a folder of the test's own, with the given mode.
std::string copyOf(const char* source, const fs::path& folder, const char* name, fs::perms mode) {
    const fs::path target = folder / name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, mode);
    return target.string();
}

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec;

TEST(Registrar, TokenProviderPlugins) {
    Machine machine;
    zel::test::TempDir files;
    const struct {
        const char* name;
        std::string path;
        unsigned char flag;
        unsigned char result;
    } cases[] = {
        {"missing", (files / "absent.so").string(), 1, 0},
        {"no ZEL_ZTP_SetAllocator", ENGINE_TEST_PLUGIN_NO_SET_ALLOCATOR, 1, 0},
        {"no ZEL_ZTP_GetDllInfo", ENGINE_TEST_PLUGIN_NO_GET_DLL_INFO, 1, 0},
        {"no release of the information", ENGINE_TEST_PLUGIN_NO_RELEASE_DLL_INFO, 1, 0},
        {"ZEL_ZTP_GetDllInfo null", ENGINE_TEST_PLUGIN_NULL_DLL_INFO, 1, 0},
        {"writable by others", copyOf(ENGINE_TEST_PLUGIN_V2, files.path(), "open.so", fs::perms::all), 1, 0},
        {"flag 0", ENGINE_TEST_PLUGIN_V2, 0, 0},
        {"not a shared object", copyOf(COTTREL_TEST_TEXT_FILE, files.path(), "text.so", kOwnerOnly), 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cottrel().importPlugin(c.path.c_str(), c.flag), c.result) << c.name;
        EXPECT_TRUE(machine.groups("Plugins").isEmpty()) << c.name;
    }

    // Any non-zero flag proceeds; registering again keeps the last path.
    const std::string first = copyOf(ENGINE_TEST_PLUGIN_V2, files.path(), "first.so", kOwnerOnly);
    const std::string second = copyOf(ENGINE_TEST_PLUGIN_V2, files.path(), "second.so", kOwnerOnly);
    EXPECT_EQ(cottrel().importPlugin(first.c_str(), 7), 1);
    EXPECT_EQ(machine.registered("Plugins", ENGINE_TEST_PLUGIN_GUID), QString::fromStdString(first));
    EXPECT_EQ(cottrel().importPlugin(second.c_str(), 1), 1);
    EXPECT_EQ(machine.groups("Plugins"), QStringList{ENGINE_TEST_PLUGIN_GUID});
    EXPECT_EQ(machine.registered("Plugins", ENGINE_TEST_PLUGIN_GUID), QString::fromStdString(second));

    // Removal asks the file for its identifier: once the file is gone, the group stays.
    EXPECT_EQ(cottrel().removePlugin(second.c_str(), 0), 0);
    fs::remove(second);
    EXPECT_EQ(cottrel().removePlugin(second.c_str(), 1), 0);
    EXPECT_FALSE(machine.registered("Plugins", ENGINE_TEST_PLUGIN_GUID).isEmpty());
    EXPECT_EQ(cottrel().removePlugin(first.c_str(), 1), 1);
    EXPECT_TRUE(machine.groups("Plugins").isEmpty());
}

TEST(Registrar, ARelativePathIsStoredAbsolute) {
    Machine machine;
    zel::test::TempDir files;
    const std::string plugin = copyOf(ENGINE_TEST_PLUGIN_V2, files.path(), "relative.so", kOwnerOnly);
    const fs::path before = fs::current_path();
    fs::current_path(files.path());
    const unsigned char result = cottrel().importPlugin("./relative.so", 1);
    fs::current_path(before);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(machine.registered("Plugins", ENGINE_TEST_PLUGIN_GUID), QString::fromStdString(plugin));
}

// A user who owns a folder holding a link to root's plug-in: root registers the plug-in the
// link names, not the link, so the user re-pointing the link (run as that user) changes nothing
// the engine will load. A plug-in file in the user's folder, or in a folder others may write,
// is refused whoever owns the file.
TEST(Registrar, TheRealPathIsRegisteredAndEveryFolderOnItChecked) {
    ASSERT_EQ(::geteuid(), 0u) << "the folders are given to another user";
    constexpr uid_t kUser = 65534;
    Machine machine;
    zel::test::TempDir files;
    fs::permissions(files.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    const fs::path system = files / "system";
    const fs::path user = files / "user";
    const fs::path open = files / "open";
    for (const fs::path& folder : {system, user, open}) fs::create_directory(folder);
    fs::permissions(open, fs::perms::all);
    const std::string plugin = copyOf(ENGINE_TEST_PLUGIN_V2, system, "plugin.so", kOwnerOnly);
    const std::string decoy = copyOf(ENGINE_TEST_PLUGIN_V2, system, "decoy.so", kOwnerOnly);
    const std::string inUserFolder = copyOf(ENGINE_TEST_PLUGIN_V2, user, "plugin.so", kOwnerOnly);
    const std::string inOpenFolder = copyOf(ENGINE_TEST_PLUGIN_V2, open, "plugin.so", kOwnerOnly);
    const fs::path link = user / "link.so";
    fs::create_symlink(plugin, link);
    ASSERT_EQ(::chown(user.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::lchown(link.c_str(), kUser, kUser), 0);

    EXPECT_EQ(cottrel().importPlugin(inUserFolder.c_str(), 1), 0);
    EXPECT_EQ(cottrel().importPlugin(inOpenFolder.c_str(), 1), 0);
    EXPECT_TRUE(machine.groups("Plugins").isEmpty());

    ASSERT_EQ(cottrel().importPlugin(link.c_str(), 1), 1);
    EXPECT_EQ(machine.registered("Plugins", ENGINE_TEST_PLUGIN_GUID), QString::fromStdString(plugin));

    // The user points the link elsewhere; what root registered stays root's file.
    const zel::test::ProcessResult repointed = zel::test::runProcess(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "ln", "-sfn", decoy, link.string()});
    ASSERT_EQ(repointed.exitCode, 0) << repointed.err;
    ASSERT_EQ(fs::read_symlink(link), fs::path(decoy));
    EXPECT_EQ(machine.registered("Plugins", ENGINE_TEST_PLUGIN_GUID), QString::fromStdString(plugin));
}

// Import writes one value, "path" in the plug-in's own subgroup of "Plugins", into the file the
// token library and the other programs read: the values already there (the install folder, the
// automation switch, another plug-in, a time provider) stay as they were, through Import and
// through Remove.
TEST(Registrar, ImportTouchesOnlyThePluginsOwnSubgroup) {
    Machine machine;
    zel::test::TempDir files;
    const QString store = Machine::storePath();
    const struct {
        const char* key;
        const char* value;
    } before[] = {
        {"InstallDir", "/opt/zel/library/"},
        {"Automation", "false"},
        {"Plugins/{31fb93c0-792d-47e5-8a76-a8fe337372d1}/path", "/opt/zel/plugins/hardware.so"},
        {"TimeProviders/" ENGINE_TEST_TIME_A_GUID "/path", "/opt/zel/time/a.so"},
    };
    {
        fs::create_directories(fs::path(store.toStdString()).parent_path());
        QSettings settings(store, QSettings::IniFormat);
        for (const auto& entry : before) settings.setValue(QLatin1String(entry.key), QLatin1String(entry.value));
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    const auto unchanged = [&](const char* step) {
        QSettings settings(store, QSettings::IniFormat);
        for (const auto& entry : before) {
            EXPECT_EQ(settings.value(QLatin1String(entry.key)).toString(), QLatin1String(entry.value))
                << step << ": " << entry.key;
        }
    };
    const std::string plugin = copyOf(ENGINE_TEST_PLUGIN_V2, files.path(), "plugin.so", kOwnerOnly);
    ASSERT_EQ(cottrel().importPlugin(plugin.c_str(), 1), 1);
    EXPECT_EQ(machine.registered("Plugins", ENGINE_TEST_PLUGIN_GUID), QString::fromStdString(plugin));
    EXPECT_EQ(machine.groups("Plugins").size(), 2);
    unchanged("after Import");
    ASSERT_EQ(cottrel().removePlugin(plugin.c_str(), 1), 1);
    EXPECT_TRUE(machine.registered("Plugins", ENGINE_TEST_PLUGIN_GUID).isEmpty());
    unchanged("after Remove");
}

// The path comes as UTF-8: a plug-in in a folder and file named with characters beyond ASCII
// is registered under those very bytes, which name the file again.
TEST(Registrar, ImportTakesTheUtf8PathOfThePlugin) {
    Machine machine;
    zel::test::TempDir files;
    const fs::path folder = files / "Z\xc3\xa4hler \xe2\x82\xac";  // "Zähler €"
    fs::create_directory(folder);
    const std::string plugin = copyOf(ENGINE_TEST_PLUGIN_V2, folder, "pl\xc3\xbcgin.so", kOwnerOnly);  // "plügin.so"
    ASSERT_EQ(cottrel().importPlugin(plugin.c_str(), 1), 1);
    const QString registered = machine.registered("Plugins", ENGINE_TEST_PLUGIN_GUID);
    EXPECT_EQ(registered.toUtf8().toStdString(), plugin);
    EXPECT_TRUE(fs::is_regular_file(fs::path(registered.toUtf8().toStdString())));
}

// A flag of 0 answers 0 before anything else: the plug-in is not even loaded (a file no one
// loaded before is still not loaded afterwards), and nothing is written.
TEST(Registrar, ImportWithFlagZeroLoadsNothing) {
    Machine machine;
    zel::test::TempDir files;
    const std::string plugin = copyOf(ENGINE_TEST_PLUGIN_V2, files.path(), "untouched.so", kOwnerOnly);
    EXPECT_EQ(cottrel().importPlugin(plugin.c_str(), 0), 0);
    EXPECT_EQ(::dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_FALSE(fs::exists(fs::path(Machine::storePath().toStdString())));
    // The same file with a flag of 1 is loaded to be asked for its identifier.
    EXPECT_EQ(cottrel().importPlugin(plugin.c_str(), 1), 1);
    void* loaded = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded != nullptr) ::dlclose(loaded);
}

TEST(Registrar, TimeProviders) {
    Machine machine;
    EXPECT_EQ(cottrel().registerTime(ENGINE_TEST_TIME_A), 1);
    EXPECT_EQ(cottrel().registerTime(ENGINE_TEST_TIME_B), 1);
    EXPECT_EQ(machine.registered("TimeProviders", ENGINE_TEST_TIME_A_GUID), ENGINE_TEST_TIME_A);
    EXPECT_EQ(machine.registered("TimeProviders", ENGINE_TEST_TIME_B_GUID), ENGINE_TEST_TIME_B);
    EXPECT_EQ(cottrel().registerTime(ENGINE_TEST_TIME_NOT_A_GUID), 0);
    EXPECT_EQ(cottrel().registerTime(ENGINE_TEST_TIME_NO_RELEASE), 0);
    EXPECT_EQ(cottrel().registerTime(ENGINE_TEST_PLUGIN_V2), 0);  // a token plug-in is no time provider
    EXPECT_EQ(machine.groups("TimeProviders").size(), 2);
    EXPECT_TRUE(machine.groups("Plugins").isEmpty());

    EXPECT_EQ(cottrel().unregisterTime(ENGINE_TEST_TIME_A), 1);
    EXPECT_EQ(machine.groups("TimeProviders"), QStringList{ENGINE_TEST_TIME_B_GUID});
    EXPECT_EQ(cottrel().unregisterTime(nullptr), 0);
    EXPECT_EQ(cottrel().importPlugin(nullptr, 1), 0);
}

}  // namespace
