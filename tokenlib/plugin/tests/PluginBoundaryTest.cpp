// Strings across a shared-object boundary: a plug-in loaded by path builds its strings with
// the host's allocator pair, the host reads them through their own operations and releases
// them with its own free, and every buffer comes back wiped.

#include "CountingAllocator.h"

#include "plugin/PluginExports.h"
#include "plugin/TokenData.h"
#include "plugin/ZtpSecureBuffer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ZEL::Tavolix;
using zel::test::allocationCounts;
using zel::test::CountingAllocatorScope;

namespace {

using CreateTokenFn = ZelTokenImportData* (*)(const ZtpBytes*, const ZtpBytes*);
using ReleaseTokenFn = void (*)(ZelTokenImportData*);
using FillOutputFn = void (*)(ZtpBytes*, const unsigned char*, unsigned);
using SecureBuffer = ZtpSecureBuffer<unsigned char>;
using MakeSecureFn = void (*)(SecureBuffer*, const ZtpBytes*);
using ReadSecureFn = void (*)(SecureBuffer*, ZtpBytes*);

// A string without a buffer has null data, which std::string must not be given; the explicit
// length keeps zero bytes in the text.
std::string textOf(const ZtpBytes& s) {
    return s.data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

// Reads the pointer stored at the start of a polymorphic object, where the platform's C++ ABI
// places it. Two strings of the same type show different values when different libraries
// constructed them. memcpy avoids reading the object through an unrelated type.
const void* vtableOf(const void* object) {
    const void* vptr = nullptr;
    std::memcpy(&vptr, object, sizeof vptr);
    return vptr;
}

// Loads the test plug-in and resolves its functions for each test. The tests install the allocator
// pair themselves, because whether it is handed over is part of what they check.
class PluginBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept resident after dlclose: its copy of the toolkit keeps process-wide state that
        // lives as long as the process, as a loaded plug-in's does.
        m_handle = dlopen(ZTP_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        m_setAllocator = reinterpret_cast<ZtpSetAllocatorFn>(dlsym(m_handle, kZtpSetAllocatorExport));
        m_getVersion = reinterpret_cast<ZtpGetVersionFn>(dlsym(m_handle, kZtpGetVersionExport));
        m_create = reinterpret_cast<CreateTokenFn>(dlsym(m_handle, "ZtpTest_CreateToken"));
        m_release = reinterpret_cast<ReleaseTokenFn>(dlsym(m_handle, "ZtpTest_ReleaseToken"));
        m_fill = reinterpret_cast<FillOutputFn>(dlsym(m_handle, "ZtpTest_FillOutput"));
        m_makeSecure = reinterpret_cast<MakeSecureFn>(dlsym(m_handle, "ZtpTest_MakeSecureBuffer"));
        m_readSecure = reinterpret_cast<ReadSecureFn>(dlsym(m_handle, "ZtpTest_ReadSecureBuffer"));
        // A failed assertion here makes the framework skip the test body, so the tests call these
        // pointers without checking them again.
        ASSERT_TRUE(m_setAllocator && m_getVersion && m_create && m_release && m_fill && m_makeSecure && m_readSecure);
    }
    // Runs even when SetUp failed halfway, hence the null checks.
    void TearDown() override {
        // The library stays resident, so a pair left installed would still be in force in the next
        // test; null functions restore its C run time pair.
        if (m_setAllocator != nullptr) m_setAllocator(nullptr, nullptr);
        if (m_handle != nullptr) dlclose(m_handle);
    }

    void* m_handle = nullptr;
    ZtpSetAllocatorFn m_setAllocator = nullptr;
    ZtpGetVersionFn m_getVersion = nullptr;
    CreateTokenFn m_create = nullptr;
    ReleaseTokenFn m_release = nullptr;
    FillOutputFn m_fill = nullptr;
    MakeSecureFn m_makeSecure = nullptr;
    ReadSecureFn m_readSecure = nullptr;
};

}  // namespace

TEST_F(PluginBoundary, PluginStringsComeFromTheHostAllocatorAndReturnWiped) {
    CountingAllocatorScope counting;
    // The plug-in receives the host's forwarding functions, not the counting pair itself. Each of
    // its allocations goes through ztpAllocate to whatever the host has installed at that moment,
    // here countingAllocate, and is counted with the host's own.
    m_setAllocator(ztpAllocate, ztpRelease);
    EXPECT_EQ(m_getVersion(), kZtpCurrentVersion);
    {
        ZtpBytes serial(reinterpret_cast<const unsigned char*>("000123456789"), 12);
        ZtpBytes seed(reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
        EXPECT_EQ(allocationCounts().allocated, 2u);

        ZelTokenImportData* token = m_create(&serial, &seed);
        ASSERT_NE(token, nullptr);
        // Two host strings plus the plug-in's copies of serial and seed make 4; the token object
        // itself is not a string buffer and does not count.
        EXPECT_EQ(allocationCounts().allocated, 4u) << "the plug-in's copies use the host's allocator";
        {
            ZtpBytes fromPlugin = token->serialNumber();
            EXPECT_EQ(allocationCounts().allocated, 5u);
            EXPECT_NE(vtableOf(&fromPlugin), vtableOf(&serial)) << "built by the plug-in's own string code";
            EXPECT_EQ(textOf(fromPlugin), "000123456789");
            ZtpBytes secret = token->seed();
            EXPECT_EQ(textOf(secret), "0123456789abcdef");
            // The copy constructor runs in the host, so the new object gets the host's vtable
            // although its source has the plug-in's.
            ZtpBytes hostCopy = fromPlugin;  // extended by the host's code
            EXPECT_EQ(vtableOf(&hostCopy), vtableOf(&serial));
            EXPECT_EQ(textOf(hostCopy), "000123456789");
        }
        // The token was created by the plug-in, so it goes back there to be destroyed; its string
        // buffers still end in the host's release.
        m_release(token);
    }
    auto counts = allocationCounts();
    // Two host strings, two copies in the token, then fromPlugin, secret and hostCopy: 2 + 2 + 3 =
    // 7. The inner scopes have ended, so all of them must be released by now.
    EXPECT_EQ(counts.allocated, 7u);
    EXPECT_EQ(counts.outstanding(), 0u);
    EXPECT_EQ(counts.releasedNotWiped, 0u);
}

TEST_F(PluginBoundary, OutputStringIsFilledThroughItsOwnOperations) {
    CountingAllocatorScope counting;
    m_setAllocator(ztpAllocate, ztpRelease);
    {
        // An empty string holds no buffer, so the single allocation counted below is the one made
        // by the fill.
        ZtpBytes code;
        m_fill(&code, reinterpret_cast<const unsigned char*>("12345678"), 8);
        EXPECT_EQ(textOf(code), "12345678");
        EXPECT_EQ(allocationCounts().allocated, 1u);
    }
    EXPECT_EQ(allocationCounts().outstanding(), 0u);
    EXPECT_EQ(allocationCounts().releasedNotWiped, 0u);
}

// Only the host has the counting pair here. The plug-in allocates and frees its copies with its
// own C run time functions, so the count stays at 1 even though the token copies the string as
// both serial and seed.
TEST_F(PluginBoundary, WithoutTheHandOverThePluginUsesItsOwnAllocator) {
    CountingAllocatorScope counting;
    m_setAllocator(nullptr, nullptr);
    ZtpBytes serial(reinterpret_cast<const unsigned char*>("42"), 2);
    ZelTokenImportData* token = m_create(&serial, &serial);
    EXPECT_EQ(allocationCounts().allocated, 1u) << "only the host's own string is counted";
    m_release(token);
}

// Masked buffers made by the plug-in's code with the host's allocator: the length table, the
// content masked at rest, copies made on either side read back on either side, and every
// block released wiped.
TEST_F(PluginBoundary, SecureBuffersCrossBothWays) {
    CountingAllocatorScope counting;
    m_setAllocator(ztpAllocate, ztpRelease);
    struct Case {
        unsigned length;
        std::uint32_t stored;
    };
    // The cases sit on both sides of the 16-byte boundary: 16 bytes need no padding, 17 need 15
    // more.
    const Case cases[] = {{1, 16}, {16, 16}, {17, 32}, {20, 32}};
    for (const Case& c : cases) {
        std::vector<unsigned char> plain(c.length);
        // The values run from 0xC1 to at most 0xD4, so no content byte is zero and the padding can
        // be told apart from it.
        for (unsigned i = 0; i < c.length; ++i) plain[i] = static_cast<unsigned char>(0xC1 + i);
        std::vector<unsigned char> padded = plain;
        padded.resize(c.stored, 0);
        std::size_t before = allocationCounts().allocated;
        {
            ZtpBytes source(plain.data(), c.length);
            SecureBuffer fromPlugin;
            m_makeSecure(&fromPlugin, &source);
            // Six allocations are the host's own before the call: one for source, and five for the
            // empty fromPlugin, its scratch block and four key blocks. Anything above that was
            // made while the plug-in filled the buffer.
            EXPECT_GT(allocationCounts().allocated, before + 6) << "the plug-in's blocks come from the host";
            // Must hold before the comparisons below, which read c.stored bytes from the buffer.
            ASSERT_EQ(fromPlugin.length(), c.stored);
            ASSERT_TRUE(fromPlugin.isMasked());
            EXPECT_NE(std::vector<unsigned char>(fromPlugin.data(), fromPlugin.data() + c.stored), padded);

            ZtpBytes readByHost = fromPlugin.readSecret();
            EXPECT_EQ(std::vector<unsigned char>(readByHost.data(), readByHost.data() + readByHost.length()), padded);
            // readSecret has masked the buffer again, so both copies receive enciphered content
            // with its key blocks and can be read independently of fromPlugin.
            SecureBuffer hostCopy(fromPlugin);
            SecureBuffer hostAssigned;
            hostAssigned = fromPlugin;
            ZtpBytes readByPlugin;
            m_readSecure(&hostCopy, &readByPlugin);
            EXPECT_EQ(std::vector<unsigned char>(readByPlugin.data(), readByPlugin.data() + readByPlugin.length()), padded);
            ZtpBytes assignedBack = hostAssigned.readSecret();
            EXPECT_EQ(std::vector<unsigned char>(assignedBack.data(), assignedBack.data() + assignedBack.length()), padded);
        }
        // Checked after each length, so a leaked or unwiped block is reported with the case that
        // caused it. Scratch and key blocks count here as well as the content.
        EXPECT_EQ(allocationCounts().outstanding(), 0u) << c.length;
        EXPECT_EQ(allocationCounts().releasedNotWiped, 0u) << c.length;
    }
}
