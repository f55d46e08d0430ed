// A token-provider plug-in of the tests' own for programs that cannot script one: it serves
// one fixed device (with an icon) that holds no tokens, and answers every provider operation
// with success. The C client test loads it through the plug-in registry.

#include "plugin/PluginExports.h"

#include <cstring>

// Gives a host what it needs to find one device and open a provider on it: a DllInfo leads to the
// device, and the device's identifier is what the provider export accepts. The provider keeps no
// state, so a token added to it is accepted and forgotten. The one thing that changes here is the
// description's cursor. Descriptions and providers are created with new and go back through their
// matching release exports, while the device lives inside its description.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ZEL::Tavolix;

namespace {

inline constexpr const char* kPluginGuid = "{f1bed000-0000-4000-8000-000000000001}";
inline constexpr const char* kDeviceId = "{f1bed000-0000-4000-8000-0000000000d1}";
inline constexpr const char* kDeviceClass = "{f1bed000-0000-4000-8000-0000000000c1}";
inline constexpr const char* kDeviceSerial = "FIXED-0001";
inline constexpr unsigned char kIcon[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
// The seed travels in the clear: the device offers no transport key.
inline constexpr int kNoTransportKey = 6;

// The length leaves out the terminating zero, so "2.5" gives three bytes. The text must not be
// null, since strlen reads it.
ZtpString<unsigned char> bytes(const char* text) {
    return ZtpString<unsigned char>(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}
ZtpString<char> text(const char* value) { return ZtpString<char>(value, static_cast<unsigned>(std::strlen(value))); }

// Every way of walking the tokens ends at once: first, next and current give null and isDone is
// true from the start. Adding a token does not change that, and tokenCount stays 0.
class Provider final : public IZelTokenProvider {
public:
    ZelTokenData* first() override { return nullptr; }
    ZelTokenData* next() override { return nullptr; }
    bool isDone() override { return true; }
    ZelTokenData* current() override { return nullptr; }
    int tokenCount(std::size_t* count) override {
        *count = 0;
        return kZtpSuccess;
    }
    // Asking for a code is refused with kZtpNotSupported, and the seconds and code outputs are
    // left untouched.
    int getTokenCode(const ZtpString<unsigned char>&, const ZtpString<unsigned char>&, int*,
                     ZtpString<unsigned char>*, bool) override {
        return kZtpNotSupported;
    }
    int addToken(ZelTokenImportData*) override { return kZtpSuccess; }
    int deleteToken(const ZtpString<unsigned char>&) override { return kZtpSuccess; }
    void lastErrorText(ZtpLastError* out) override { out->code = 0; }
    int login() override { return kZtpSuccess; }
    void logout() override {}
    int changeDeviceProtection() override { return kZtpSuccess; }
    int seedTransportKey(ZtpString<unsigned char>*) override { return kNoTransportKey; }
    int setTokenLabel(const ZtpString<unsigned char>&, const ZtpString<unsigned char>&) override { return kZtpSuccess; }
};

class Device final : public DeviceInfo {
public:
    ZtpString<unsigned char> name() const override { return bytes("Fixed device"); }
    ZtpString<unsigned char> version() const override { return bytes("2.5"); }
    int deviceNumber1() const override { return 21; }
    int deviceNumber2() const override { return 22; }
    // Sets the first and third flags, the two between which eventBased chooses in
    // CtkipDevicePlugin.h.
    OtpAlgorithmType algorithms() const override { return OtpAlgorithmType(true, false, true, false); }
    ZtpString<char> deviceId() const override { return text(kDeviceId); }
    int deviceNumber4() const override { return 24; }
    // The icon has no terminating zero, so its length comes from the array itself: eight bytes.
    ZtpString<unsigned char> icon() const override { return ZtpString<unsigned char>(kIcon, sizeof kIcon); }
    bool deviceFlag1() const override { return true; }
    ZtpString<char> deviceClassGuid() const override { return text(kDeviceClass); }
    ZtpString<unsigned char> serialNumber() const override { return bytes(kDeviceSerial); }
    bool deviceFlag3() const override { return true; }
    bool deviceFlag4() const override { return false; }
    bool deviceFlag5() const override { return true; }
    bool deviceFlag6() const override { return false; }
};

// Owns its device as a member, so the pointers from first and current hold only until the
// description is released.
class Description final : public DllInfo {
public:
    DeviceInfo* first() override {
        m_done = false;
        return &m_device;
    }
    // There is no second device, so next only moves the cursor past the end. After it isDone is
    // true and current gives null, until first sets the cursor back.
    DeviceInfo* next() override {
        m_done = true;
        return nullptr;
    }
    bool isDone() override { return m_done; }
    DeviceInfo* current() override { return m_done ? nullptr : &m_device; }
    ZtpString<unsigned char> version() const override { return bytes("2.5"); }
    ZtpString<unsigned char> name() const override { return bytes("Fixed plug-in"); }
    std::uint32_t dllNumber1() const override { return 31; }
    std::uint32_t dllNumber2() const override { return 32; }
    ZtpString<char> guid() const override { return text(kPluginGuid); }

private:
    Device m_device;
    bool m_done = false;
};

}  // namespace

TEST_EXPORT int ZEL_ZTP_SetAllocator(ZtpAllocateFn allocate, ZtpReleaseFn release) {
    ztpSetAllocator(allocate, release);
    return 0;
}
TEST_EXPORT int ZEL_ZTP_GetVersion() { return kZtpCurrentVersion; }
TEST_EXPORT DllInfo* ZEL_ZTP_GetDllInfo(ZEL::IZelCallback*) { return new Description(); }
TEST_EXPORT void ZEL_ZTP_ReleaseDllInfoInstance(DllInfo* info) { delete info; }
TEST_EXPORT IZelTokenProvider* ZEL_ZTP_CreateProviderInstance(const char* deviceId, ZEL::IZelCallback*,
                                                               ITimeProviderLoader*) {
    // The null test must come before strcmp. The comparison is exact, so the same identifier in
    // other letter case or without braces gets no provider.
    return deviceId != nullptr && std::strcmp(deviceId, kDeviceId) == 0 ? new Provider() : nullptr;
}
TEST_EXPORT void ZEL_ZTP_ReleaseProviderInstance(IZelTokenProvider* provider) { delete provider; }
