// Strings across a shared-object boundary: a plug-in loaded by path builds its strings with
// the host's allocator pair, the host reads them through their own operations and releases
// them with its own free, and every buffer comes back wiped.

#include "CountingAllocator.h"

#include "plugin/PluginExports.h"
#include "plugin/TokenData.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

using namespace ZEL::Tavolix;
using zel::test::allocationCounts;
using zel::test::CountingAllocatorScope;

namespace {

using CreateTokenFn = ZelTokenImportData* (*)(const ZtpBytes*, const ZtpBytes*);
using ReleaseTokenFn = void (*)(ZelTokenImportData*);
using FillOutputFn = void (*)(ZtpBytes*, const unsigned char*, unsigned);

std::string textOf(const ZtpBytes& s) {
    return s.data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

const void* vtableOf(const void* object) {
    const void* vptr = nullptr;
    std::memcpy(&vptr, object, sizeof vptr);
    return vptr;
}

class PluginBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        m_handle = dlopen(ZTP_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        m_setAllocator = reinterpret_cast<ZtpSetAllocatorFn>(dlsym(m_handle, kZtpSetAllocatorExport));
        m_getVersion = reinterpret_cast<ZtpGetVersionFn>(dlsym(m_handle, kZtpGetVersionExport));
        m_create = reinterpret_cast<CreateTokenFn>(dlsym(m_handle, "ZtpTest_CreateToken"));
        m_release = reinterpret_cast<ReleaseTokenFn>(dlsym(m_handle, "ZtpTest_ReleaseToken"));
        m_fill = reinterpret_cast<FillOutputFn>(dlsym(m_handle, "ZtpTest_FillOutput"));
        ASSERT_TRUE(m_setAllocator && m_getVersion && m_create && m_release && m_fill);
    }
    void TearDown() override {
        if (m_setAllocator != nullptr) m_setAllocator(nullptr, nullptr);
        if (m_handle != nullptr) dlclose(m_handle);
    }

    void* m_handle = nullptr;
    ZtpSetAllocatorFn m_setAllocator = nullptr;
    ZtpGetVersionFn m_getVersion = nullptr;
    CreateTokenFn m_create = nullptr;
    ReleaseTokenFn m_release = nullptr;
    FillOutputFn m_fill = nullptr;
};

}  // namespace

TEST_F(PluginBoundary, PluginStringsComeFromTheHostAllocatorAndReturnWiped) {
    CountingAllocatorScope counting;
    m_setAllocator(ztpAllocate, ztpRelease);
    EXPECT_EQ(m_getVersion(), kZtpCurrentVersion);
    {
        ZtpBytes serial(reinterpret_cast<const unsigned char*>("000123456789"), 12);
        ZtpBytes seed(reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
        EXPECT_EQ(allocationCounts().allocated, 2u);

        ZelTokenImportData* token = m_create(&serial, &seed);
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(allocationCounts().allocated, 4u) << "the plug-in's copies use the host's allocator";
        {
            ZtpBytes fromPlugin = token->serialNumber();
            EXPECT_EQ(allocationCounts().allocated, 5u);
            EXPECT_NE(vtableOf(&fromPlugin), vtableOf(&serial)) << "built by the plug-in's own string code";
            EXPECT_EQ(textOf(fromPlugin), "000123456789");
            ZtpBytes secret = token->seed();
            EXPECT_EQ(textOf(secret), "0123456789abcdef");
            ZtpBytes hostCopy = fromPlugin;  // extended by the host's code
            EXPECT_EQ(vtableOf(&hostCopy), vtableOf(&serial));
            EXPECT_EQ(textOf(hostCopy), "000123456789");
        }
        m_release(token);
    }
    auto counts = allocationCounts();
    EXPECT_EQ(counts.allocated, 7u);
    EXPECT_EQ(counts.outstanding(), 0u);
    EXPECT_EQ(counts.releasedNotWiped, 0u);
}

TEST_F(PluginBoundary, OutputStringIsFilledThroughItsOwnOperations) {
    CountingAllocatorScope counting;
    m_setAllocator(ztpAllocate, ztpRelease);
    {
        ZtpBytes code;
        m_fill(&code, reinterpret_cast<const unsigned char*>("12345678"), 8);
        EXPECT_EQ(textOf(code), "12345678");
        EXPECT_EQ(allocationCounts().allocated, 1u);
    }
    EXPECT_EQ(allocationCounts().outstanding(), 0u);
    EXPECT_EQ(allocationCounts().releasedNotWiped, 0u);
}

TEST_F(PluginBoundary, WithoutTheHandOverThePluginUsesItsOwnAllocator) {
    CountingAllocatorScope counting;
    m_setAllocator(nullptr, nullptr);
    ZtpBytes serial(reinterpret_cast<const unsigned char*>("42"), 2);
    ZelTokenImportData* token = m_create(&serial, &serial);
    EXPECT_EQ(allocationCounts().allocated, 1u) << "only the host's own string is counted";
    m_release(token);
}
