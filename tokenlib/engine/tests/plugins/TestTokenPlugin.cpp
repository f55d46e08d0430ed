// A token-provider plug-in of the tests' own, built into several shared objects that differ
// by compile definitions: an interface-version-1 plug-in (no ZEL_ZTP_GetVersion), a version-2
// one, and plug-ins that lack an export or give no description. Each serves fixed devices and
// tells the tests, through exports of its own, what the engine did with it.
//
//   TEST_PLUGIN_GUID      the plug-in's braced GUID text
//   TEST_PLUGIN_VERSION1  no ZEL_ZTP_GetVersion; device operations past serialNumber are counted
//   TEST_PLUGIN_NO_SET_ALLOCATOR, TEST_PLUGIN_NO_GET_DLL_INFO, TEST_PLUGIN_NO_RELEASE_DLL_INFO,
//   TEST_PLUGIN_NULL_DLL_INFO

#include "plugin/PluginExports.h"

#include <cstring>
#include <vector>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ZEL::Tavolix;

namespace {

int g_operationsPastVersion1 = 0;  // device operations a version-1 host must never call
int g_releasedDllInfos = 0;
bool g_hostAllocator = false;
ZEL::IZelCallback* g_callback = nullptr;

ZtpString<unsigned char> bytes(const char* text) {
    return ZtpString<unsigned char>(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}
ZtpString<char> text(const char* value) { return ZtpString<char>(value, static_cast<unsigned>(std::strlen(value))); }

struct DeviceSetup {
    const char* name;
    const char* id;
    const char* deviceClass;
    const char* serial;
};

class TestDevice final : public DeviceInfo {
public:
    explicit TestDevice(const DeviceSetup& setup) : m_setup(setup) {}
    ZtpString<unsigned char> name() const override { return bytes(m_setup.name); }
    ZtpString<unsigned char> version() const override { return bytes("4.2"); }
    int deviceNumber1() const override { return 11; }
    int deviceNumber2() const override { return 12; }
    OtpAlgorithmType algorithms() const override { return OtpAlgorithmType(true, false, true, false); }
    int deviceNumber3() const override { return 13; }
    ZtpString<char> deviceId() const override { return text(m_setup.id); }
    int deviceNumber4() const override { return 14; }
    ZtpString<unsigned char> icon() const override {
        static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x01};
        return ZtpString<unsigned char>(png, sizeof png);
    }
    int deviceNumber5() const override { return 15; }
    bool deviceFlag1() const override { return true; }
    bool deviceFlag2() const override { return false; }
    ZtpString<char> deviceClassGuid() const override { return text(m_setup.deviceClass); }
    ZtpString<unsigned char> serialNumber() const override { return bytes(m_setup.serial); }
#ifdef TEST_PLUGIN_VERSION1
    bool deviceFlag3() const override { return ++g_operationsPastVersion1, true; }
    bool deviceFlag4() const override { return ++g_operationsPastVersion1, true; }
    bool deviceFlag5() const override { return ++g_operationsPastVersion1, false; }
    bool deviceFlag6() const override { return ++g_operationsPastVersion1, true; }
    int deviceNumber6() const override { return ++g_operationsPastVersion1, 99; }
    int deviceNumber7() const override { return ++g_operationsPastVersion1, 99; }
    int deviceNumber8() const override { return ++g_operationsPastVersion1, 99; }
#else
    bool deviceFlag3() const override { return true; }
    bool deviceFlag4() const override { return true; }
    bool deviceFlag5() const override { return false; }
    bool deviceFlag6() const override { return true; }
    int deviceNumber6() const override { return 16; }
    int deviceNumber7() const override { return 17; }
    int deviceNumber8() const override { return 18; }
#endif

private:
    DeviceSetup m_setup;
};

// Device A and B share class 1; C is of class 2.
const DeviceSetup kDevices[] = {
    {"Device A", "{aaaaaaaa-0000-4000-8000-00000000000a}", "{c1a55000-0000-4000-8000-000000000001}", "SN-A"},
    {"Device B", "{bbbbbbbb-0000-4000-8000-00000000000b}", "{c1a55000-0000-4000-8000-000000000001}", "SN-B"},
    {"Device C", "{cccccccc-0000-4000-8000-00000000000c}", "{c1a55000-0000-4000-8000-000000000002}", "SN-C"},
};

class TestDllInfo final : public DllInfo {
public:
    TestDllInfo() {
        for (const auto& setup : kDevices) m_devices.emplace_back(setup);
    }
    DeviceInfo* first() override {
        m_position = 0;
        return current();
    }
    DeviceInfo* next() override {
        if (m_position < m_devices.size()) ++m_position;
        return current();
    }
    bool isDone() override { return m_position >= m_devices.size(); }
    DeviceInfo* current() override { return isDone() ? nullptr : &m_devices[m_position]; }
    ZtpString<unsigned char> version() const override { return bytes("1.0"); }
    ZtpString<unsigned char> name() const override { return bytes("Test plug-in"); }
    std::uint32_t dllNumber1() const override { return 1; }
    std::uint32_t dllNumber2() const override { return 2; }
    ZtpString<char> guid() const override { return text(TEST_PLUGIN_GUID); }

private:
    std::vector<TestDevice> m_devices;
    std::size_t m_position = 0;
};

}  // namespace

#ifndef TEST_PLUGIN_NO_SET_ALLOCATOR
TEST_EXPORT int ZEL_ZTP_SetAllocator(ZtpAllocateFn allocate, ZtpReleaseFn release) {
    g_hostAllocator = allocate != nullptr && release != nullptr;
    ztpSetAllocator(allocate, release);
    return 0;
}
#endif

#ifndef TEST_PLUGIN_VERSION1
TEST_EXPORT int ZEL_ZTP_GetVersion() { return kZtpCurrentVersion; }
#endif

#ifndef TEST_PLUGIN_NO_GET_DLL_INFO
TEST_EXPORT DllInfo* ZEL_ZTP_GetDllInfo(ZEL::IZelCallback* callback) {
    g_callback = callback;
#ifdef TEST_PLUGIN_NULL_DLL_INFO
    return nullptr;
#else
    return new TestDllInfo();
#endif
}
#endif

#ifndef TEST_PLUGIN_NO_RELEASE_DLL_INFO
TEST_EXPORT void ZEL_ZTP_ReleaseDllInfoInstance(DllInfo* info) {
    ++g_releasedDllInfos;
    delete info;
}
#endif

TEST_EXPORT IZelTokenProvider* ZEL_ZTP_CreateProviderInstance(const char*, void*, void*) { return nullptr; }
TEST_EXPORT void ZEL_ZTP_ReleaseProviderInstance(IZelTokenProvider*) {}

// What the tests ask the plug-in.
TEST_EXPORT int TestPlugin_OperationsPastVersion1() { return g_operationsPastVersion1; }
TEST_EXPORT int TestPlugin_ReleasedDllInfos() { return g_releasedDllInfos; }
TEST_EXPORT bool TestPlugin_HostAllocator() { return g_hostAllocator; }
TEST_EXPORT int TestPlugin_Notify(const int* code) { return g_callback != nullptr && g_callback->notify(code) ? 1 : 0; }
