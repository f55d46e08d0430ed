// A minimal plug-in for the boundary tests: it takes the host's allocator pair and hands out
// token data whose strings it builds itself, as a token-provider plug-in does.

#include "plugin/PluginExports.h"
#include "plugin/TokenData.h"
#include "plugin/ZtpSecureBuffer.h"

using namespace ZEL::Tavolix;

namespace {

class TestToken final : public ZelTokenImportData {
public:
    TestToken(const ZtpBytes& serial, const ZtpBytes& seed) : m_serial(serial), m_seed(seed) {}

    ZtpBytes serialNumber() const override { return m_serial; }
    int interval() const override { return 60; }
    int digits() const override { return 8; }
    bool pinRequired() const override { return false; }
    ZtpBytes url() const override { return {}; }
    ZtpBytes userId() const override { return {}; }
    ZtpBytes firstName() const override { return {}; }
    ZtpBytes lastName() const override { return {}; }
    ZtpBytes label() const override { return m_serial; }
    ZtpCompactDate deathDate() const override { return {}; }
    OtpAlgorithmType algorithm() const override { return {true, false, false, false}; }
    std::int32_t eventCount() const override { return 0; }
    bool fobStyle() const override { return false; }
    ZtpBytes iconData() const override { return {}; }
    int iconType() const override { return 0; }
    ZtpCompactDate birthDate() const override { return {}; }
    ZtpBytes extendedAttributes() const override { return {}; }
    ZtpBytes seed() const override { return m_seed; }

private:
    ZtpBytes m_serial;
    ZtpBytes m_seed;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ZEL_ZTP_SetAllocator(ZtpAllocateFn allocate, ZtpReleaseFn release) {
    ztpSetAllocator(allocate, release);
    return 0;
}

__attribute__((visibility("default"))) int ZEL_ZTP_GetVersion() { return kZtpCurrentVersion; }

// Test exports: a token built from the host's strings (copied with the plug-in's own code),
// and an output string filled through its own operations.
__attribute__((visibility("default"))) ZelTokenImportData* ZtpTest_CreateToken(const ZtpBytes* serial,
                                                                               const ZtpBytes* seed) {
    return new TestToken(*serial, *seed);
}

__attribute__((visibility("default"))) void ZtpTest_ReleaseToken(ZelTokenImportData* token) { delete token; }

// A masked buffer built by the plug-in's code into the host's storage, and one read by it.
__attribute__((visibility("default"))) void ZtpTest_MakeSecureBuffer(ZtpSecureBuffer<unsigned char>* out,
                                                                     const ZtpBytes* source) {
    *out = ZtpSecureBuffer<unsigned char>::fromBytes(*source);
}

__attribute__((visibility("default"))) void ZtpTest_ReadSecureBuffer(ZtpSecureBuffer<unsigned char>* buffer,
                                                                     ZtpBytes* out) {
    *out = buffer->readSecret();
}

__attribute__((visibility("default"))) void ZtpTest_FillOutput(ZtpBytes* out, const unsigned char* bytes,
                                                               unsigned length) {
    out->assign(bytes, length);
}

}
