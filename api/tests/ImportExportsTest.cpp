// Token import and the listing of token files through the public API, against the tests' own
// provisioner and token files.

#include "ApiTestFixture.h"
#include "DeviceNaming.h"
#include "ProvisionerFactory.h"
#include "TestProvisioner.h"

#include "engine/runtime/EngineClock.h"
#include "platform/MachineFacts.h"

#include <QTimeZone>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::test::ApiTest;
using zel::test::deviceNamed;
using zel::test::FileToken;
using zel::test::kDeviceA;
using zel::test::kDeviceB;
using zel::test::kDeviceC;
using zel::test::TestProvisionerFactory;
using zel::test::writeTokenFile;

constexpr const char* kUserIdentity = "1000:tester";
constexpr const char* kFilePassword = "file secret";
constexpr const char* kToday = "20310315";
constexpr const char* kTomorrow = "20310316";

class FixedClock final : public ZEL::Tavolix::EngineClock {
public:
    QDateTime now() const override { return QDateTime(QDate(2031, 3, 15), QTime(23, 59, 30), QTimeZone::utc()); }
};

class FakeMachine final : public ZEL::Platform::MachineFacts {
public:
    QStringList networkAddresses() const override { return {}; }
    QString rootFilesystemId() const override { return {}; }
    QString rootDiskSize() const override { return {}; }
    QString machineId() const override { return QStringLiteral("0123456789abcdef0123456789abcdef"); }
    QString hostName() const override { return QStringLiteral("testhost"); }
    QString systemVersion() const override { return QStringLiteral("Linux 6"); }
    QString physicalMemory() const override { return QStringLiteral("1024"); }
    QString userId() const override { return QStringLiteral("1000"); }
    QString userName() const override { return QStringLiteral("tester"); }
};

class ImportTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        factory = std::make_shared<TestProvisionerFactory>();
        ZEL::Tavolix::Api::setProvisionerFactory(factory);
        ZEL::Platform::setMachineFacts(std::make_shared<FakeMachine>());
        ZEL::Tavolix::setEngineClock(std::make_shared<FixedClock>());
    }
    void TearDown() override {
        ApiTest::TearDown();
        ZEL::Tavolix::setEngineClock(nullptr);
        ZEL::Platform::setMachineFacts(nullptr);
        ZEL::Tavolix::Api::setProvisionerFactory(nullptr);
    }

    static FileToken fileToken(const std::string& serial, const std::string& binding = "SN-da000000") {
        FileToken t;
        t.serial = serial;
        t.password = kFilePassword;  // the file's tokens are protected with the file's password
        t.binding = binding;
        return t;
    }
    // A token file in the test's folder.
    std::string tokenFile(const std::vector<FileToken>& tokens, const std::string& name = "tokens.tvtid") {
        const auto path = dir / name;
        writeTokenFile(path, kFilePassword, tokens);
        return path.string();
    }
    BOOL import(int h, const std::string& file, const char* password = kFilePassword, const char* device = kDeviceA,
                const char* serial = nullptr) {
        const tagDEVICEINFO record = deviceNamed(device);
        return ImportTokensToDevice(h, file.c_str(), password, &record, serial);
    }
    std::vector<std::string> listed(int h) {
        std::vector<tagTOKENEXTENDEDINFO> records(32);
        INT count = 0;
        UINT size = static_cast<UINT>(records.size() * sizeof(tagTOKENEXTENDEDINFO));
        EXPECT_EQ(EnumTokenExtendedInfo(h, &count, records.data(), &size), 1);
        records.resize(static_cast<std::size_t>(count));
        std::vector<std::string> serials;
        for (const auto& r : records) serials.emplace_back(r.serialNumber);
        return serials;
    }
    static bool added(const scripted::Device& device, const std::string& serial) {
        return std::find(device.calls.begin(), device.calls.end(), "add " + serial) != device.calls.end();
    }
    static int adds(const scripted::Device& device) {
        return static_cast<int>(std::count_if(device.calls.begin(), device.calls.end(),
                                              [](const std::string& c) { return c.rfind("add ", 0) == 0; }));
    }

    std::shared_ptr<TestProvisionerFactory> factory;
};

TEST_F(ImportTest, ATokenOfTheFileReachesTheDeviceAndEverySession) {
    const int h = open();
    const int other = open();
    const std::string file = tokenFile({fileToken("4000"), fileToken("4100")});
    ASSERT_EQ(import(h, file), 1);
    EXPECT_EQ(lastError(h), 0);
    EXPECT_TRUE(added(*a, "4000"));
    EXPECT_TRUE(added(*a, "4100"));
    EXPECT_EQ(factory->lastSource.toStdString(), file);
    EXPECT_EQ(factory->lastPassword, kFilePassword);
    EXPECT_EQ(factory->lastDevice, uuid(kDeviceA));
    EXPECT_EQ(factory->lastAlgorithms, ZEL::Tavolix::OtpAlgorithmType(true, false, false, false));  // device A's
    EXPECT_EQ(factory->passwordChecks, 2);
    EXPECT_EQ(listed(h), (std::vector<std::string>{"1000", "2000", "3000", "4000", "4100"}));
    EXPECT_EQ(defaultToken(), "4100");  // the manager selects each token it adds
    EXPECT_EQ(listed(other), (std::vector<std::string>{"1000", "2000", "3000", "4000", "4100"}));
}

TEST_F(ImportTest, ProvisionerCodesBecomeSessionErrors) {
    const struct {
        int code;
        int importError;
        int listingError;
    } cases[] = {
        {0, 41, 1}, {1, 43, 1}, {2, 21, 21}, {3, 1, 1}, {4, 28, 1}, {5, 14, 14},
        {6, 37, 1}, {7, 1, 1},  {8, 49, 1},  {9, 1, 1}, {-1, 1, 1},
    };
    const std::string file = tokenFile({fileToken("4000")});
    for (const auto& c : cases) {
        for (const bool whileMaking : {true, false}) {
            SCOPED_TRACE(testing::Message() << "code " << c.code << (whileMaking ? " making" : " reading"));
            factory->failMaking.reset();
            factory->failProvision.reset();
            (whileMaking ? factory->failMaking : factory->failProvision) = c.code;
            const int h = open();
            EXPECT_EQ(import(h, file), 0);
            EXPECT_EQ(lastError(h), c.importError);
            const int g = open();
            INT count = 0;
            UINT size = 0;
            EXPECT_EQ(EnumDistributionTokens(g, file.c_str(), kFilePassword, &count, nullptr, &size), 0);
            EXPECT_EQ(lastError(g), c.listingError);
            closeSessions();
        }
    }
    EXPECT_EQ(adds(*a), 0);
}

TEST_F(ImportTest, TheFileChecksOfTheProvisioner) {
    const std::string good = tokenFile({fileToken("4000")});
    const auto notXml = dir / "plain.tvtid";
    std::ofstream(notXml) << "token list\n";
    const auto emptyFirstLine = dir / "empty.TVTID";
    std::ofstream(emptyFirstLine) << "\n<?xml version=\"1.0\"?>\n";
    const auto otherName = dir / "tokens.xml";
    std::filesystem::copy_file(good, otherName);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {(dir / "missing.tvtid").string(), 28},
        {otherName.string(), 1},
        {emptyFirstLine.string(), 1},
        {notXml.string(), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int h = open();
        EXPECT_EQ(import(h, c.path), 0);
        EXPECT_EQ(lastError(h), c.error);
    }
    EXPECT_EQ(adds(*a), 0);
}

TEST_F(ImportTest, TwentyFiveListedTokensGive49BeforeTheFileIsOpened) {
    a->tokens.clear();
    for (int i = 0; i < 24; ++i) a->tokens.push_back(token(std::to_string(5000 + i)));  // with B's: 25
    const std::string file = tokenFile({fileToken("4000")});
    const int h = open();
    EXPECT_EQ(import(h, file), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_TOO_MANY_TOKENS);
    EXPECT_EQ(factory->provisionersMade, 0);

    const tagDEVICEINFO deviceA = deviceNamed(kDeviceA);
    ASSERT_EQ(DeleteToken(h, "5000"), 1);  // 24 listed: the import goes ahead
    EXPECT_EQ(import(h, file), 1);
    EXPECT_EQ(factory->provisionersMade, 1);
    EXPECT_TRUE(added(*a, "4000"));
    EXPECT_EQ(deviceA.deviceId[0], '{');
}

TEST_F(ImportTest, ATokenMustOutliveToday) {
    const struct {
        const char* deathDate;
        BOOL result;
    } cases[] = {
        {"20310314", 0},
        {kToday, 0},  // 23:59:30 UTC: less than a day left, but still today
        {kTomorrow, 1},
        {"20991231", 1},
        {"", 0},  // no death date reads as an impossible date
    };
    int serial = 4000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deathDate);
        FileToken t = fileToken(std::to_string(++serial));
        t.deathDate = c.deathDate;
        const int h = open();
        EXPECT_EQ(import(h, tokenFile({t})), c.result);
        EXPECT_EQ(lastError(h), c.result ? 0 : KELBIN32_ERROR_TOKEN_EXPIRES);
        EXPECT_EQ(added(*a, t.serial), c.result == 1);
        closeSessions();
    }
}

TEST_F(ImportTest, ATokenThatExpiresStopsTheWholeFile) {
    FileToken late = fileToken("4000");
    FileToken expiring = fileToken("4100");
    expiring.deathDate = kToday;
    const int h = open();
    EXPECT_EQ(import(h, tokenFile({late, expiring})), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_TOKEN_EXPIRES);
    EXPECT_EQ(adds(*a), 0);
}

TEST_F(ImportTest, TheBindingTable) {
    const struct {
        const char* name;
        std::string binding;
        BOOL result;
    } cases[] = {
        {"this user", kUserIdentity, 1},
        {"another user", "1001:other", 0},
        {"the device's serial", "SN-da000000", 1},
        {"the serial with blanks around", "  SN-da000000 ", 1},
        {"another device's serial", "SN-db000000", 0},
        {"the serial in another case", "sn-da000000", 1},
        {"the class with braces", "{5c41b7ed-0000-4000-8000-0000000000c1}", 1},
        {"the class without braces", "5c41b7ed-0000-4000-8000-0000000000c1", 1},
        {"the class without braces in upper case", "5C41B7ED-0000-4000-8000-0000000000C1", 1},
        {"another class", "{5c41b7ed-0000-4000-8000-0000000000c2}", 0},
        {"empty", "", 1},
    };
    int serial = 4000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileToken t = fileToken(std::to_string(++serial), c.binding);
        const int h = open();
        EXPECT_EQ(import(h, tokenFile({t})), c.result);
        EXPECT_EQ(lastError(h), c.result ? 0 : KELBIN32_ERROR_BINDING_MISMATCH);
        EXPECT_EQ(added(*a, t.serial), c.result == 1);
        closeSessions();
    }
}

TEST_F(ImportTest, AnEmptyBindingPassesOnlyForAListedDevice) {
    const std::string file = tokenFile({fileToken("4000", "")});
    const int h = open();
    EXPECT_EQ(import(h, file, kFilePassword, kDeviceC), 0);  // not one of the session's devices
    EXPECT_EQ(lastError(h), 0);
    EXPECT_EQ(factory->provisionersMade, 0);
    EXPECT_EQ(import(h, file, kFilePassword, kDeviceB), 1);
    EXPECT_TRUE(added(*b, "4000"));
}

TEST_F(ImportTest, AWrongPasswordIsRefusedWithNothingImported) {
    const int h = open();
    const std::string file = tokenFile({fileToken("4000"), fileToken("4100")});
    EXPECT_EQ(import(h, file, "not the file's"), 0);  // the file itself does not open
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_WRONG_PASSWORD);
    EXPECT_EQ(factory->passwordChecks, 0);

    FileToken other = fileToken("4100");
    other.password = "another secret";  // the file opens, the second token does not
    const int g = open();
    EXPECT_EQ(import(g, tokenFile({fileToken("4000"), other})), 0);
    EXPECT_EQ(lastError(g), KELBIN32_ERROR_WRONG_PASSWORD);
    EXPECT_EQ(factory->passwordChecks, 2);
    EXPECT_EQ(adds(*a), 0);
    EXPECT_EQ(listed(g), (std::vector<std::string>{"1000", "2000", "3000"}));

    INT count = 0;
    UINT size = 0;
    EXPECT_EQ(EnumDistributionTokens(g, file.c_str(), "not the file's", &count, nullptr, &size), 0);
    EXPECT_EQ(lastError(g), KELBIN32_ERROR_WRONG_PASSWORD);
}

TEST_F(ImportTest, OnlyOneTokenLeavesOnlyTheNewToken) {
    setPolicy("OnlyOneToken", true);
    const int h = open();
    const int other = open();
    ASSERT_EQ(SelectToken(h, "2000", 0, 0), 1);
    ASSERT_EQ(import(h, tokenFile({fileToken("4000")})), 1);
    EXPECT_EQ(listed(h), std::vector<std::string>{"4000"});
    EXPECT_EQ(listed(other), std::vector<std::string>{"4000"});
    EXPECT_EQ(a->tokens.size(), 1u);
    EXPECT_TRUE(b->tokens.empty());
    // The new token stays the selection, not the last token deleted.
    EXPECT_EQ(defaultToken(), "4000");
    char code[KELBIN32_CODE_BUFFER];
    char next[KELBIN32_CODE_BUFFER];
    char tokencode[KELBIN32_CODE_BUFFER];
    char nextTokencode[KELBIN32_CODE_BUFFER];
    EXPECT_EQ(GetPasscode(h, "", code, next, tokencode, nextTokencode), 1);
    EXPECT_EQ(lastError(h), 0);
}

TEST_F(ImportTest, ASerialChoosesOneTokenOfTheFile) {
    const std::string file = tokenFile({fileToken("4000"), fileToken("4100")});
    const int h = open();
    EXPECT_EQ(import(h, file, kFilePassword, kDeviceA, "4100"), 1);
    EXPECT_TRUE(added(*a, "4100"));
    EXPECT_FALSE(added(*a, "4000"));
    EXPECT_EQ(import(h, file, kFilePassword, kDeviceA, "4200"), 0);  // not in the file
    EXPECT_EQ(lastError(h), 0);
}

TEST_F(ImportTest, AServerStoresItsTokenItself) {
    const int h = open();
    factory->ctkipToken = fileToken("4000");
    EXPECT_EQ(import(h, "https://provisioning.example/ctkip", "activation", kDeviceB), 1);
    EXPECT_TRUE(added(*b, "4000"));
    EXPECT_EQ(factory->passwordChecks, 0);
    EXPECT_EQ(listed(h), (std::vector<std::string>{"1000", "2000", "3000", "4000"}));

    INT count = -1;
    UINT size = 0;
    EXPECT_EQ(EnumDistributionTokens(h, "https://provisioning.example/ctkip", "", &count, nullptr, &size), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_NOT_A_TOKEN_FILE);
    EXPECT_EQ(count, -1);
}

TEST_F(ImportTest, ImportArgumentsAndTheDeviceRecord) {
    const std::string file = tokenFile({fileToken("4000")});
    const tagDEVICEINFO deviceA = deviceNamed(kDeviceA);
    const tagDEVICEINFO zero = deviceNamed("{00000000-0000-0000-0000-000000000000}");
    const tagDEVICEINFO text = deviceNamed("device A");
    const struct {
        const char* name;
        const char* path;
        const tagDEVICEINFO* device;
        int error;
    } cases[] = {
        {"no path", nullptr, &deviceA, KELBIN32_ERROR_BAD_ARGUMENT},
        {"no device", file.c_str(), nullptr, KELBIN32_ERROR_BAD_ARGUMENT},
        {"all-zero GUID", file.c_str(), &zero, KELBIN32_ERROR_BAD_DEVICE_ID},
        {"no GUID", file.c_str(), &text, KELBIN32_ERROR_BAD_DEVICE_ID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int h = open();
        EXPECT_EQ(ImportTokensToDevice(h, c.path, kFilePassword, c.device, nullptr), 0);
        EXPECT_EQ(lastError(h), c.error);
    }
    EXPECT_EQ(factory->provisionersMade, 0);
    for (const int handle : {0, 1000}) {
        EXPECT_EQ(ImportTokensToDevice(handle, file.c_str(), kFilePassword, &deviceA, nullptr), 0);
    }
    EXPECT_EQ(factory->provisionersMade, 0);
}

TEST_F(ImportTest, ListingAFileStoresNothing) {
    const std::string file = tokenFile({fileToken("4100"), fileToken("4000")});
    const int h = open();
    INT count = -1;
    UINT size = 0;
    EXPECT_EQ(EnumDistributionTokens(h, file.c_str(), kFilePassword, &count, nullptr, &size), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 2 * sizeof(tagTOKENEXTENDEDINFO));
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(factory->lastAlgorithms, ZEL::Tavolix::OtpAlgorithmType(true, true, true, true));
    EXPECT_TRUE(factory->lastDevice.isNull());

    std::vector<tagTOKENEXTENDEDINFO> records(3);
    std::memset(records.data(), 0x5a, records.size() * sizeof records[0]);
    size = static_cast<UINT>(records.size() * sizeof records[0]);
    ASSERT_EQ(EnumDistributionTokens(h, file.c_str(), kFilePassword, &count, records.data(), &size), 1);
    EXPECT_STREQ(records[0].serialNumber, "4000");  // serial order
    EXPECT_STREQ(records[1].serialNumber, "4100");
    EXPECT_STREQ(records[1].label, "imported 4100");
    EXPECT_EQ(std::string(records[0].deathDate, 8), "20991231");
    EXPECT_EQ(records[2].interval, 0x5a5a5a5a);
    EXPECT_EQ(adds(*a) + adds(*b), 0);
    EXPECT_EQ(factory->passwordChecks, 0);

    size = 10 * sizeof(tagTOKENEXTENDEDINFO);  // room claimed, but no buffer
    EXPECT_EQ(EnumDistributionTokens(h, file.c_str(), kFilePassword, &count, nullptr, &size), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);

    const int g = open();
    EXPECT_EQ(EnumDistributionTokens(g, nullptr, kFilePassword, &count, records.data(), &size), 0);
    EXPECT_EQ(lastError(g), KELBIN32_ERROR_BAD_ARGUMENT);
    const int k = open();
    EXPECT_EQ(EnumDistributionTokens(k, file.c_str(), kFilePassword, nullptr, records.data(), &size), 0);
    EXPECT_EQ(EnumDistributionTokens(k, file.c_str(), kFilePassword, &count, records.data(), nullptr), 0);
    EXPECT_EQ(lastError(k), KELBIN32_ERROR_BAD_ARGUMENT);
    for (const int handle : {0, 1000}) {
        EXPECT_EQ(EnumDistributionTokens(handle, file.c_str(), kFilePassword, &count, records.data(), &size), 0);
    }
}

TEST_F(ImportTest, ANullPasswordListsAFileWithAnEmptyOne) {
    const auto path = dir / "open.tvtid";
    writeTokenFile(path, "", {fileToken("4000")});
    const int h = open();
    INT count = 0;
    tagTOKENEXTENDEDINFO record;
    UINT size = sizeof record;
    EXPECT_EQ(EnumDistributionTokens(h, path.c_str(), nullptr, &count, &record, &size), 1);
    EXPECT_EQ(count, 1);
}

TEST_F(ImportTest, WithoutAProvisionerEveryFileFailsWithTheGeneralError) {
    ZEL::Tavolix::Api::setProvisionerFactory(nullptr);
    const std::string file = tokenFile({fileToken("4000")});
    const int h = open();
    EXPECT_EQ(import(h, file), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_GENERAL);
    const int g = open();
    INT count = 0;
    UINT size = 0;
    EXPECT_EQ(EnumDistributionTokens(g, file.c_str(), kFilePassword, &count, nullptr, &size), 0);
    EXPECT_EQ(lastError(g), KELBIN32_ERROR_GENERAL);
    EXPECT_EQ(adds(*a), 0);
}

}  // namespace
