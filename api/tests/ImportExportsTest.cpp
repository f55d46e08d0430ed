// Token import and the listing of token files through the public API, over real token batch
// files: written by this library and signed by a test signer that the machine setting
// trusts, with each token's seed protected by a password; the keyed files of the wrong-password
// cases come from the Python second implementation.

#include "ApiTestFixture.h"
#include "DeviceNaming.h"
#include "TokenFileSupport.h"

#include "engine/runtime/EngineClock.h"
#include "platform/MachineFacts.h"
#include "plugin/ZtpQString.h"
#include "tokendb/databases/TokenDatabasePassword.h"
#include "tokendb/databases/XMLTokenDatabase.h"

#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zel::test::ApiTest;
using zel::test::deviceNamed;
using zel::test::kDeviceA;
using zel::test::kDeviceB;
using zel::test::kDeviceC;
using zel::test::Signer;

// Has to match the user id and user name of FakeMachine below, joined by a colon. A token bound to
// this text belongs to the user running the import.
constexpr const char* kUserIdentity = "1000:tester";
constexpr const char* kFilePassword = "file secret";
// The date FixedClock reports. This value, the one below and the clock have to be changed
// together.
constexpr const char* kToday = "20310315";
constexpr const char* kTomorrow = "20310316";
constexpr const char* kSeed = "00112233445566778899aabbccddeeff";

// One token of a file: its own seed password, death date and device binding.
struct FileToken {
    std::string serial;
    std::string deathDate = "20991231";
    // Protects the seed of this token alone, so one file can hold tokens that open with different
    // passwords.
    std::string password = kFilePassword;
    // The serial number of scripted device A, the default target of an import. An empty text
    // leaves the binding out of the file altogether.
    std::string binding = "SN-da000000";
    // 0 makes a legacy token, which import and listing both refuse.
    int algorithm = 1;
};

class FixedClock final : public ZEL::Tavolix::EngineClock {
public:
    // Half a minute before midnight UTC, so that a rule by calendar date and one by remaining
    // hours give different answers: the next day is 30 seconds away and still counts as tomorrow.
    QDateTime now() const override { return QDateTime(QDate(2031, 3, 15), QTime(23, 59, 30), QTimeZone::utc()); }
};

// Replaces the facts read from the computer with constants, so that the results, above all the
// binding to a user, do not depend on where the tests run.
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
    // The signer is made once for the whole suite and shared by its tests, which only read it. Its
    // files lie in a folder of their own that outlives the folder of a single test.
    static void SetUpTestSuite() {
        keys = new zel::test::TempDir;
        signer = new Signer(zel::test::makeSigner(keys->path(), "signer"));
    }
    // The signer goes first because its files are in the folder that is deleted after it.
    static void TearDownTestSuite() {
        delete signer;
        delete keys;
    }
    void SetUp() override {
        ApiTest::SetUp();
        // Facts, clock and the trusted signer are all in place before a test opens its first
        // session or writes a token file.
        ZEL::Platform::setMachineFacts(std::make_shared<FakeMachine>());
        ZEL::Tavolix::setEngineClock(std::make_shared<FixedClock>());
        auto machine = libraryMachine();
        machine.setValue(ZEL::Tavolix::kTrustedSignersSetting, QStringList{QString::fromStdString(signer->digest)});
        machine.sync();
    }
    // The clock and the machine facts are shared by the whole process. They are taken away again
    // so that later tests do not run on the fixed date or as the fixed user.
    void TearDown() override {
        ApiTest::TearDown();
        ZEL::Tavolix::setEngineClock(nullptr);
        ZEL::Platform::setMachineFacts(nullptr);
    }

    static FileToken fileToken(const std::string& serial, const std::string& binding = "SN-da000000") {
        FileToken t;
        t.serial = serial;
        t.binding = binding;
        return t;
    }
    // A signed token file of this library in the test's folder.
    std::string tokenFile(const std::vector<FileToken>& tokens, const std::string& name = "tokens.tvtid",
                          bool sign = true) {
        using namespace ZEL::Tavolix;
        // Files of the same name take each other's place, so a test that needs two at a time gives
        // them different names. The loops over cases use this and write the default name again
        // each time.
        const auto path = dir / name;
        XMLTokenDatabase db;
        db.setPath(QString::fromStdString(path.string()));
        db.setImportMode(true);
        for (const FileToken& t : tokens) {
            auto token = zel::test::makeToken(t.serial, kSeed, t.deathDate);
            auto attributes = token->attributes();
            attributes->setAlgorithmType(t.algorithm);
            attributes->setLabel(ZtpBytes::fromQString(QString::fromStdString("imported " + t.serial)));
            // With an empty binding no attribute is written at all, so the file holds no
            // DeviceSerialNumber element rather than an empty one.
            if (!t.binding.empty()) {
                attributes->setExtendedAttributes(ZtpBytes::fromQString(QString::fromStdString(
                    "<TokenAttributes>\n\t<DeviceSerialNumber>" + t.binding + "</DeviceSerialNumber>\n</TokenAttributes>")));
            }
            // The seed starts without a password, hence the empty old one. It must be protected
            // before the token goes into the database, so that the saved file holds the protected
            // form.
            EXPECT_TRUE(TokenDatabasePassword(token).changePassword(QString(), QString::fromStdString(t.password)));
            EXPECT_EQ(db.addToken(token), kTokenDbOk);
        }
        EXPECT_EQ(db.save(), kTokenDbOk);
        // The signature covers the file as it lies on the disk, so signing has to follow the save.
        if (sign) zel::test::signFile(path, *signer);
        return path.string();
    }
    // A file keyed with the file password by the Python implementation, its tokens protected
    // with the same password.
    std::string keyedFile(const std::vector<std::string>& serials, const std::string& name = "keyed.tvtid",
                          const std::string& password = kFilePassword) {
        zel::test::ModelFile f;
        // The same password keys the file and each token in it. A wrong one therefore already
        // fails at the file, unlike in a file made by tokenFile, where only the seeds are
        // protected.
        f.password = password;
        f.signer = *signer;
        for (const std::string& serial : serials) {
            zel::test::ModelToken t;
            t.serial = serial;
            t.seedHex = kSeed;
            t.protectPassword = password;
            t.attributes = {{"DeviceSerialNumber", "SN-da000000"}};
            f.tokens.push_back(t);
        }
        const auto path = dir / name;
        zel::test::writeModelFile(path, f);
        return path.string();
    }
    BOOL import(int h, const std::string& file, const char* password = kFilePassword, const char* device = kDeviceA,
                const char* serial = nullptr) {
        // Only the identifier is filled in, which is all the import needs to find the device. With
        // a null serial number the import takes every token of the file.
        const tagDEVICEINFO record = deviceNamed(device);
        return ImportTokensToDevice(h, file.c_str(), password, &record, serial);
    }
    int listingError(const std::string& file, const char* password = kFilePassword) {
        // Uses a session of its own, so the error of a preceding import is neither read here nor
        // overwritten.
        const int g = open();
        INT count = 0;
        UINT size = 0;
        // Without a buffer the call fails for a good file too, but then with
        // KELBIN32_ERROR_BUFFER_TOO_SMALL. Any other code means that the file itself was refused.
        EXPECT_EQ(EnumDistributionTokens(g, file.c_str(), password, &count, nullptr, &size), 0);
        return lastError(g);
    }
    std::vector<std::string> listed(int h) {
        // Room for 32 records, more than the 25 listed tokens at which an import is refused.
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
        // The scripted device notes each token it is given as "add" and the serial number. This
        // shows what reached the plug-in, independently of what a session lists.
        return std::find(device.calls.begin(), device.calls.end(), "add " + serial) != device.calls.end();
    }
    static int adds(const scripted::Device& device) {
        // Counts the notes that begin with "add ". A search from the end that may only match at
        // position 0 is a test for a prefix.
        return static_cast<int>(std::count_if(device.calls.begin(), device.calls.end(),
                                              [](const std::string& c) { return c.rfind("add ", 0) == 0; }));
    }
    // The file is never created, but its ending is that of a token file, so the name alone gives
    // no reason to refuse it.
    std::string missingFile() const { return (dir / "missing.tvtid").string(); }

    static zel::test::TempDir* keys;
    static Signer* signer;
};
zel::test::TempDir* ImportTest::keys = nullptr;
Signer* ImportTest::signer = nullptr;

// Both sessions are open before the import. The second one has to list the new tokens without
// being opened again, so the import refreshes it as well.
TEST_F(ImportTest, ATokenOfTheFileReachesTheDeviceAndEverySession) {
    const int h = open();
    const int other = open();
    const std::string file = tokenFile({fileToken("4000"), fileToken("4100")});
    ASSERT_EQ(import(h, file), 1);
    EXPECT_EQ(lastError(h), 0);
    EXPECT_TRUE(added(*a, "4000"));
    EXPECT_TRUE(added(*a, "4100"));
    EXPECT_EQ(listed(h), (std::vector<std::string>{"1000", "2000", "3000", "4000", "4100"}));
    EXPECT_EQ(defaultToken(), "4100");  // the manager selects each token it adds
    EXPECT_EQ(listed(other), (std::vector<std::string>{"1000", "2000", "3000", "4000", "4100"}));
}

// Every way a file fails, as the session errors of an import and of a listing.
TEST_F(ImportTest, FileFailuresBecomeSessionErrors) {
    const std::string good = tokenFile({fileToken("4000")});
    const auto notXml = dir / "plain.tvtid";
    std::ofstream(notXml) << "token list\n";
    const auto emptyFile = dir / "empty.TVTID";
    // The ending in upper case must not be taken for a foreign name, which would give
    // KELBIN32_ERROR_WRONG_FILE_KIND as tokens.xml does.
    std::ofstream(emptyFile) << "";
    const auto emptyFirstLine = dir / "blank.tvtid";
    // The XML declaration stands in the second line. The first line decides, so the file is
    // refused as if it held no XML.
    std::ofstream(emptyFirstLine) << "\n<?xml version=\"1.0\"?>\n";
    const auto otherKind = dir / "tokens.db";  // named like a token file, but not one this system reads
    // This and the next one are copies of a file that imports well, so their refusal can only come
    // from the name.
    std::filesystem::copy_file(good, otherKind);
    const auto otherName = dir / "tokens.xml";
    std::filesystem::copy_file(good, otherName);
    FileToken legacy = fileToken("4200");
    legacy.algorithm = 0;
    // Import and listing agree in every row but the first: for a missing file the import says that
    // it was not found, while the listing gives the general error.
    const struct {
        const char* name;
        std::string path;
        const char* password;
        const char* device;
        int importError;
        int listingError;
    } cases[] = {  // all to device A
        {"a missing file", missingFile(), kFilePassword, kDeviceA, KELBIN32_ERROR_FILE_NOT_FOUND, KELBIN32_ERROR_GENERAL},
        {"another token-file name", otherKind.string(), kFilePassword, kDeviceA, KELBIN32_ERROR_GENERAL,
         KELBIN32_ERROR_GENERAL},
        {"neither a file name nor an address", otherName.string(), kFilePassword, kDeviceA,
         KELBIN32_ERROR_WRONG_FILE_KIND, KELBIN32_ERROR_WRONG_FILE_KIND},
        {"an empty file", emptyFile.string(), kFilePassword, kDeviceA, KELBIN32_ERROR_GENERAL, KELBIN32_ERROR_GENERAL},
        {"an empty first line", emptyFirstLine.string(), kFilePassword, kDeviceA, KELBIN32_ERROR_WRONG_FILE_KIND,
         KELBIN32_ERROR_WRONG_FILE_KIND},
        {"no xml", notXml.string(), kFilePassword, kDeviceA, KELBIN32_ERROR_WRONG_FILE_KIND, KELBIN32_ERROR_WRONG_FILE_KIND},
        {"unsigned", tokenFile({fileToken("4300")}, "unsigned.tvtid", false), kFilePassword, kDeviceA,
         KELBIN32_ERROR_GENERAL, KELBIN32_ERROR_GENERAL},
        {"a legacy token", tokenFile({legacy}, "legacy.tvtid"), kFilePassword, kDeviceA,
         KELBIN32_ERROR_WRONG_FILE_KIND, KELBIN32_ERROR_WRONG_FILE_KIND},
        {"the wrong file password", keyedFile({"4400"}), "not the file's", kDeviceA, KELBIN32_ERROR_WRONG_PASSWORD,
         KELBIN32_ERROR_WRONG_PASSWORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own session and closes it at the end, so the error read belongs to
        // this file and not to the one before.
        const int h = open();
        EXPECT_EQ(import(h, c.path, c.password, c.device), 0);
        EXPECT_EQ(lastError(h), c.importError);
        EXPECT_EQ(listingError(c.path, c.password), c.listingError);
        closeSessions();
    }
    // Checked once after all nine files: none of the refusals may have handed a token to either
    // device.
    EXPECT_EQ(adds(*a) + adds(*b), 0);
}

// The file is not looked at: a missing one would give another error.
TEST_F(ImportTest, TwentyFiveListedTokensGive49BeforeTheFileIsOpened) {
    a->tokens.clear();
    // The serial numbers 5000 to 5023 on device A and the single token of device B make 25. The
    // limit is for all tokens the session lists, not for those of the target device.
    for (int i = 0; i < 24; ++i) a->tokens.push_back(token(std::to_string(5000 + i)));  // with B's: 25
    const int h = open();
    EXPECT_EQ(import(h, missingFile()), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_TOO_MANY_TOKENS);

    const tagDEVICEINFO deviceA = deviceNamed(kDeviceA);
    ASSERT_EQ(DeleteToken(h, "5000"), 1);  // 24 listed: the import goes ahead
    // The count is taken before the import: 24 listed tokens let the file through although it
    // brings the list to 25.
    EXPECT_EQ(import(h, tokenFile({fileToken("4000")})), 1);
    EXPECT_TRUE(added(*a, "4000"));
    EXPECT_EQ(deviceA.deviceId[0], '{');
}

TEST_F(ImportTest, ATokenMustOutliveToday) {
    // The date of death must lie after today. Yesterday and today are refused, and tomorrow is the
    // earliest date that passes.
    const struct {
        const char* deathDate;
        BOOL result;
    } cases[] = {
        {"20310314", 0},
        {kToday, 0},  // 23:59:30 UTC: less than a day left, but still today
        {kTomorrow, 1},
        {"20991231", 1},
    };
    // A stored token stays on the device and a file with a listed serial number is refused, so
    // each case takes a new one.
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

// The token that lives long enough comes first in the file and is still not stored. All dates are
// checked before the first token goes to the device.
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
    // A binding passes if it names the user, the serial number of the target device or its class.
    // Blanks around it, upper or lower case and the braces of the class make no difference. The
    // serial number of device B is refused although the session lists that device, because only
    // the target counts.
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
        // Where the binding is refused, the device must not have been given the token either. The
        // line below compares both with the same expected result.
        EXPECT_EQ(lastError(h), c.result ? 0 : KELBIN32_ERROR_BINDING_MISMATCH);
        EXPECT_EQ(added(*a, t.serial), c.result == 1);
        closeSessions();
    }
}

// Device C has a valid identifier but is not in the session. The import returns 0 without
// recording an error, so a caller who reads only the last error sees nothing wrong.
TEST_F(ImportTest, AnEmptyBindingPassesOnlyForAListedDevice) {
    const std::string file = tokenFile({fileToken("4000", "")});
    const int h = open();
    EXPECT_EQ(import(h, missingFile(), kFilePassword, kDeviceC), 0);  // not one of the session's devices
    EXPECT_EQ(lastError(h), 0);                                        // and the file is not looked at
    // The same with a file that could be imported: the refusal comes from the device and not from
    // the missing file above.
    EXPECT_EQ(import(h, file, kFilePassword, kDeviceC), 0);
    EXPECT_EQ(lastError(h), 0);
    // Only the device differs from the call before, which shows that the file and its empty
    // binding are acceptable.
    EXPECT_EQ(import(h, file, kFilePassword, kDeviceA), 1);
    EXPECT_TRUE(added(*a, "4000"));
}

// A wrong password is found by the file (a keyed file) or by a token's own protection; either
// way nothing is stored.
TEST_F(ImportTest, AWrongPasswordIsRefusedWithNothingImported) {
    const int h = open();
    const std::string keyed = keyedFile({"4000", "4100"});
    // A keyed file cannot be read at all with the wrong password, so this fails before a token is
    // looked at.
    EXPECT_EQ(import(h, keyed, "not the file's"), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_WRONG_PASSWORD);

    FileToken other = fileToken("4100");
    other.password = "another secret";  // the file opens, the second token does not
    const int g = open();
    // Token 4000 would open with the password given and 4100 does not. That device A gets neither
    // shows that every seed is opened before the first token is stored.
    EXPECT_EQ(import(g, tokenFile({fileToken("4000"), other})), 0);
    EXPECT_EQ(lastError(g), KELBIN32_ERROR_WRONG_PASSWORD);
    EXPECT_EQ(adds(*a), 0);
    EXPECT_EQ(listed(g), (std::vector<std::string>{"1000", "2000", "3000"}));
    EXPECT_EQ(listingError(keyed, "not the file's"), KELBIN32_ERROR_WRONG_PASSWORD);

    // The same keyed file imports with the right password, so its refusal above was due to the
    // password and not to how the file was made.
    const int k = open();
    EXPECT_EQ(import(k, keyed), 1);  // the right password opens the file and both tokens
    EXPECT_TRUE(added(*a, "4000"));
    EXPECT_TRUE(added(*a, "4100"));
}

// One password, one decoding: a password outside ASCII opens the file and each token's seed
// alike (both UTF-8), whether the file itself is keyed with it or only the seeds are.
TEST_F(ImportTest, APasswordOutsideAsciiOpensTheFileAndTheSeeds) {
    // Written as UTF-8 bytes, so the encoding of this source does not matter. A hex escape takes
    // in all hex digits that follow: \xa4 ends here only because the next letter is an s.
    const std::string password = "p\xc3\xa4sswort \xe2\x82\xac";  // "pässwort €"
    const std::string keyed = keyedFile({"4000"}, "keyed-utf8.tvtid", password);
    // This file itself has no key and only the seed is protected, so here the password is decoded
    // for the seed alone. In the keyed file it has to fit twice.
    FileToken seedOnly = fileToken("4100");
    seedOnly.password = password;
    // The underscore keeps the name apart from the fixture's open(), which is called in the next
    // line.
    const std::string open_ = tokenFile({seedOnly}, "seeds-utf8.tvtid");
    const int h = open();
    EXPECT_EQ(import(h, keyed, password.c_str()), 1);
    EXPECT_EQ(lastError(h), 0);
    EXPECT_EQ(import(h, open_, password.c_str()), 1);
    EXPECT_EQ(lastError(h), 0);
    EXPECT_TRUE(added(*a, "4000"));
    EXPECT_TRUE(added(*a, "4100"));
}

// A file is imported whole or not at all: a new serial that sorts before one already listed
// does not stay behind when the listed one refuses the file.
TEST_F(ImportTest, AFileHoldingAListedSerialStoresNothing) {
    const int h = open();
    const std::vector<std::string> before = listed(h);
    // Without 3000 in the list the file would hold no known serial number and the rest of the test
    // would prove nothing.
    ASSERT_NE(std::find(before.begin(), before.end(), "3000"), before.end());
    // 0500 is new and sorts before everything listed. An import that stored token by token would
    // have added it by the time 3000 is found to exist.
    EXPECT_EQ(import(h, tokenFile({fileToken("0500"), fileToken("3000")})), 0);
    EXPECT_EQ(lastError(h), 44);
    EXPECT_EQ(adds(*a) + adds(*b), 0);
    EXPECT_EQ(listed(h), before);
    // A new session reads the tokens again from the devices, so a change missing from the first
    // session's list would show here.
    EXPECT_EQ(listed(open()), before);
}

// Only regular files are read, and none over the size limit: a named pipe nobody writes, a
// link to /dev/zero and a sparse file of 2200 MB without a newline are each refused within a
// second, by the listing and by the import, and another session's call goes through meanwhile
// (the library lock is not held while waiting on a file).
TEST_F(ImportTest, APipeADeviceAndAHugeFileAreRefusedAtOnce) {
    // All three names have the ending of a token file, so the refusal must come from what the path
    // leads to. Opening a pipe for reading normally waits until somebody opens it for writing.
    const auto pipe = dir / "pipe.tvtid";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto zero = dir / "zero.tvtid";
    std::filesystem::create_symlink("/dev/zero", zero);
    const auto sparse = dir / "sparse.tvtid";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the file takes almost no room on the disk. The
        // LL matters: 2200 * 1024 * 1024 = 2306867200 does not fit into a 32-bit int.
        ASSERT_EQ(::ftruncate(fd, 2200LL * 1024 * 1024), 0);
        ::close(fd);
    }
    for (const auto& path : {pipe, zero, sparse}) {
        for (const bool importing : {true, false}) {
            SCOPED_TRACE(path.string() + (importing ? " import" : " listing"));
            const int h = open();
            const int other = open();
            const std::string file = path.string();
            // Must run on a thread of its own, which std::launch::async guarantees. A deferred
            // call would start only at get() and could not be timed.
            auto call = std::async(std::launch::async, [&] {
                if (importing) return import(h, file);
                INT count = 0;
                UINT size = 0;
                return EnumDistributionTokens(h, file.c_str(), kFilePassword, &count, nullptr, &size);
            });
            // An ordinary call on the other session, started while the first may still be busy
            // with the file. It would get stuck if the library lock were held during that wait.
            auto meanwhile = std::async(std::launch::async, [&] {
                INT count = 0;
                UINT size = 0;
                return EnumTokenDevices(other, &count, nullptr, &size);
            });
            // One point in time for both waits, so that together they have one second and not one
            // each.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            const bool done = call.wait_until(deadline) == std::future_status::ready &&
                              meanwhile.wait_until(deadline) == std::future_status::ready;
            if (!done && path == pipe) {
                // A writer that comes and goes lets a reader stuck on the pipe finish.
                const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
            }
            ASSERT_TRUE(done);
            EXPECT_EQ(call.get(), 0);
            EXPECT_EQ(lastError(h), KELBIN32_ERROR_GENERAL);
            // The value is of no interest: without a buffer the listing returns 0 anyway. What
            // counts is that the call came back in time.
            static_cast<void>(meanwhile.get());
        }
    }
    EXPECT_EQ(adds(*a) + adds(*b), 0);
}

TEST_F(ImportTest, OnlyOneTokenLeavesOnlyTheNewToken) {
    // The policy is set before the sessions open, so that both work under it.
    setPolicy("OnlyOneToken", true);
    const int h = open();
    const int other = open();
    ASSERT_EQ(SelectToken(h, "2000", 0, 0), 1);
    ASSERT_EQ(import(h, tokenFile({fileToken("4000")})), 1);
    // The tokens 1000, 2000 and 3000 are gone, the last of them from device B: the policy clears
    // all devices and not only the target of the import.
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
    // Asks for a code without naming a token, which goes through the selection. This shows that
    // the session can work with the new token and not just that its serial number was noted as the
    // default.
    EXPECT_EQ(GetPasscode(h, "", code, next, tokencode, nextTokencode), 1);
    EXPECT_EQ(lastError(h), 0);
}

TEST_F(ImportTest, ASerialChoosesOneTokenOfTheFile) {
    const std::string file = tokenFile({fileToken("4000"), fileToken("4100")});
    const int h = open();
    EXPECT_EQ(import(h, file, kFilePassword, kDeviceA, "4100"), 1);
    EXPECT_TRUE(added(*a, "4100"));
    EXPECT_FALSE(added(*a, "4000"));
    // A serial number that the file does not hold makes the call return 0 but records no error, so
    // the result is the only sign that nothing was imported.
    EXPECT_EQ(import(h, file, kFilePassword, kDeviceA, "4200"), 0);  // not in the file
    EXPECT_EQ(lastError(h), 0);
}

// A server's address is no file to list. Device A's plug-in hands out a provider context that
// is no CT-KIP key provider, so a CT-KIP import into it is refused before anything is sent
// (the provisioner's general failure), whether the server could be reached or not.
TEST_F(ImportTest, AServerAddressIsNotAFile) {
    const int h = open();
    INT count = -1;
    UINT size = 0;
    EXPECT_EQ(EnumDistributionTokens(h, "https://provisioning.example/ctkip", "", &count, nullptr, &size), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_NOT_A_TOKEN_FILE);
    // The address is refused before anything is counted, so the -1 is still there.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(import(h, "http://127.0.0.1:1/ctkip", "activation", kDeviceA), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_GENERAL);
    EXPECT_EQ(adds(*a), 0);
}

TEST_F(ImportTest, ImportArgumentsAndTheDeviceRecord) {
    const std::string file = missingFile();  // an argument error comes before the file
    const tagDEVICEINFO deviceA = deviceNamed(kDeviceA);
    // The all-zero identifier has the form of a GUID and names no device. It gets the same error
    // as text that is no GUID.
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
    // No session belongs to these handles, so there is no last error to look at and the result is
    // all that can be checked.
    for (const int handle : {0, 1000}) {
        EXPECT_EQ(ImportTokensToDevice(handle, file.c_str(), kFilePassword, &deviceA, nullptr), 0);
    }
}

TEST_F(ImportTest, ListingAFileStoresNothing) {
    // Token 4100 is put in first, so the order expected below comes from the listing and not from
    // the order of adding.
    const std::string file = tokenFile({fileToken("4100"), fileToken("4000")});
    const int h = open();
    INT count = -1;
    UINT size = 0;
    EXPECT_EQ(EnumDistributionTokens(h, file.c_str(), kFilePassword, &count, nullptr, &size), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 2 * sizeof(tagTOKENEXTENDEDINFO));
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BUFFER_TOO_SMALL);

    // One record more than the file has tokens, filled with a pattern, to show that the listing
    // stops after the second.
    std::vector<tagTOKENEXTENDEDINFO> records(3);
    std::memset(records.data(), 0x5a, records.size() * sizeof records[0]);
    size = static_cast<UINT>(records.size() * sizeof records[0]);
    ASSERT_EQ(EnumDistributionTokens(h, file.c_str(), kFilePassword, &count, records.data(), &size), 1);
    EXPECT_STREQ(records[0].serialNumber, "4000");  // serial order
    EXPECT_STREQ(records[1].serialNumber, "4100");
    EXPECT_STREQ(records[1].label, "imported 4100");
    // The date is compared by its eight characters, so the check does not depend on a terminator
    // behind them.
    EXPECT_EQ(std::string(records[0].deathDate, 8), "20991231");
    EXPECT_EQ(records[2].interval, 0x5a5a5a5a);
    EXPECT_EQ(adds(*a) + adds(*b), 0);

    // The size would be enough for both tokens, so the missing buffer can no longer pass as a
    // question for the size and is reported as a bad argument.
    size = 10 * sizeof(tagTOKENEXTENDEDINFO);  // room claimed, but no buffer
    EXPECT_EQ(EnumDistributionTokens(h, file.c_str(), kFilePassword, &count, nullptr, &size), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);

    // The first session already holds KELBIN32_ERROR_BAD_ARGUMENT, so the null arguments are tried
    // on new sessions, where the code can only come from these calls.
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

TEST_F(ImportTest, ANullPasswordListsAFileWithoutOne) {
    // The seed in this file is protected, but the file itself has no key. The listing shows what
    // the token says about itself and does not open the seed, so it needs no password.
    const std::string file = tokenFile({fileToken("4000")}, "open.tvtid");
    const int h = open();
    INT count = 0;
    tagTOKENEXTENDEDINFO record;
    // Exactly one record, which is enough for the single token and lets the call succeed at the
    // first attempt.
    UINT size = sizeof record;
    EXPECT_EQ(EnumDistributionTokens(h, file.c_str(), nullptr, &count, &record, &size), 1);
    EXPECT_EQ(count, 1);
}

}  // namespace
