#pragma once

// A host of the tests' own for the plug-in's exports: it hands the plug-in a counting
// allocator pair (every buffer must come back wiped, through the host's free), points the
// machine settings at the tests' module, and holds the plug-in's clock and sleeps.

#include "brandle/PluginState.h"
#include "plugin/PluginExports.h"

#include "P11TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <string>

extern "C" {
int ZEL_ZTP_GetVersion();
int ZEL_ZTP_SetAllocator(ZEL::Tavolix::ZtpAllocateFn allocate, ZEL::Tavolix::ZtpReleaseFn release);
ZEL::Tavolix::DllInfo* ZEL_ZTP_GetDllInfo(ZEL::IZelCallback* callback);
void ZEL_ZTP_ReleaseDllInfoInstance(ZEL::Tavolix::DllInfo* info);
ZEL::Tavolix::IZelTokenProvider* ZEL_ZTP_CreateProviderInstance(const char* deviceText, ZEL::IZelCallback* callback,
                                                                ZEL::Tavolix::ITimeProviderLoader* loader);
void ZEL_ZTP_ReleaseProviderInstance(ZEL::Tavolix::IZelTokenProvider* provider);
}

namespace zel::test {

using Bytes = ZEL::Tavolix::ZtpString<unsigned char>;

Bytes bytesOf(const std::string& text);
std::string textOf(const Bytes& s);
std::string textOf(const ZEL::Tavolix::ZtpString<char>& s);

// The information object and a provider of the device, given back at the end of the scope.
class HeldProvider {
public:
    explicit HeldProvider(ZEL::IZelCallback* callback) {
        info = ZEL_ZTP_GetDllInfo(callback);
        if (info != nullptr) provider = ZEL_ZTP_CreateProviderInstance("device", callback, nullptr);
    }
    ~HeldProvider() {
        if (provider != nullptr) ZEL_ZTP_ReleaseProviderInstance(provider);
        if (info != nullptr) ZEL_ZTP_ReleaseDllInfoInstance(info);
    }
    HeldProvider(const HeldProvider&) = delete;
    HeldProvider& operator=(const HeldProvider&) = delete;

    ZEL::Tavolix::DllInfo* info = nullptr;
    ZEL::Tavolix::IZelTokenProvider* provider = nullptr;
};

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The clock the plug-in reads, and the sleeps it asked for (milliseconds in all).
    static std::atomic<std::time_t> s_now;
    static std::atomic<long long> s_slept;
    static std::atomic<int> s_sleeps;

    ModuleSettings settings;
    RecordingCallback callback;
};

}  // namespace zel::test
