// The exports, the information object and its one device, through a host with a counting
// allocator.

#include "PluginHost.h"

#include "brandle/P11ZTPDllInfo.h"

#include <cstring>

using namespace zel::test;
using ZEL::Tavolix::DeviceInfo;
using ZEL::Tavolix::DllInfo;

namespace {

using P11Exports = PluginHostTest;

TEST_F(P11Exports, TheVersionIsTwoWithoutAnyOtherCall) { EXPECT_EQ(ZEL_ZTP_GetVersion(), 2); }

// The three attempts run in one process, so a failure that the plug-in remembered would make the
// last one fail too.
TEST_F(P11Exports, WithoutAModuleThereIsNoInformationAndTheNextCallTriesAgain) {
    settings.configureFolder("/nonexistent/");
    EXPECT_EQ(ZEL_ZTP_GetDllInfo(&callback), nullptr);
    // A failed call must not count as a use: the host got no object that it could release.
    EXPECT_EQ(ZEL::Brandle::dllInfoUseCount(), 0);
    settings.configure(false);  // the file name runs into the folder's
    EXPECT_EQ(ZEL_ZTP_GetDllInfo(&callback), nullptr);
    settings.configure();
    DllInfo* info = ZEL_ZTP_GetDllInfo(&callback);
    ASSERT_NE(info, nullptr);
    ZEL_ZTP_ReleaseDllInfoInstance(info);
}

TEST_F(P11Exports, AFailingInitialisationGivesNoInformation) {
    // The fault is armed for one call only, so the second request meets a working module and has
    // to initialise it afresh.
    fake_otp_fail(FAKE_OTP_INITIALIZE, CKR_DEVICE_ERROR, 1);
    EXPECT_EQ(ZEL_ZTP_GetDllInfo(&callback), nullptr);
    DllInfo* info = ZEL_ZTP_GetDllInfo(&callback);
    ASSERT_NE(info, nullptr);
    ZEL_ZTP_ReleaseDllInfoInstance(info);
}

TEST_F(P11Exports, OneInformationObjectLivesUntilItsLastRelease) {
    DllInfo* first = ZEL_ZTP_GetDllInfo(&callback);
    // A later caller gets the existing object even without a callback; the module is initialised
    // once for both.
    DllInfo* second = ZEL_ZTP_GetDllInfo(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(fake_otp_calls(FAKE_OTP_INITIALIZE), 1u);
    ZEL_ZTP_ReleaseDllInfoInstance(second);
    // Two uses were taken, so the first release leaves the module running and the object usable,
    // and only the second one finalises it.
    EXPECT_EQ(fake_otp_calls(FAKE_OTP_FINALIZE), 0u);
    EXPECT_EQ(first->first(), first->current()) << "still usable after the first release";
    ZEL_ZTP_ReleaseDllInfoInstance(first);
    EXPECT_EQ(fake_otp_calls(FAKE_OTP_FINALIZE), 1u);
    // No call may still be waiting for a slot event once the last release has returned.
    EXPECT_EQ(fake_otp_waiting(), 0) << "the slot monitor ended";

    // After the last release nothing is reused: the initialise count goes from 1 to 2.
    DllInfo* again = ZEL_ZTP_GetDllInfo(&callback);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(fake_otp_calls(FAKE_OTP_INITIALIZE), 2u) << "a new object initialises the module again";
    ZEL_ZTP_ReleaseDllInfoInstance(again);
}

TEST_F(P11Exports, TheInformationAndItsOneDeviceAnswerTheirTables) {
    DllInfo* info = ZEL_ZTP_GetDllInfo(&callback);  // no slot, no token: still one device
    ASSERT_NE(info, nullptr);
    {
        // The strings taken in this block are destroyed at its end, before the information object
        // is released.
        const auto version = info->version();
        EXPECT_EQ(version.length(), 9u);
        EXPECT_EQ(textOf(version), "5.0.1.392");
        const auto name = info->name();
        EXPECT_EQ(name.length(), 29u);
        EXPECT_EQ(textOf(name), std::string("Hardware Authenticator (Zel)") + '\0');
        EXPECT_EQ(info->dllNumber1(), 5u);
        EXPECT_EQ(info->dllNumber2(), 0u);
        const auto guid = info->guid();
        EXPECT_EQ(guid.length(), 39u);
        EXPECT_EQ(textOf(guid), std::string("{31fb93c0-792d-47e5-8a76-a8fe337372d1}") + '\0');

        DeviceInfo* device = info->first();
        ASSERT_NE(device, nullptr);
        EXPECT_FALSE(info->isDone());
        EXPECT_EQ(info->current(), device);
        // Stepping past the single device ends the iteration; a further next() stays at the end,
        // and first() starts again with the same device object.
        EXPECT_EQ(info->next(), nullptr);
        EXPECT_TRUE(info->isDone());
        EXPECT_EQ(info->current(), nullptr);
        EXPECT_EQ(info->next(), nullptr);
        EXPECT_EQ(info->first(), device);

        EXPECT_EQ(textOf(device->name()), textOf(name));
        EXPECT_EQ(device->name().length(), 29u);
        EXPECT_EQ(textOf(device->version()), "5.0.1.392");
        EXPECT_EQ(device->deviceNumber1(), 5);
        EXPECT_EQ(device->deviceNumber2(), 0);
        EXPECT_EQ(device->algorithms(), ZEL::Tavolix::OtpAlgorithmType(true, false, false, false));
        EXPECT_EQ(device->deviceNumber3(), 0);
        EXPECT_EQ(textOf(device->deviceId()), std::string("{96c9b510-6e5a-4d15-ad43-0c646ae277cc}") + '\0');
        EXPECT_EQ(device->deviceNumber4(), 10);
        EXPECT_EQ(device->deviceNumber5(), 0);
        EXPECT_FALSE(device->deviceFlag1());
        EXPECT_TRUE(device->deviceFlag2());
        EXPECT_EQ(textOf(device->deviceClassGuid()), std::string("{92d5360e-b335-45ad-a26e-28018f9996be}") + '\0');
        // The serial number is empty and counts no terminator, unlike the name.
        EXPECT_EQ(device->serialNumber().length(), 0u);
        EXPECT_TRUE(device->deviceFlag3());
        EXPECT_FALSE(device->deviceFlag4());
        EXPECT_TRUE(device->deviceFlag5());
        EXPECT_TRUE(device->deviceFlag6());
        EXPECT_EQ(device->deviceNumber6(), 0);
        EXPECT_EQ(device->deviceNumber7(), 0);
        EXPECT_EQ(device->deviceNumber8(), 0);

        // The icon: a PNG of 32 by 32 pixels.
        const std::string icon = textOf(device->icon());
        // 24 bytes reach to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk
        // type, then width and height with 4 each.
        ASSERT_GE(icon.size(), 24u);
        EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(icon.substr(12, 4), "IHDR");
        // The explicit length keeps the zero bytes, at the first of which a plain literal would
        // end. Both numbers are big-endian, and 0x20 is 32.
        EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));
    }
    ZEL_ZTP_ReleaseDllInfoInstance(info);
}

TEST_F(P11Exports, AProviderIsRefusedWhileNoInformationIsHeld) {
    // The refusal comes before any work: no use is counted and the module is not even initialised.
    EXPECT_EQ(ZEL_ZTP_CreateProviderInstance("{96c9b510-6e5a-4d15-ad43-0c646ae277cc}", &callback, nullptr), nullptr);
    EXPECT_EQ(ZEL::Brandle::providerUseCount(), 0);
    EXPECT_EQ(fake_otp_calls(FAKE_OTP_INITIALIZE), 0u);
}

TEST_F(P11Exports, OneProviderLivesUntilItsLastRelease) {
    DllInfo* info = ZEL_ZTP_GetDllInfo(&callback);
    ASSERT_NE(info, nullptr);
    auto* first = ZEL_ZTP_CreateProviderInstance("x", &callback, nullptr);
    // Neither another device text nor a missing callback makes a second provider; the call only
    // adds a use.
    auto* second = ZEL_ZTP_CreateProviderInstance("y", nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(ZEL::Brandle::providerUseCount(), 2);
    ZEL_ZTP_ReleaseProviderInstance(second);
    ZEL_ZTP_ReleaseProviderInstance(first);
    EXPECT_EQ(ZEL::Brandle::providerUseCount(), 0);
    // The information goes last, since a provider depends on it for its device.
    ZEL_ZTP_ReleaseDllInfoInstance(info);
}

}  // namespace
