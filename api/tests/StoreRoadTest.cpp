// The main road end to end: the engine loads the real store plug-in, tokens imported through
// the token manager land in its store, and kelbin-codes, a client in plain C linked with
// libkelbin32.so alone, reads their codes in a second process. The codes must equal those of
// the Python second implementation of the token-code engine at the same moment, and so must
// the seconds remaining. The moment is fixed: each token names a time provider of the tests'
// own that always tells the same time, so nothing depends on the clock.

#include "DemoStore.h"
#include "EngineTestSupport.h"

#include "engine/manager/KelbinTokenManager.h"
#include "engine/policy/SettingsStores.h"
#include "harness/Process.h"
#include "kelbin32/Kelbin32.h"
#include "plugin/ZtpQString.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {
namespace {

using ZEL::Tavolix::Token;
namespace Demo = ZEL::Tavolix::Demo;

// FIPS-197 Appendix B's AES-128 key, a second published test key beside the demo's C.1 key.
constexpr std::uint8_t kFips197AppendixBKey[Demo::kSeedBytes] = {
    0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

struct RoadToken {
    const char* serial;
    int interval;
    int digits;
    const std::uint8_t* seed;
};

// The demonstration token itself, then other intervals and lengths; at the fixed time the
// intervals leave different seconds remaining.
const RoadToken kTokens[] = {
    {Demo::kDemoSerial, Demo::kDemoInterval, Demo::kDemoDigits, Demo::kDemoSeed},
    {"000987654321", 30, 6, kFips197AppendixBKey},
    {"000555000111", 90, 4, kFips197AppendixBKey},
    {"123400005678", 3600, 8, Demo::kDemoSeed},
};

std::string hex(const std::uint8_t* bytes, int length) {
    std::ostringstream out;
    for (int i = 0; i < length; ++i) out << std::hex << std::setw(2) << std::setfill('0') << int(bytes[i]);
    return out.str();
}

// What the oracle is asked: the engine's road for an AES time-based token imported from a
// token file (algorithm 1, mode 0, time-derived seed, no application-derived seed), the
// current code at offset 0 and the next at offset 1 of the interval the time falls in.
constexpr const char* kOracleScript = R"(
import json, sys
sys.path.insert(0, sys.argv[1])
import otp_oracle as otp
request = json.load(sys.stdin)
for t in request["tokens"]:
    ctx = otp.OtpContext()
    steps = [otp.otp_init(ctx), otp.otp_set_serial(ctx, t["serial"]),
             otp.otp_set_algorithm(ctx, otp.ALG_AES_TIME), otp.otp_set_digits(ctx, t["digits"]),
             otp.otp_set_interval(ctx, t["interval"]), otp.otp_set_mode(ctx, 0),
             otp.otp_set_time_derived_seed(ctx, 1), otp.otp_set_app_derived_seed(ctx, 0),
             otp.otp_set_key(ctx, bytes.fromhex(t["key"]), 128)]
    date = otp.TknDateTime()
    steps += [otp.TknDateFromTime64(date, request["time"]), otp.otp_date_round_down(date, t["interval"]),
              otp.otp_set_time(ctx, date)]
    assert all(rc == otp.OTP_OK for rc in steps), steps
    (rc0, current), (rc1, following) = otp.otp_get_code(ctx, 0), otp.otp_get_code(ctx, 1)
    assert rc0 == otp.OTP_OK and rc1 == otp.OTP_OK, (rc0, rc1)
    remaining = t["interval"] - request["time"] % t["interval"]
    print("token %s current %s next %s seconds %d" % (t["serial"], current, following, remaining))
)";

class StoreRoad : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        auto machine = ZEL::Tavolix::libraryMachineStore();
        machine->setValue(QStringLiteral("TimeProviders/") + QStringLiteral(ROAD_TIME_GUID) + QStringLiteral("/path"),
                          QStringLiteral(ROAD_TIME_PROVIDER));
        machine->sync();
    }

    static QMap<QString, std::shared_ptr<Token>> roadTokens() {
        QMap<QString, std::shared_ptr<Token>> tokens;
        for (const RoadToken& t : kTokens) {
            Demo::TokenToStore wanted;
            wanted.serial = QString::fromLatin1(t.serial);
            wanted.label = QStringLiteral("road ") + wanted.serial;
            wanted.interval = t.interval;
            wanted.digits = t.digits;
            wanted.seed = t.seed;
            wanted.extendedAttributes = QStringLiteral("<TimeProviderID>" ROAD_TIME_GUID "</TimeProviderID>");
            tokens.insert(wanted.serial, Demo::makeToken(wanted));
        }
        return tokens;
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    static std::string oracleCodes() {
        std::ostringstream request;
        request << "{\"time\": " << ROAD_TIME_SECONDS << ", \"tokens\": [";
        const char* separator = "";
        for (const RoadToken& t : kTokens) {
            request << separator << "{\"serial\": \"" << t.serial << "\", \"interval\": " << t.interval
                    << ", \"digits\": " << t.digits << ", \"key\": \"" << hex(t.seed, Demo::kSeedBytes) << "\"}";
            separator = ", ";
        }
        request << "]}";
        ProcessResult r = runProcess({kSystemPython, "-c", kOracleScript, STORE_OTP_ORACLE_DIR}, request.str());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

TEST_F(StoreRoad, TheEngineListsTheImportedTokensFromTheStore) {
    Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
    ASSERT_EQ(Demo::importIntoStore(roadTokens()), 0);

    ZEL::Tavolix::KelbinTokenManager manager;  // a fresh load reads them back from the store file
    ASSERT_EQ(manager.loadTokens(), ZEL::Tavolix::kTokenManagerOk);
    auto list = manager.tokenList(true);
    ASSERT_TRUE(list);
    QStringList expected;
    for (const RoadToken& t : kTokens) expected << QString::fromLatin1(t.serial);
    expected.sort();
    EXPECT_EQ(list->keys(), expected);
    for (const RoadToken& t : kTokens) {
        auto attributes = list->value(QString::fromLatin1(t.serial));
        ASSERT_TRUE(attributes) << t.serial;
        EXPECT_EQ(attributes->interval(), t.interval) << t.serial;
        EXPECT_EQ(attributes->digits(), t.digits) << t.serial;
        auto engine = manager.database()->engineFor(QString::fromLatin1(t.serial));
        ASSERT_TRUE(engine) << t.serial;
        auto device = engine->deviceInfo();
        ASSERT_TRUE(device) << t.serial;
        EXPECT_EQ(QUuid::fromString(ZEL::Tavolix::ztpToQString(device->deviceId())),
                  QUuid::fromString(QLatin1String(Demo::kStoreDeviceId)));
    }
}

// A row whose MAC does not match is never listed, but its owner can still remove it by its
// serial: through the API's DeleteToken and through the token manager.
TEST_F(StoreRoad, RowsRefusedByTheirMacCanBeDeleted) {
    Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
    ASSERT_EQ(Demo::importIntoStore(roadTokens()), 0);
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::string store = std::string(data) + "/Zel/Zel Tavolix Software Token Library/ZelTavolixStorageS";
    const auto exec = [&](const std::string& sql) {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        const int changed = ok ? sqlite3_changes(db) : -1;
        sqlite3_close(db);
        return changed;
    };
    const auto rows = [&](const char* serial) {
        return exec(std::string("UPDATE TOKENS SET SERIALNUMBER = SERIALNUMBER WHERE SERIALNUMBER = '") + serial + "'");
    };
    for (const char* serial : {kTokens[1].serial, kTokens[2].serial}) {
        ASSERT_EQ(exec(std::string("UPDATE TOKENS SET LABEL = 'forged' WHERE SERIALNUMBER = '") + serial + "'"), 1);
    }

    INT handle = 0;
    ASSERT_TRUE(OpenTokenService(&handle));
    tagTOKENBASICINFO records[8] = {};
    INT count = 0;
    INT selected = 0;
    UINT size = sizeof records;
    ASSERT_TRUE(EnumToken(handle, &count, &selected, records, &size));
    EXPECT_EQ(count, 2);  // the refused rows are not listed
    EXPECT_TRUE(DeleteToken(handle, kTokens[1].serial));
    EXPECT_EQ(rows(kTokens[1].serial), 0);
    EXPECT_FALSE(DeleteToken(handle, kTokens[1].serial));  // gone: nothing to delete
    EXPECT_TRUE(CloseTokenService(handle));

    ZEL::Tavolix::KelbinTokenManager manager;
    ASSERT_EQ(manager.loadTokens(), ZEL::Tavolix::kTokenManagerOk);
    EXPECT_FALSE(manager.hasToken(QString::fromLatin1(kTokens[2].serial)));
    EXPECT_EQ(manager.deleteToken(QString::fromLatin1(kTokens[2].serial)), ZEL::Tavolix::kTokenManagerOk);
    EXPECT_EQ(rows(kTokens[2].serial), 0);
    EXPECT_EQ(rows(kTokens[0].serial), 1);  // the others stay
    EXPECT_EQ(manager.tokenList(false)->size(), 2);
}

TEST_F(StoreRoad, WithoutAutomationSwitchedOffTheStoreOffersNoDevice) {
    Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
    auto machine = ZEL::Tavolix::libraryMachineStore();
    machine->remove(QStringLiteral("Automation"));  // absent reads as true
    machine->sync();
    EXPECT_EQ(Demo::importIntoStore(roadTokens()), ZEL::Tavolix::kTokenManagerFailure);

    Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));  // the same plug-in, switched on
    EXPECT_EQ(Demo::importIntoStore(roadTokens()), 0);
}

TEST_F(StoreRoad, PlainCClientCodesEqualTheSecondImplementation) {
    Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
    ASSERT_EQ(Demo::importIntoStore(roadTokens()), 0);

    // kelbin-codes lists the tokens in serial order, as the oracle's lines are sorted below.
    ProcessResult client = runProcess({KELBIN_CODES_CLIENT, "1"});
    ASSERT_EQ(client.exitCode, 0) << client.err;
    std::vector<std::string> got = lines(client.out);
    ASSERT_GE(got.size(), 2u) << client.out;
    EXPECT_EQ(got[1], "tokens " + std::to_string(std::size(kTokens)));
    got.erase(got.begin(), got.begin() + 2);

    std::vector<std::string> expected = lines(oracleCodes());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), std::size(kTokens));
    EXPECT_EQ(got, expected);
}

// A serial number outside ASCII crosses the API as Latin-1 both ways, while the engine and the
// store hold it as UTF-8: it is listed (by both listings), gives codes and is deleted by the
// text it is listed as.
TEST_F(StoreRoad, ANonAsciiSerialIsListedInBothListingsGivesCodesAndIsDeletedThroughTheApi) {
    Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
    Demo::TokenToStore wanted;
    wanted.serial = QString::fromUtf8("T\u00e9l\u00e900012345");
    wanted.label = QStringLiteral("accented");
    wanted.extendedAttributes = QStringLiteral("<TimeProviderID>" ROAD_TIME_GUID "</TimeProviderID>");
    QMap<QString, std::shared_ptr<Token>> tokens;
    tokens.insert(wanted.serial, Demo::makeToken(wanted));
    ASSERT_EQ(Demo::importIntoStore(tokens), 0);

    const QByteArray latin1 = wanted.serial.toLatin1();
    INT handle = 0;
    ASSERT_TRUE(OpenTokenService(&handle));
    tagTOKENBASICINFO records[4] = {};
    INT count = 0;
    INT selected = 0;
    UINT size = sizeof records;
    ASSERT_TRUE(EnumToken(handle, &count, &selected, records, &size));
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(records[0].serialNumber, latin1.constData());
    // The extended listing hands it out in the same encoding, and that text serves too.
    tagTOKENEXTENDEDINFO extended[2] = {};
    UINT extendedSize = sizeof extended;
    ASSERT_TRUE(EnumTokenExtendedInfo(handle, &count, extended, &extendedSize));
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(extended[0].serialNumber, latin1.constData());
    char passcode[KELBIN32_CODE_BUFFER] = {};
    char code[KELBIN32_CODE_BUFFER] = {};
    INT seconds = 0;
    EXPECT_TRUE(GetCurrentCode(handle, records[0].serialNumber, "", &seconds, passcode, code));
    EXPECT_GT(std::strlen(code), 0u);
    char again[KELBIN32_CODE_BUFFER] = {};
    EXPECT_TRUE(GetCurrentCode(handle, extended[0].serialNumber, "", &seconds, passcode, again));
    EXPECT_STREQ(again, code);
    EXPECT_TRUE(DeleteToken(handle, extended[0].serialNumber));
    size = sizeof records;
    ASSERT_TRUE(EnumToken(handle, &count, &selected, records, &size));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(CloseTokenService(handle));
}

// A store damaged on disk is never taken for an empty one: the first listing after the damage
// fails, the log says so, and the damaged bytes are kept beside the store. A file cut to
// nothing counts: a new store takes its name only once its first commit is made.
TEST_F(StoreRoad, ADamagedStoreIsReportedToTheCallerAndKeptAside) {
    struct Damage {
        const char* name;
        std::function<void(const std::string&)> apply;
    };
    const auto truncateTo = [](off_t length) {
        return [length](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), length), 0); };
    };
    const Damage kDamages[] = {
        {"cut to 0 bytes", truncateTo(0)},
        {"cut to 1 byte", truncateTo(1)},
        {"cut to 99 bytes", truncateTo(99)},
        {"header overwritten",
         [](const std::string& path) {
             std::string bytes = readFile(path);
             ASSERT_GT(bytes.size(), 100u);
             std::fill(bytes.begin(), bytes.begin() + 100, 'x');
             writeFile(path, bytes);
         }},
    };
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::string store = std::string(data) + "/Zel/Zel Tavolix Software Token Library/ZelTavolixStorageS";
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove_all(std::filesystem::path(store).parent_path());  // a fresh store each round
        Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
        ASSERT_EQ(Demo::importIntoStore(roadTokens()), 0);
        damage.apply(store);
        const std::string damaged = readFile(store);

        startLogCapture();
        INT handle = 0;
        tagTOKENBASICINFO records[8] = {};
        INT count = -1;
        INT selected = 0;
        UINT size = sizeof records;
        const bool listed = OpenTokenService(&handle) && EnumToken(handle, &count, &selected, records, &size);
        EXPECT_FALSE(listed) << count << " tokens listed";
        if (handle != 0) {
            EXPECT_TRUE(CloseTokenService(handle));
        }
        ASSERT_TRUE(std::filesystem::exists(store + ".corrupt"));
        EXPECT_EQ(readFile(store + ".corrupt"), damaged);
        EXPECT_NE(capturedLog().find("Error - Zel database corruption detected"), std::string::npos) << capturedLog();
    }
}

// A store that is there but cannot be opened, or is damaged and cannot be kept aside, is never
// listed as a store without tokens: the session's listing fails and the log says why. Once the
// cause is gone the next session opens the store again: its tokens when it was only in the way,
// or, for the damaged one, the damage reported and kept aside once, then an empty store.
TEST_F(StoreRoad, AStoreThatCannotBeOpenedOrKeptAsideFailsTheListingUntilItsCauseIsGone) {
    namespace fs = std::filesystem;
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const fs::path store = fs::path(data) / "Zel/Zel Tavolix Software Token Library/ZelTavolixStorageS";
    const fs::path aside = store.string() + ".corrupt";
    const fs::path heldBack = store.string() + ".held-back";
    const std::string damagedBytes(8192, 'x');
    struct Case {
        const char* what;
        std::function<void()> cause;
        std::function<void()> remove;
        const char* reason;  // what the log says beside "could not be opened"
        bool damaged;        // reported and kept aside once the cause is gone, then empty
    };
    const Case kCases[] = {
        {"a folder in the store's place",
         [&] {
             fs::rename(store, heldBack);
             fs::create_directories(store / "inside");
         },
         [&] {
             fs::remove_all(store);
             fs::rename(heldBack, store);
         },
         "is not a regular file", false},
        {"damaged, its aside name a link that leads nowhere",
         [&] {
             writeFile(store, damagedBytes);
             fs::create_symlink(store.parent_path() / "nowhere" / "at-all", aside);
         },
         [&] { fs::remove(aside); }, "could not be kept as", true},
    };
    // Opens a session and lists its tokens; false when either fails.
    const auto listThroughApi = [](INT* count) {
        INT handle = 0;
        tagTOKENBASICINFO records[8] = {};
        INT selected = 0;
        UINT size = sizeof records;
        const bool listed = OpenTokenService(&handle) && EnumToken(handle, count, &selected, records, &size);
        if (handle != 0) {
            EXPECT_TRUE(CloseTokenService(handle));
        }
        return listed;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(store.parent_path());  // a fresh store each round
        Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
        ASSERT_EQ(Demo::importIntoStore(roadTokens()), 0);
        c.cause();

        startLogCapture();
        INT count = -1;
        EXPECT_FALSE(listThroughApi(&count)) << count << " tokens listed";
        const std::string logged = capturedLog();
        EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
        EXPECT_NE(logged.find("the Zel database " + store.string() + " could not be opened; its tokens are not listed"),
                  std::string::npos)
            << logged;
        count = -1;
        EXPECT_FALSE(listThroughApi(&count)) << count << " tokens listed while the cause is still there";

        c.remove();
        if (c.damaged) {
            startLogCapture();
            count = -1;
            EXPECT_FALSE(listThroughApi(&count)) << count << " tokens listed";
            EXPECT_NE(capturedLog().find("Error - Zel database corruption detected"), std::string::npos)
                << capturedLog();
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(aside)));
            EXPECT_EQ(readFile(aside), damagedBytes);
        }
        count = -1;
        EXPECT_TRUE(listThroughApi(&count));
        EXPECT_EQ(count, c.damaged ? 0 : static_cast<INT>(std::size(kTokens)));
    }
}

}  // namespace
}  // namespace zel::test
