// The plug-in registry, binding the tests' own plug-ins by absolute path, device admission,
// the failure texts, and the callback codes.

#include "EngineTestSupport.h"

#include "engine/plugins/DeviceAdmission.h"
#include "engine/runtime/Kelbin32Exception.h"
#include "engine/plugins/PluginInfo.h"
#include "engine/plugins/PluginRegistry.h"
#include "plugin/ZtpQString.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace ZEL::Tavolix;
using zel::test::EngineTest;

// Looks up a helper export in a plug-in the engine has already loaded, so a test reads the
// counters and flags of the very instance the engine uses. F is the function pointer type and is
// not checked against the export, so it must match the plug-in's own signature.
template <typename F>
F pluginExport(const char* library, const char* name) {
    // RTLD_NOLOAD never loads anything: it gives a handle only if the library is already in the
    // process, so a test has to bind the plug-in first. A successful call also adds a reference
    // that is not given back here, which keeps the library and its counters in memory afterwards.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << library << " is not loaded";
    return handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
}

// The constructor throws Kelbin32Exception when the plug-in cannot be loaded, so a failing bind
// ends the test at that point. The shared pointer is the form in which validDevices takes a
// plug-in.
std::shared_ptr<PluginInfo> bind(const char* path) { return std::make_shared<PluginInfo>(QString::fromUtf8(path)); }

// Keeps the order of the list, so comparing the result with a QStringList checks the order of the
// devices as well as which ones are there.
QStringList names(const PluginDeviceList& devices) {
    QStringList out;
    for (const auto& d : devices) out << ztpToQString(d->name());
    return out;
}

class PluginLoading : public EngineTest {
protected:
    // Stores one value as group/guid/key, which creates the GUID's child group as a side effect.
    // The key is written exactly as given, so callers can try different spellings of "path".
    void registerPlugin(const char* group, const QString& guid, const QString& key, const QString& path) {
        auto store = libraryMachine();
        store.setValue(QString(group) + "/" + guid + "/" + key, path);
        // Writes the value out at once, so a registry that opens the settings through an object of
        // its own finds it.
        store.sync();
    }
    void setValidDevices(const QString& policy) {
        auto store = policies();
        store.setValue("ValidDevices", policy);
        store.sync();
    }
};

TEST_F(PluginLoading, NativeRegistryListsEveryChildGroup) {
    // The second GUID is registered before the first, yet the first is expected at index 0 below:
    // entries come in GUID order, not in the order they were written.
    registerPlugin("Plugins", "{22222222-0000-4000-8000-000000000002}", "PATH", "/opt/two.so");
    registerPlugin("Plugins", "{11111111-0000-4000-8000-000000000001}", "path", "/opt/one.so");
    // The key "other" is there only to make the group exist; the registry must list the GUID with
    // an empty path instead of dropping it.
    registerPlugin("Plugins", "{33333333-0000-4000-8000-000000000003}", "other", "/opt/three.so");
    registerPlugin("TimeProviders", "{44444444-0000-4000-8000-000000000004}", "Path", "/opt/time.so");
    PluginRegistry plugins(nullptr, kPluginRegistryTokenProviders);
    plugins.read();
    const auto entries = *plugins.entries();
    // An ASSERT, because the lines below index into the list and must not run when it is shorter.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->guid, QUuid::fromString(QString("{11111111-0000-4000-8000-000000000001}")));
    EXPECT_EQ(entries[0]->path, "/opt/one.so");
    EXPECT_EQ(entries[1]->path, "/opt/two.so");  // "PATH" still gives the path
    EXPECT_EQ(entries[2]->guid, QUuid::fromString(QString("{33333333-0000-4000-8000-000000000003}")));
    EXPECT_EQ(entries[2]->path, "");  // an entry without a path is still listed

    PluginRegistry times(nullptr, kPluginRegistryTimeProviders);
    times.read();
    ASSERT_EQ(times.entries()->size(), 1);
    EXPECT_EQ(times.entries()->at(0)->path, "/opt/time.so");
    times.read();  // reading again starts afresh
    EXPECT_EQ(times.entries()->size(), 1);
}

TEST_F(PluginLoading, IniRegistryHasOneEntryFromTavolixIni) {
    registerPlugin("Plugins", "{11111111-0000-4000-8000-000000000001}", "path", "/opt/one.so");  // not read
    // From here the registry takes its data from this text: the token provider from [Plugin] and
    // the time provider from [TimeProvider], one entry each. The native entry stored above would
    // make a second one if both sources were merged.
    useIniMode("[Plugin]\nDLLGUID={5E57C0DE-0000-4000-8000-000000000001}\nPath=/usr/lib/zel/libstore.so\n"
               "[TimeProvider]\nDLLGUID=not a guid\nPath=/usr/lib/zel/libtime.so\n");
    PluginRegistry plugins(nullptr, kPluginRegistryTokenProviders);
    plugins.read();
    ASSERT_EQ(plugins.entries()->size(), 1);
    EXPECT_EQ(plugins.entries()->at(0)->guid, QUuid::fromString(QString(ENGINE_TEST_PLUGIN_GUID)));
    EXPECT_EQ(plugins.entries()->at(0)->path, "/usr/lib/zel/libstore.so");
    PluginRegistry times(nullptr, kPluginRegistryTimeProviders);
    times.read();
    ASSERT_EQ(times.entries()->size(), 1);
    // A DLLGUID that does not parse becomes the null QUuid while the entry and its path stay,
    // unlike a package registration, which is dropped for a bad id.
    EXPECT_TRUE(times.entries()->at(0)->guid.isNull());
    EXPECT_EQ(times.entries()->at(0)->path, "/usr/lib/zel/libtime.so");
}

TEST_F(PluginLoading, IniRegistryFromAFileOthersMayWriteLoadsNothing) {
    // Capture has to begin before read(), since the message checked below is logged during the
    // read.
    startLogCapture();
    useIniMode("[Plugin]\nDLLGUID={5E57C0DE-0000-4000-8000-000000000001}\nPath=/tmp/evil.so\n");
    ::chmod((work / "Tavolix.ini").c_str(), 0666);
    PluginRegistry plugins(nullptr, kPluginRegistryTokenProviders);
    plugins.read();
    EXPECT_TRUE(plugins.entries()->isEmpty());
    EXPECT_NE(capturedLog().find("ERROR Software Token Library - Ignoring Plugin/Path in"), std::string::npos)
        << capturedLog();
}

// The folder where packages register plug-ins: "<settings root>/plugins" while the settings
// root is moved, and wherever ZEL_PACKAGED_PLUGINS puts it.
class PackagedPlugins : public PluginLoading {
protected:
    std::filesystem::path folder() const { return dir / "settings" / "plugins"; }
    // The mode is set with chmod after the file is written, so the process umask cannot change
    // what a test asked for.
    void writeRegistration(const std::filesystem::path& folder, const std::string& name, const std::string& content,
                           unsigned mode = 0644) {
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / name;
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the mode changes or a registry reads it.
        std::ofstream(file) << content;
        ::chmod(file.c_str(), mode);
    }
    void writeRegistration(const std::string& name, const std::string& content, unsigned mode = 0644) {
        writeRegistration(folder(), name, content, mode);
    }
    // Reads again on each call, so one registry can be asked before and after a change on disk.
    // QUuid::toString gives lower case with braces, and expected strings must be written that way.
    static QStringList listed(PluginRegistry& registry) {
        registry.read();
        QStringList out;
        for (const auto& e : *registry.entries()) out << e->guid.toString() + "=" + e->path;
        return out;
    }
};

// The settings' entries come first and win for an identifier both name; the package files of
// the other identifiers follow in name order; a file of the other kind, a file without a
// braced GUID or an absolute path, and a file not named "*.plugin" register nothing.
TEST_F(PackagedPlugins, FilesAddThePluginsTheSettingsDoNotName) {
    // Shares its GUID with a.plugin below, which names a different path. Only /opt/admin-one.so
    // may appear in the result, and only once.
    registerPlugin("Plugins", "{11111111-0000-4000-8000-000000000001}", "path", "/opt/admin-one.so");
    writeRegistration("a.plugin", "[Plugin]\nid={11111111-0000-4000-8000-000000000001}\npath=/usr/lib/pkg/one.so\n");
    writeRegistration("c.plugin",
                      "# comment\n[Plugin]\nid = {33333333-0000-4000-8000-000000000003}\n"
                      "path = /usr/lib/pkg/three.so\n");
    // Written after c.plugin but expected before it, so the order comes from the file names and
    // not from when the files were made.
    writeRegistration("b.plugin", "[Plugin]\nid={22222222-0000-4000-8000-000000000002}\npath=/usr/lib/pkg/two.so\n");
    writeRegistration("d.plugin",
                      "[TimeProvider]\nid={44444444-0000-4000-8000-000000000004}\npath=/usr/lib/pkg/t.so\n");
    writeRegistration("e.plugin", "[Plugin]\nid=55555555-0000-4000-8000-000000000005\npath=/usr/lib/pkg/five.so\n");
    writeRegistration("f.plugin", "[Plugin]\nid={66666666-0000-4000-8000-000000000006}\npath=lib/six.so\n");
    writeRegistration("g.plugin", "[Plugin]\nid=not a guid\npath=/usr/lib/pkg/seven.so\n");
    // The content is well formed and would register a plug-in; only the name keeps it out.
    writeRegistration("h.conf", "[Plugin]\nid={88888888-0000-4000-8000-000000000008}\npath=/usr/lib/pkg/eight.so\n");
    startLogCapture();
    PluginRegistry plugins(nullptr, kPluginRegistryTokenProviders);
    EXPECT_EQ(listed(plugins), QStringList({"{11111111-0000-4000-8000-000000000001}=/opt/admin-one.so",
                                            "{22222222-0000-4000-8000-000000000002}=/usr/lib/pkg/two.so",
                                            "{33333333-0000-4000-8000-000000000003}=/usr/lib/pkg/three.so"}));
    // Each string holds a file name and the start of the reason. Joined to the folder, "e.plugin:
    // its id" becomes ".../plugins/e.plugin: its id", so a single search checks both which file
    // was refused and which field was at fault.
    for (const char* file : {"e.plugin: its id", "f.plugin: its path", "g.plugin: its id"}) {
        EXPECT_NE(capturedLog().find(std::string("ERROR Software Token Library - Ignoring the plug-in registration ") +
                                     (folder() / file).string()),
                  std::string::npos)
            << file << "\n"
            << capturedLog();
    }
    // The same folder read for the other kind gives only d.plugin, whose section is
    // [TimeProvider]; the [Plugin] files are now the ones passed over.
    PluginRegistry times(nullptr, kPluginRegistryTimeProviders);
    EXPECT_EQ(listed(times), QStringList({"{44444444-0000-4000-8000-000000000004}=/usr/lib/pkg/t.so"}));
}

// A registration file names code to load: one that others may write, or that lies below a
// folder others may write, is refused as a plug-in file would be, and says so in the log.
TEST_F(PackagedPlugins, AFileOthersCouldChangeRegistersNothing) {
    // The content stays the same throughout the test, so any change in the result comes from the
    // permissions alone.
    const std::string good = "[Plugin]\nid={22222222-0000-4000-8000-000000000002}\npath=/usr/lib/pkg/two.so\n";
    writeRegistration("open.plugin", good, 0666);
    startLogCapture();
    PluginRegistry plugins(nullptr, kPluginRegistryTokenProviders);
    EXPECT_EQ(listed(plugins), QStringList());
    EXPECT_NE(capturedLog().find("Ignoring the plug-in registration " + (folder() / "open.plugin").string()),
              std::string::npos)
        << capturedLog();
    ::chmod((folder() / "open.plugin").c_str(), 0644);
    // With mode 0644 the same file registers, which shows that its mode was the reason for the
    // refusal and that permissions are looked at on each read.
    EXPECT_EQ(listed(plugins).size(), 1);
    ::chmod(folder().c_str(), 0777);
    // The file itself is still 0644 here; the folder's mode alone is enough to refuse it.
    EXPECT_EQ(listed(plugins), QStringList());
}

// ZEL_PACKAGED_PLUGINS moves the folder; the package's registration loads the plug-in itself.
TEST_F(PackagedPlugins, TheVariableMovesTheFolderAndARegisteredPluginLoads) {
    const std::filesystem::path moved = dir / "packages";
    // Goes into the default folder with another GUID. If that folder were still read beside the
    // moved one, the list would have two entries instead of one.
    writeRegistration("v1.plugin", "[Plugin]\nid={11111111-0000-4000-8000-000000000001}\npath=/usr/lib/pkg/v1.so\n");
    writeRegistration(
        moved, "v2.plugin",
        std::string("[Plugin]\nid=") + ENGINE_TEST_PLUGIN_GUID + "\npath=" + ENGINE_TEST_PLUGIN_V2 + "\n");
    env.set("ZEL_PACKAGED_PLUGINS", moved.string());
    PluginRegistry plugins(nullptr, kPluginRegistryTokenProviders);
    plugins.read();
    ASSERT_EQ(plugins.entries()->size(), 1);
    const auto& entry = *plugins.entries()->at(0);
    EXPECT_EQ(entry.guid, QUuid::fromString(QString(ENGINE_TEST_PLUGIN_GUID)));
    const PluginInfo plugin(entry.path);
    // One GUID comes from the registration file and the other from the loaded plug-in, so the
    // package has to name the identifier the plug-in reports for itself.
    EXPECT_EQ(plugin.guid(), entry.guid);
    EXPECT_EQ(names(*validDevices(std::make_shared<PluginInfo>(entry.path))),
              QStringList({"Device A", "Device B", "Device C"}));
}

// Ini mode keeps its one entry of "Tavolix.ini": the packages' files are not read there.
TEST_F(PackagedPlugins, IniModeReadsOnlyTavolixIni) {
    writeRegistration("b.plugin", "[Plugin]\nid={22222222-0000-4000-8000-000000000002}\npath=/usr/lib/pkg/two.so\n");
    useIniMode("[Plugin]\nDLLGUID={5E57C0DE-0000-4000-8000-000000000001}\nPath=/usr/lib/zel/libstore.so\n");
    PluginRegistry plugins(nullptr, kPluginRegistryTokenProviders);
    // The GUID was written in upper case but is compared in lower case, because listed() prints
    // the parsed value and not the stored text.
    EXPECT_EQ(listed(plugins), QStringList({"{5e57c0de-0000-4000-8000-000000000001}=/usr/lib/zel/libstore.so"}));
}

TEST_F(PluginLoading, FirstVersionPluginIsReadThroughItsFirstFifteenDeviceOperations) {
    auto plugin = bind(ENGINE_TEST_PLUGIN_V1);
    EXPECT_EQ(plugin->version(), 1);
    EXPECT_EQ(plugin->path(), ENGINE_TEST_PLUGIN_V1);
    EXPECT_EQ(plugin->guid(), QUuid::fromString(QString(ENGINE_TEST_PLUGIN_GUID)));
    EXPECT_TRUE(pluginExport<bool (*)()>(ENGINE_TEST_PLUGIN_V1, "TestPlugin_HostAllocator")());
    const auto devices = validDevices(plugin);
    ASSERT_EQ(devices->size(), 3);
    // Asked after validDevices has read the devices, since the count would prove nothing before
    // that. Zero means that reading a version 1 plug-in used none of the operations this export
    // counts.
    EXPECT_EQ(pluginExport<int (*)()>(ENGINE_TEST_PLUGIN_V1, "TestPlugin_OperationsPastVersion1")(), 0);
    const auto& a = *devices->at(0);
    EXPECT_EQ(ztpToQString(a.name()), "Device A");
    EXPECT_EQ(ztpToQString(a.serialNumber()), "SN-A");
    EXPECT_EQ(a.deviceNumber4(), 14);
    // These four flags are the exact opposite of those the version 2 test expects, and numbers 6
    // to 8 are 15, 0 and 3 instead of 16, 17 and 18. Version 1 values taken from the wrong place
    // would therefore be likely to show up here.
    EXPECT_FALSE(a.deviceFlag3());
    EXPECT_FALSE(a.deviceFlag4());
    EXPECT_TRUE(a.deviceFlag5());
    EXPECT_FALSE(a.deviceFlag6());
    EXPECT_EQ(a.deviceNumber6(), 15);
    EXPECT_EQ(a.deviceNumber7(), 0);
    EXPECT_EQ(a.deviceNumber8(), 3);
}

// The eight numbers run from 11 to 18 without a repeat, so two fields swapped or shifted in the
// copy give a wrong value instead of passing by chance.
TEST_F(PluginLoading, SecondVersionPluginIsCopiedWhole) {
    auto plugin = bind(ENGINE_TEST_PLUGIN_V2);
    EXPECT_EQ(plugin->version(), 2);
    const auto devices = validDevices(plugin);
    ASSERT_EQ(devices->size(), 3);
    const auto& c = *devices->at(2);
    EXPECT_EQ(ztpToQString(c.name()), "Device C");
    EXPECT_EQ(ztpToQString(c.version()), "4.2");
    EXPECT_EQ(c.deviceNumber1(), 11);
    EXPECT_EQ(c.deviceNumber2(), 12);
    EXPECT_EQ(c.algorithms(), OtpAlgorithmType(true, false, true, false));
    EXPECT_EQ(c.deviceNumber3(), 13);
    EXPECT_EQ(ztpToQString(c.deviceId()), "{cccccccc-0000-4000-8000-00000000000c}");
    // Compared as a QUuid, so the upper case here and the lower case of the text above stand for
    // the same identifier.
    EXPECT_EQ(c.deviceGuid(), QUuid::fromString(QString("{CCCCCCCC-0000-4000-8000-00000000000C}")));
    EXPECT_EQ(c.deviceNumber4(), 14);
    // The length must be given because the ninth byte is zero: without it QByteArray would stop
    // there and hold 8 bytes. It also checks that the engine copies the icon by its length and not
    // as a string.
    EXPECT_EQ(c.iconData(), QByteArray("\x89PNG\r\n\x1a\n\x00\x01", 10));
    EXPECT_EQ(c.icon().length(), 10u);
    EXPECT_EQ(c.deviceNumber5(), 15);
    EXPECT_TRUE(c.deviceFlag1());
    EXPECT_FALSE(c.deviceFlag2());
    EXPECT_EQ(ztpToQString(c.deviceClassGuid()), "{c1a55000-0000-4000-8000-000000000002}");
    EXPECT_EQ(ztpToQString(c.serialNumber()), "SN-C");
    EXPECT_TRUE(c.deviceFlag3());
    EXPECT_TRUE(c.deviceFlag4());
    EXPECT_FALSE(c.deviceFlag5());
    EXPECT_TRUE(c.deviceFlag6());
    EXPECT_EQ(c.deviceNumber6(), 16);
    EXPECT_EQ(c.deviceNumber7(), 17);
    EXPECT_EQ(c.deviceNumber8(), 18);
}

struct AdmissionCase {
    const char* policy;
    QStringList admitted;
};

// Nothing at all, or only commas, admits every device, but an entry of blanks counts as an entry
// and admits none. Case, braces and inner white space do not matter, though a closing brace
// without its opening one matches nothing. An entry may also be a device class:
// {c1a55000-...-000000000001} admits both A and B.
const AdmissionCase kAdmission[] = {
    {"", {"Device A", "Device B", "Device C"}},
    {",,,", {"Device A", "Device B", "Device C"}},
    {" , ", {}},
    {"{AAAAAAAA-0000-4000-8000-00000000000A}", {"Device A"}},
    {"  aaaaaaaa-0000-4000-8000-00000000000a  ", {"Device A"}},
    {"BBBBBBBB-0000-4000-8000-00000000000B,,{cccccccc-0000-4000-8000-00000000000c}", {"Device B", "Device C"}},
    {"{c1a55000-0000-4000-8000-000000000001}", {"Device A", "Device B"}},
    {"C1A55000 - 0000-4000-\t8000-000000000002", {"Device C"}},
    {"{dddddddd-0000-4000-8000-00000000000d}", {}},
    {"aaaaaaaa-0000-4000-8000-00000000000a}", {}},
};

// The policy written without quotes, as a plain INI list: the same devices as quoted, and a
// list of nothing but separators admits none.
TEST_F(PluginLoading, APlainIniListAdmitsOnlyItsDevices) {
    struct Case {
        const char* stored;
        QStringList admitted;
    };
    // The second row names only unknown devices, so it must give an empty list and not fall back
    // to all of them. The last row holds Device A's GUID inside QSettings' notation for a byte
    // array, and still admits nothing.
    const Case cases[] = {
        {"{AAAAAAAA-0000-4000-8000-00000000000A},{bbbbbbbb-0000-4000-8000-00000000000b}", {"Device A", "Device B"}},
        {"{dddddddd-0000-4000-8000-00000000000d}, {eeeeeeee-0000-4000-8000-00000000000e}", {}},
        {" , ", {}},
        {"@ByteArray({AAAAAAAA-0000-4000-8000-00000000000A})", {}},
    };
    // The native rounds come first because nothing in this test switches ini mode off again.
    for (bool ini : {false, true})
        for (const Case& c : cases) {
            const std::string line = std::string("ValidDevices=") + c.stored + "\n";
            if (ini) {
                useIniMode("[Policies]\n" + line);
            } else {
                // Written into the file directly, since QSettings would put quotes round a string
                // with commas and the plain form would not be tested. [General] is where QSettings
                // keeps keys that have no group, so this is the same key setValidDevices writes.
                writeBehindQSettings(policies().fileName().toStdString(), "[General]\n" + line);
            }
            EXPECT_EQ(names(*validDevices(bind(ENGINE_TEST_PLUGIN_V2))), c.admitted)
                << (ini ? "ini " : "native ") << c.stored;
        }
}

TEST_F(PluginLoading, OnlyAdmittedDevicesAreKept) {
    for (bool ini : {false, true}) {
        for (const auto& c : kAdmission) {
            if (ini) {
                // The quotes keep a policy with commas together as one string when QSettings reads
                // it, in contrast to the plain list of the test above.
                useIniMode(std::string("[Policies]\nValidDevices=\"") + c.policy + "\"\n");
            } else {
                setValidDevices(c.policy);
            }
            // Both plug-in versions must give the same names for a policy, so admission cannot
            // depend on fields that only version 2 supplies.
            for (const char* path : {ENGINE_TEST_PLUGIN_V1, ENGINE_TEST_PLUGIN_V2}) {
                EXPECT_EQ(names(*validDevices(bind(path))), c.admitted)
                    << (ini ? "ini " : "native ") << '"' << c.policy << "\" " << path;
            }
        }
    }
}

struct FailureCase {
    // Owns its text, because several paths are built from temporaries that are gone once the table
    // is filled.
    std::string path;
    const char* text;
};

TEST_F(PluginLoading, FailureTexts) {
    std::ofstream(work / "libnotelf.so") << "not a shared object\n";
    // Opening a FIFO would wait for a writer for ever: only regular files are loaded.
    ASSERT_EQ(::mkfifo((work / "libfifo.so").c_str(), 0600), 0);
    const std::string v2 = ENGINE_TEST_PLUGIN_V2;
    // The two texts divide the cases: "Path not found" is for a path that is missing, empty or not
    // absolute, "Failed to load" for something that exists but is no usable plug-in. That includes
    // libraries lacking one of the three required exports and one whose description is null.
    const FailureCase cases[] = {
        {(work / "libmissing.so").string(), "Path not found"},
        {"", "Path not found"},
        {v2.substr(v2.rfind('/') + 1), "Path not found"},  // relative: never searched
        {(work / "libnotelf.so").string(), "Failed to load"},
        {work.string(), "Failed to load"},
        {(work / "libfifo.so").string(), "Failed to load"},
        {ENGINE_TEST_PLUGIN_NO_SET_ALLOCATOR, "Failed to load"},
        {ENGINE_TEST_PLUGIN_NO_GET_DLL_INFO, "Failed to load"},
        {ENGINE_TEST_PLUGIN_NO_RELEASE_DLL_INFO, "Failed to load"},
        {ENGINE_TEST_PLUGIN_NULL_DLL_INFO, "Failed to load"},
    };
    for (const auto& c : cases) {
        try {
            PluginInfo plugin(QString::fromStdString(c.path));
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.path << " loaded";
        } catch (const Kelbin32Exception& e) {
            EXPECT_STREQ(e.what(), c.text) << c.path;
        }
    }
}

// The loader checks the plug-in as it opens it, with every folder on its real path: a copy
// of a good plug-in that others may write, or that lies below a folder others may write, is
// not loaded; the same copy loads once the folder is closed again.
TEST_F(PluginLoading, APluginOthersCouldChangeIsNotLoaded) {
    const std::filesystem::path open = work / "open";
    std::filesystem::create_directories(open / "inner");
    // The copy's own folder is not opened, only the one above it. The check has to walk further up
    // than the direct parent to refuse this file.
    const std::filesystem::path below = open / "inner" / "libplugin.so";
    const std::filesystem::path writable = work / "libwritable.so";
    std::filesystem::copy_file(ENGINE_TEST_PLUGIN_V2, below);
    std::filesystem::copy_file(ENGINE_TEST_PLUGIN_V2, writable);
    ::chmod(open.c_str(), 0777);
    ::chmod(writable.c_str(), 0666);
    // The two copies fail for different reasons, one for a folder above it and the other for its
    // own mode, but the caller sees the same text.
    for (const auto& path : {below, writable}) {
        try {
            PluginInfo plugin(QString::fromStdString(path.string()));
            ADD_FAILURE() << path << " loaded";
        } catch (const Kelbin32Exception& e) {
            EXPECT_STREQ(e.what(), "Failed to load") << path;
        }
    }
    ::chmod(open.c_str(), 0755);
    EXPECT_NO_THROW(PluginInfo(QString::fromStdString(below.string())));
}

TEST_F(PluginLoading, BrokenPluginsAreSkippedAndTheRestLoad) {
    std::ofstream(work / "libnotelf.so") << "not a shared object\n";
    // Good and bad paths alternate, so a failure that left something behind would disturb the
    // plug-in after it.
    const QString paths[] = {q(work / "libmissing.so"), ENGINE_TEST_PLUGIN_V1, q(work / "libnotelf.so"),
                             ENGINE_TEST_PLUGIN_NULL_DLL_INFO, ENGINE_TEST_PLUGIN_V2};
    QStringList loaded;
    for (const QString& path : paths) {
        try {
            auto plugin = std::make_shared<PluginInfo>(path);
            // Reached only when the constructor has returned, so the list holds just the plug-ins
            // that loaded, in the order they were tried.
            loaded << plugin->path();
        } catch (const Kelbin32Exception&) {
        }
    }
    EXPECT_EQ(loaded, QStringList({ENGINE_TEST_PLUGIN_V1, ENGINE_TEST_PLUGIN_V2}));
}

struct CodeCase {
    // A pointer, as in the callback's own signature, so that a missing code can be a case of its
    // own.
    const int* code;
    bool accepted;
};

TEST_F(PluginLoading, CallbackCodes) {
    auto plugin = bind(ENGINE_TEST_PLUGIN_V2);
    QList<QUuid> signalled;
    QObject::connect(plugin.get(), &PluginInfo::DeviceAction, [&](const QUuid& guid) { signalled << guid; });
    auto notify = pluginExport<int (*)(const int*)>(ENGINE_TEST_PLUGIN_V2, "TestPlugin_Notify");
    // The index is the code plus one: &codes[3] is code 2 and &codes[4] is code 3, the only two
    // accepted. Codes 1 and 4 test the limits on either side.
    const int codes[] = {-1, 0, 1, 2, 3, 4};
    const CodeCase cases[] = {{nullptr, false},  {&codes[0], false}, {&codes[1], false}, {&codes[2], false},
                              {&codes[3], true}, {&codes[4], true},  {&codes[5], false}};
    for (const auto& c : cases) {
        const auto before = signalled.size();
        const std::string name = c.code ? std::to_string(*c.code) : "null";
        // Through the plug-in's own hands, and straight at the engine's handler.
        EXPECT_EQ(notify(c.code), c.accepted ? 1 : 0) << name;
        EXPECT_EQ(plugin->callback(c.code), c.accepted) << name;
        // Each accepted code signals twice, once through the plug-in and once through the direct
        // call, and a refused one not at all. Codes 2 and 3 thus leave four signals in the list.
        EXPECT_EQ(signalled.size() - before, c.accepted ? 2 : 0) << name;
    }
    for (const QUuid& guid : signalled) EXPECT_EQ(guid, QUuid::fromString(QString(ENGINE_TEST_PLUGIN_GUID)));
}

TEST_F(PluginLoading, TheDescriptionGoesBackThroughTheReleaseExport) {
    // The PluginInfo is a temporary and is destroyed at the end of this statement. It is needed
    // because pluginExport finds only libraries that are already loaded.
    bind(ENGINE_TEST_PLUGIN_V2);  // the library stays loaded from here on
    auto released = pluginExport<int (*)()>(ENGINE_TEST_PLUGIN_V2, "TestPlugin_ReleasedDllInfos");
    ASSERT_NE(released, nullptr);
    // The count belongs to the library and already includes the temporary above, so the test
    // compares with this value and not with zero.
    const int before = released();
    {
        auto plugin = bind(ENGINE_TEST_PLUGIN_V2);
        // Nothing goes back while the PluginInfo lives; the inner block ends its life, and the
        // count must then rise by exactly one, which also rules out a second release.
        EXPECT_EQ(released(), before);
    }
    EXPECT_EQ(released(), before + 1);
}

}  // namespace
