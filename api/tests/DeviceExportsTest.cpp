// Devices, plug-ins and the time provider through the public API.

#include "ApiTestFixture.h"
#include "DeviceNaming.h"

#include "engine/plugins/TimeProviders.h"
#include "plugin/Iterator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using zel::test::ApiTest;
using zel::test::deviceNamed;
using zel::test::kDeviceA;
using zel::test::kDeviceB;
using zel::test::kDeviceC;

// The records as laid out by 64-bit builds: the icon pointer takes 8 bytes.
static_assert(sizeof(void*) == 8);
// Callers hand in buffers of these records, so a field that moves or changes size would make the
// library write where a caller does not read. The checks stop the build instead.
static_assert(sizeof(tagDEVICEINFO) == 664);
static_assert(offsetof(tagDEVICEINFO, version) == 0);
static_assert(offsetof(tagDEVICEINFO, name) == 256);
static_assert(offsetof(tagDEVICEINFO, deviceNumber1) == 512);
static_assert(offsetof(tagDEVICEINFO, deviceNumber2) == 516);
static_assert(offsetof(tagDEVICEINFO, algorithms) == 520);
static_assert(offsetof(tagDEVICEINFO, deviceNumber3) == 524);
static_assert(offsetof(tagDEVICEINFO, deviceFlag1) == 528);
static_assert(offsetof(tagDEVICEINFO, deviceNumber4) == 532);
// The pointer needs 8-byte alignment and 532 + 4 = 536 is already a multiple of 8, so no padding
// comes before it. With a 4-byte pointer every field after it would start earlier.
static_assert(offsetof(tagDEVICEINFO, icon) == 536);
static_assert(offsetof(tagDEVICEINFO, iconLength) == 544);
static_assert(offsetof(tagDEVICEINFO, deviceNumber5) == 548);
// The identifier runs from 552 up to the flag at 591, which is 39 bytes: the 38 characters of a
// GUID in braces and the terminator. The class GUID after it has the same width, 592 to 631.
static_assert(offsetof(tagDEVICEINFO, deviceId) == 552);
static_assert(offsetof(tagDEVICEINFO, deviceFlag2) == 591);
static_assert(offsetof(tagDEVICEINFO, deviceClassGuid) == 592);
static_assert(offsetof(tagDEVICEINFO, serialNumber) == 631);
// The extended record starts with the whole basic record of 664 bytes, so its own fields begin
// right behind it: four one-byte flags, then three 4-byte numbers that end at 680.
static_assert(sizeof(tagDEVICEEXTENDEDINFO) == 680);
static_assert(offsetof(tagDEVICEEXTENDEDINFO, deviceFlag3) == 664);
static_assert(offsetof(tagDEVICEEXTENDEDINFO, deviceFlag4) == 665);
static_assert(offsetof(tagDEVICEEXTENDEDINFO, deviceFlag5) == 666);
static_assert(offsetof(tagDEVICEEXTENDEDINFO, deviceFlag6) == 667);
static_assert(offsetof(tagDEVICEEXTENDEDINFO, deviceNumber6) == 668);
static_assert(offsetof(tagDEVICEEXTENDEDINFO, deviceNumber7) == 672);
static_assert(offsetof(tagDEVICEEXTENDEDINFO, deviceNumber8) == 676);
static_assert(sizeof(tagPLUGININFO) == 560);
static_assert(offsetof(tagPLUGININFO, name) == 256);
static_assert(offsetof(tagPLUGININFO, dllNumber1) == 512);
static_assert(offsetof(tagPLUGININFO, dllNumber2) == 516);
static_assert(offsetof(tagPLUGININFO, guid) == 520);

constexpr const char* kScriptedClass = "{5c41b7ed-0000-4000-8000-0000000000c1}";
// Width of the deviceId field, 591 - 552. One test fills the field to this length so that no
// terminator fits in it.
constexpr std::size_t kDeviceIdField = 39;

const unsigned char* bytesOf(const void* record) { return static_cast<const unsigned char*>(record); }

// Reads up to the first NUL, so it may only be used on a field the call is expected to have
// terminated.
std::string textAt(const void* record, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(bytesOf(record) + offset));
}

// Copies the bytes instead of casting the pointer, which keeps the read valid whatever the
// alignment or the declared type at that offset.
std::int32_t intAt(const void* record, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, bytesOf(record) + offset, sizeof value);
    return value;
}

class DeviceApiTest : public ApiTest {
protected:
    // Offers room for four records and cuts the vector down to the count the call reports. The
    // scripted plug-in of these tests shows two devices at most, so the listing is expected to
    // succeed.
    std::vector<tagDEVICEINFO> devices(int h) {
        std::vector<tagDEVICEINFO> records(4);
        INT count = 0;
        UINT size = static_cast<UINT>(records.size() * sizeof(tagDEVICEINFO));
        EXPECT_EQ(EnumTokenDevices(h, &count, records.data(), &size), 1);
        records.resize(static_cast<std::size_t>(count));
        return records;
    }
};

// Reads the first record through plain offsets and not through its members, the way a caller with
// its own declaration of the layout sees it. A value stored in a neighbouring field of the same
// type shows up here, which the static checks cannot notice.
TEST_F(DeviceApiTest, TheRecordsHoldEachFieldAtItsOffset) {
    const int h = open();
    std::vector<tagDEVICEEXTENDEDINFO> records(2);
    INT count = 0;
    UINT size = static_cast<UINT>(records.size() * sizeof(tagDEVICEEXTENDEDINFO));
    ASSERT_EQ(EnumDeviceExtendedInfo(h, &count, records.data(), &size), 1);
    ASSERT_EQ(count, 2);
    const void* record = &records[0];  // device A: the engines come in device GUID order
    EXPECT_EQ(textAt(record, 0), "1.0");
    EXPECT_EQ(textAt(record, 256), "Scripted device");
    EXPECT_EQ(intAt(record, 512), 1);
    EXPECT_EQ(intAt(record, 516), 2);
    const unsigned char algorithms[4] = {1, 0, 0, 0};  // AES time-based alone
    EXPECT_EQ(std::memcmp(bytesOf(record) + 520, algorithms, 4), 0);
    EXPECT_EQ(intAt(record, 524), 1);  // the interface's default
    EXPECT_EQ(bytesOf(record)[528], 1);
    EXPECT_EQ(intAt(record, 532), 4);
    EXPECT_EQ(intAt(record, 544), 0);  // the scripted device has no icon
    EXPECT_EQ(intAt(record, 548), 0);
    EXPECT_EQ(textAt(record, 552), kDeviceA);
    EXPECT_EQ(bytesOf(record)[591], 1);
    EXPECT_EQ(textAt(record, 592), kScriptedClass);
    EXPECT_EQ(textAt(record, 631), "SN-da000000");
    const unsigned char flags[4] = {0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(bytesOf(record) + 664, flags, 4), 0);
    EXPECT_EQ(intAt(record, 668), 15);
    EXPECT_EQ(intAt(record, 672), 0);
    EXPECT_EQ(intAt(record, 676), 3);
    EXPECT_EQ(bytesOf(&records[1])[528], 0);  // device B gives no next codes
    EXPECT_STREQ(records[1].device.deviceId, kDeviceB);
}

// A listing call reports the count and the bytes needed when the room is too small, writes no
// record in that case, and leaves the size alone when it succeeds. Callers rely on this to ask
// first and allocate afterwards.
TEST_F(DeviceApiTest, TheSizeProtocolOfTheDeviceListings) {
    const int h = open();
    // Starts at -1 so that the 2 expected below can only come from the call, which fills in the
    // count even though it fails.
    INT count = -1;
    UINT size = 0;
    EXPECT_EQ(EnumTokenDevices(h, &count, nullptr, &size), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 2 * sizeof(tagDEVICEINFO));
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BUFFER_TOO_SMALL);

    // One record more than there are devices, filled with a pattern: the third one shows that
    // nothing is written behind the last device.
    std::vector<tagDEVICEEXTENDEDINFO> records(3);
    std::memset(records.data(), 0x5a, records.size() * sizeof records[0]);
    // One byte short of two records: 2 * 680 - 1 = 1359 is refused as a whole, the first record is
    // not filled either, and the size comes back as 1360.
    size = 2 * sizeof(tagDEVICEEXTENDEDINFO) - 1;
    EXPECT_EQ(EnumDeviceExtendedInfo(h, &count, records.data(), &size), 0);
    EXPECT_EQ(size, 2 * sizeof(tagDEVICEEXTENDEDINFO));
    EXPECT_EQ(records[0].device.deviceNumber1, 0x5a5a5a5a);  // nothing written

    // Room for three records, 2040 bytes. After the success the size still says 2040 and not the
    // 1360 bytes in use, so a caller has to go by the count.
    size = static_cast<UINT>(records.size() * sizeof records[0]);
    ASSERT_EQ(EnumDeviceExtendedInfo(h, &count, records.data(), &size), 1);
    EXPECT_EQ(size, records.size() * sizeof records[0]);  // left as it was
    EXPECT_EQ(records[2].device.deviceNumber1, 0x5a5a5a5a);

    size = 10 * sizeof(tagDEVICEINFO);  // room claimed, but no buffer
    EXPECT_EQ(EnumTokenDevices(h, &count, nullptr, &size), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
}

// The devices are taken away before the session opens, so it starts with an empty list. That is a
// success with a count of zero, not an error.
TEST_F(DeviceApiTest, ASessionWithoutDevicesListsNoneAndLeavesSizeAndBuffer) {
    a->present = false;
    b->present = false;
    const int h = open();
    tagDEVICEINFO record;
    std::memset(&record, 0x5a, sizeof record);
    INT count = -1;
    // Seven bytes would be too small for a single record, but no record needs room here. The call
    // must neither refuse the size nor replace it.
    UINT size = 7;
    EXPECT_EQ(EnumTokenDevices(h, &count, &record, &size), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(record.deviceNumber1, 0x5a5a5a5a);
}

// Token 1000 is selected while the device of token 3000, on the other device, is asked for. The
// lookup must not leave the asked token behind as the default.
TEST_F(DeviceApiTest, TheDeviceOfATokenComesBackWithThePreviousSelection) {
    const int h = open();
    ASSERT_EQ(SelectToken(h, "1000", 0, 0), 1);
    tagDEVICEEXTENDEDINFO record;
    ASSERT_EQ(GetTokenExtendedDeviceInfo(h, "3000", &record), 1);
    EXPECT_STREQ(record.device.deviceId, kDeviceB);
    EXPECT_STREQ(record.device.serialNumber, "SN-db000000");
    EXPECT_EQ(defaultToken(), "1000");

    tagDEVICEINFO basic;
    ASSERT_EQ(GetTokenDeviceInfo(h, "2000", &basic), 1);
    EXPECT_STREQ(basic.deviceId, kDeviceA);

    // A lookup that fails has to keep the selection as well, so the default is compared again
    // after the unknown serial number.
    EXPECT_EQ(GetTokenDeviceInfo(h, "9999", &basic), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_NO_SUCH_TOKEN);
    EXPECT_EQ(defaultToken(), "1000");
}

TEST_F(DeviceApiTest, PresenceOfADeviceThatWentAway) {
    const int h = open();
    // The record is copied while device B is still listed. Further down the session no longer
    // lists it, and the copy is what names it then.
    const tagDEVICEINFO deviceB = devices(h).at(1);
    // 7 is neither of the two answers, so a 0 or 1 found afterwards was written by the call. The
    // value is set again before the later calls that answer 0.
    BYTE present = 7;
    ASSERT_EQ(IsDevicePresent(h, &deviceB, &present), 1);
    EXPECT_EQ(present, 1);

    // The plug-in drops device B and tells the engine, which refreshes its devices.
    b->present = false;
    const int deviceGone = ZEL::kZtpNotifyDeviceGone;
    // Stops the test before the next line calls through the pointer.
    ASSERT_NE(state->pluginCallback, nullptr);
    ASSERT_TRUE(state->pluginCallback->notify(&deviceGone));
    present = 7;
    // Absence is an answer and not a failure: the call returns 1, puts 0 in the byte and records
    // no error.
    EXPECT_EQ(IsDevicePresent(h, &deviceB, &present), 1);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(lastError(h), 0);
    EXPECT_EQ(devices(h).size(), 1u);

    // With its plug-in unregistered, a session opened afterwards has no such device either (a
    // reload keeps the engines a session already has).
    {
        // The block ends the settings object after the sync, so the removal is written out before
        // the next session opens and reads the registrations.
        auto store = libraryMachine();
        store.remove("Plugins");
        store.sync();
    }
    const int later = open();
    present = 7;
    EXPECT_EQ(IsDevicePresent(later, &deviceB, &present), 1);
    EXPECT_EQ(present, 0);
    // A well-formed identifier that no device has differs from a malformed one: only the latter
    // gives KELBIN32_ERROR_BAD_DEVICE_ID.
    EXPECT_NE(lastError(later), KELBIN32_ERROR_BAD_DEVICE_ID);

    // The extended record names a device as well.
    tagDEVICEEXTENDEDINFO extended;
    // Everything but the identifier stays zero, so the device has to be found by its identifier
    // alone. The first session still has device A although the plug-in is no longer registered.
    std::memset(&extended, 0, sizeof extended);
    std::strcpy(extended.device.deviceId, kDeviceA);
    EXPECT_EQ(IsDevicePresent(h, &extended.device, &present), 1);
    EXPECT_EQ(present, 1);
}

TEST_F(DeviceApiTest, ADeviceIdentifierThatIsNoStandardGuidGives38) {
    // The variant case is well formed except for the fourth group: it starts with c, where a
    // standard GUID has 8, 9, a or b. The all-zero identifier has the right shape too and is
    // refused all the same.
    const struct {
        const char* name;
        std::string id;
    } cases[] = {
        {"all zero", "{00000000-0000-0000-0000-000000000000}"},
        {"not a GUID", "device A"},
        {"empty", ""},
        {"another variant", "{da000000-0000-4000-c000-00000000000a}"},
        {"no terminator", std::string(kDeviceIdField, 'a')},
    };
    // The three exports are brought to one signature so that each identifier goes through each of
    // them. The presence call has an extra check: its output byte must keep the 7 when the
    // identifier is refused.
    const std::function<BOOL(int, const tagDEVICEINFO*)> exports[] = {
        [](int h, const tagDEVICEINFO* d) {
            BYTE present = 7;
            const BOOL r = IsDevicePresent(h, d, &present);
            EXPECT_EQ(present, 7);
            return r;
        },
        [](int h, const tagDEVICEINFO* d) { return ActivateDevice(h, d); },
        [](int h, const tagDEVICEINFO* d) { return ChangeDeviceProtection(h, d); },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tagDEVICEINFO record;
        std::memset(&record, 0, sizeof record);
        // The shorter identifiers end at the zeros set before. The case of 39 characters fills the
        // field to its last byte, so a reader that looks for a NUL without a limit would run on
        // into the next field.
        std::memcpy(record.deviceId, c.id.data(), c.id.size());  // the field's whole width, maybe no NUL
        for (const auto& call : exports) {
            // An error stays recorded in its session, so each call gets a new one. Otherwise the
            // first refusal would satisfy the checks of the later calls.
            const int h = open();
            EXPECT_EQ(call(h, &record), 0);
            EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_DEVICE_ID);
        }
    }
    // The identifier is checked before the plug-in is asked, so the scripted device must not have
    // seen a single request.
    EXPECT_EQ(std::count(a->calls.begin(), a->calls.end(), "activate"), 0);
    EXPECT_EQ(std::count(a->calls.begin(), a->calls.end(), "protection"), 0);
}

// The provider answers 0 for success and the export returns 1 for it. The provider's 1 becomes a
// 0, as does a device the session does not have.
TEST_F(DeviceApiTest, ActivationIsTheProvidersAnswer) {
    const int h = open();
    const tagDEVICEINFO deviceA = deviceNamed(kDeviceA);
    EXPECT_EQ(ActivateDevice(h, &deviceA), 1);
    EXPECT_EQ(std::count(a->calls.begin(), a->calls.end(), "activate"), 1);
    a->activate = 1;
    EXPECT_EQ(ActivateDevice(h, &deviceA), 0);
    const tagDEVICEINFO unknown = deviceNamed(kDeviceC);
    EXPECT_EQ(ActivateDevice(h, &unknown), 0);
    EXPECT_EQ(lastError(h), 0);  // neither refusal records an error
    EXPECT_EQ(ActivateDevice(h, nullptr), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
}

// Each row gives the provider's answer, the export's result and the error recorded in the session.
// The codes are translated and not passed through: a 6 from the provider is read back as 39, an 11
// as 47.
TEST_F(DeviceApiTest, AProtectionChangeRecordsTheDatabasesCode) {
    const struct {
        int provider;
        BOOL result;
        int error;
    } cases[] = {
        {0, 1, 0},
        {6, 0, 39},  // cancelled
        {11, 0, 47},  // refused
        {5, 0, 1},
    };
    const tagDEVICEINFO deviceA = deviceNamed(kDeviceA);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        a->protection = c.provider;
        const int h = open();
        EXPECT_EQ(ChangeDeviceProtection(h, &deviceA), c.result);
        EXPECT_EQ(lastError(h), c.error);
    }
    // A device the session does not have needs no change: nothing is asked, nothing fails.
    const tagDEVICEINFO unknown = deviceNamed(kDeviceC);
    const int h = open();
    // The rows above have already asked the device, so the count is taken here and must not have
    // grown after the call. Unlike activation, the export returns 1 for a device it does not find.
    const auto asked = std::count(a->calls.begin(), a->calls.end(), "protection");
    EXPECT_EQ(ChangeDeviceProtection(h, &unknown), 1);
    EXPECT_EQ(lastError(h), 0);
    EXPECT_EQ(std::count(a->calls.begin(), a->calls.end(), "protection"), asked);
}

// The plug-in listing follows the same size protocol as the devices, tried here with one plug-in
// and a size of 559, one byte short of a record.
TEST_F(DeviceApiTest, ThePluginListing) {
    const int h = open();
    INT count = -1;
    UINT size = sizeof(tagPLUGININFO) - 1;
    EXPECT_EQ(EnumPlugins(h, &count, nullptr, &size), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, sizeof(tagPLUGININFO));
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BUFFER_TOO_SMALL);

    tagPLUGININFO record;
    std::memset(&record, 0x5a, sizeof record);
    // The size still holds the 560 the failed call put there, exactly one record, so the second
    // call shows that the reported size is enough.
    ASSERT_EQ(EnumPlugins(h, &count, &record, &size), 1);
    EXPECT_STREQ(record.version, "1.0");
    EXPECT_STREQ(record.name, "Scripted plug-in");
    EXPECT_EQ(record.dllNumber1, 1);
    EXPECT_EQ(record.dllNumber2, 2);
    EXPECT_STREQ(record.guid, zel::test::kScriptedGuid);
}

TEST_F(DeviceApiTest, NullArgumentsRecord12) {
    // The size stays 0, so a null argument has to be noticed before the room is compared.
    // Otherwise some of the calls would report a buffer that is too small.
    INT count = 0;
    UINT size = 0;
    tagDEVICEINFO record;
    tagDEVICEEXTENDEDINFO extended;
    tagPLUGININFO plugin;
    BYTE present = 0;
    const tagDEVICEINFO deviceA = deviceNamed(kDeviceA);
    // Each call has just one null among otherwise usable arguments, so the error can be put down
    // to that argument.
    const std::function<BOOL(int)> calls[] = {
        [&](int h) { return EnumTokenDevices(h, nullptr, &record, &size); },
        [&](int h) { return EnumTokenDevices(h, &count, &record, nullptr); },
        [&](int h) { return EnumDeviceExtendedInfo(h, nullptr, &extended, &size); },
        [&](int h) { return EnumDeviceExtendedInfo(h, &count, &extended, nullptr); },
        [&](int h) { return GetTokenDeviceInfo(h, nullptr, &record); },
        [&](int h) { return GetTokenDeviceInfo(h, "1000", nullptr); },
        [&](int h) { return GetTokenExtendedDeviceInfo(h, nullptr, &extended); },
        [&](int h) { return GetTokenExtendedDeviceInfo(h, "1000", nullptr); },
        [&](int h) { return IsDevicePresent(h, nullptr, &present); },
        [&](int h) { return IsDevicePresent(h, &deviceA, nullptr); },
        [&](int h) { return ActivateDevice(h, nullptr); },
        [&](int h) { return ChangeDeviceProtection(h, nullptr); },
        [&](int h) { return EnumPlugins(h, nullptr, &plugin, &size); },
        [&](int h) { return EnumPlugins(h, &count, &plugin, nullptr); },
        [&](int h) { return SetTimeProvider(h, nullptr); },
    };
    // Goes into the trace as the position in the list above, since the calls have no names of
    // their own.
    int index = 0;
    for (const auto& call : calls) {
        SCOPED_TRACE(index++);
        const int h = open();
        EXPECT_EQ(call(h), 0);
        EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
    }
}

// Without a session there is nowhere to record an error, so the calls can only return 0. The open
// session must stay at error 0, which shows that the failure is not booked on a session that was
// not named.
TEST_F(DeviceApiTest, AZeroOrUnknownHandleFailsAndRecordsNothing) {
    const int h = open();
    INT count = 0;
    UINT size = 0;
    tagDEVICEINFO record;
    tagDEVICEEXTENDEDINFO extended;
    tagPLUGININFO plugin;
    BYTE present = 0;
    const tagDEVICEINFO deviceA = deviceNamed(kDeviceA);
    // A well-formed GUID, so that the handle is the only thing wrong with the call.
    const char* guid = kDeviceA;
    for (const int handle : {0, h + 1000}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(EnumTokenDevices(handle, &count, &record, &size), 0);
        EXPECT_EQ(EnumDeviceExtendedInfo(handle, &count, &extended, &size), 0);
        EXPECT_EQ(GetTokenDeviceInfo(handle, "1000", &record), 0);
        EXPECT_EQ(GetTokenExtendedDeviceInfo(handle, "1000", &extended), 0);
        EXPECT_EQ(IsDevicePresent(handle, &deviceA, &present), 0);
        EXPECT_EQ(ActivateDevice(handle, &deviceA), 0);
        EXPECT_EQ(ChangeDeviceProtection(handle, &deviceA), 0);
        EXPECT_EQ(EnumPlugins(handle, &count, &plugin, &size), 0);
        EXPECT_EQ(SetTimeProvider(handle, guid), 0);
    }
    EXPECT_EQ(lastError(h), 0);
    EXPECT_EQ(std::count(a->calls.begin(), a->calls.end(), "activate"), 0);
}

class TimeProviderApiTest : public ApiTest {
protected:
    // Registers the test's time provider by storing its path under its GUID in the machine
    // settings. The sync comes before a test opens its first session.
    void SetUp() override {
        ApiTest::SetUp();
        auto store = libraryMachine();
        store.setValue(QString("TimeProviders/") + API_TEST_TIME_GUID + "/path", QString(API_TEST_TIME_PROVIDER));
        store.sync();
    }
};

TEST_F(TimeProviderApiTest, TheChosenProviderTellsTheTimeOfEverySession) {
    const int h = open();
    const int other = open();
    startLogCapture();
    // The rows run in this order on one session. The first three leave KELBIN32_ERROR_BAD_ARGUMENT
    // behind, and the last shows that a success does not clear it, so the result and not the last
    // error tells whether a call worked.
    const struct {
        const char* text;
        BOOL result;
        int error;
    } cases[] = {
        {nullptr, 0, KELBIN32_ERROR_BAD_ARGUMENT},
        {"not a GUID", 0, KELBIN32_ERROR_BAD_ARGUMENT},
        {"{00000000-0000-0000-0000-000000000000}", 0, KELBIN32_ERROR_BAD_ARGUMENT},
        {API_TEST_TIME_GUID, 1, KELBIN32_ERROR_BAD_ARGUMENT},  // the earlier error stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        EXPECT_EQ(SetTimeProvider(h, c.text), c.result);
        EXPECT_EQ(lastError(h), c.error);
    }
    std::uint32_t seconds = 0;
    // Asks the loader's shared instance and no session, because the choice made through one handle
    // holds for the whole process.
    ASSERT_TRUE(ZEL::Tavolix::timeFromProvider(ZEL::Tavolix::TimeProviderLoader::instance()->provider(), &seconds));
    EXPECT_EQ(seconds, API_TEST_TIME_SECONDS);
    EXPECT_EQ(lastError(other), 0);
    EXPECT_NE(capturedLog().find(std::string("DEBUG Software Token Library - Time Provider set via API to: ") +
                                 API_TEST_TIME_GUID),
              std::string::npos);
}

// Setting a provider that is not registered still returns 1. Only the loader shows that nothing
// changed: it goes on handing out the system's provider, recognised by its identifier.
TEST_F(TimeProviderApiTest, AnUnregisteredProviderIsNotCheckedAndTheClockStaysTheSystems) {
    const int h = open();
    EXPECT_EQ(SetTimeProvider(h, "{0badc0de-0000-4000-8000-000000000000}"), 1);
    char id[64] = {};
    ASSERT_EQ(ZEL::Tavolix::TimeProviderLoader::instance()->provider()->id(id), 0);
    EXPECT_STREQ(id, ZEL::Tavolix::kSystemTimeProviderId);
}

}  // namespace
