// The device layer against the tests' module: the slot scan, the attribute checks, module
// initialisation, codes and their failures, labels, slot events and the end of the monitor.

#include "brandle/P11ClientEngine.h"
#include "brandle/ModuleLocation.h"
#include "brandle/PluginState.h"

#include "P11TestSupport.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <thread>

using namespace ZEL::Brandle;
using namespace zel::test;

namespace {

class P11Engine : public ::testing::Test {
protected:
    void SetUp() override { fake_otp_reset(); }
    void TearDown() override {
        engine.reset();
        EXPECT_EQ(fake_otp_open_sessions(), 0u) << "every session the engine opened is closed";
        EXPECT_TRUE(eventually([] { return threadsNamed("QThread") == 0; }))
            << "every thread the engine started has exited";
        fake_otp_reset();
    }

    P11ClientEngine& start() {
        engine = std::make_unique<P11ClientEngine>(&callback);
        EXPECT_TRUE(engine->initialize(QString::fromLatin1(FAKE_OTP_MODULE_PATH)));
        return *engine;
    }

    std::set<std::string> serials() const {
        std::set<std::string> out;
        for (const P11TokenData* t : engine->tokens()) out.insert(t->id);
        return out;
    }

    RecordingCallback callback;
    std::unique_ptr<P11ClientEngine> engine;
};

TEST_F(P11Engine, TheScanTakesTheFirstOtpKeyOfEachPresentSlot) {
    addTokenWithCodes(1, "ONE", "111111");
    fake_otp_add_slot(2, FAKE_OTP_SLOT_PRESENT);  // a key of another type only
    fake_otp_add_key(2, 0x10, "OTHER", "other", 30, 6, kFarAhead, kLongAgo, 0);
    fake_otp_add_slot(3, FAKE_OTP_SLOT_EMPTY);  // no token in the reader
    fake_otp_add_key(3, kOtpKeyTypeNumber, "ABSENT", "absent", 30, 6, kFarAhead, kLongAgo, 0);
    addTokenWithCodes(4, "FIRST", "1");
    fake_otp_add_key(4, kOtpKeyTypeNumber, "SECOND", "second", 30, 6, kFarAhead, kLongAgo, 0);
    fake_otp_add_slot(5, FAKE_OTP_SLOT_INVALID);
    fake_otp_add_key(5, kOtpKeyTypeNumber, "GONE", "gone", 30, 6, kFarAhead, kLongAgo, 0);

    start().refresh();
    EXPECT_EQ(serials(), (std::set<std::string>{"ONE", "FIRST"}));
    const P11TokenData* one = engine->tokens().front();
    EXPECT_EQ(one->slot, 1u);
    EXPECT_EQ(one->label, "label ONE");
    EXPECT_EQ(one->interval, 30u);
    EXPECT_EQ(one->length, 8u);
    EXPECT_EQ(std::string(one->endDate, 8), kFarAhead);
    EXPECT_EQ(std::string(one->startDate, 8), kLongAgo);
}

TEST_F(P11Engine, NothingIsScannedBeforeInitialisationOrWhenTheSlotListFails) {
    addTokenWithCodes(1, "ONE", "1");
    P11ClientEngine idle(&callback);
    idle.refresh();
    EXPECT_TRUE(idle.tokens().empty());
    EXPECT_EQ(fake_otp_calls(FAKE_OTP_GET_SLOT_LIST), 0u);

    start();
    fake_otp_fail(FAKE_OTP_GET_SLOT_LIST, CKR_DEVICE_ERROR, 1);
    engine->refresh();
    EXPECT_TRUE(engine->tokens().empty());
    engine->refresh();
    EXPECT_EQ(serials(), std::set<std::string>{"ONE"});
}

// The slot count sizes memory: a module that claims more slots than a list may hold is not
// listed, and says so in the log.
TEST_F(P11Engine, AModuleClaimingAnAbsurdSlotCountIsNotListed) {
    std::vector<QString> logged;
    setPluginLogSink([&](const QString& line) { logged.push_back(line); });
    addTokenWithCodes(1, "ONE", "1");
    start();
    for (unsigned long claimed : {1ul << 40, static_cast<unsigned long>(kMaxSlotList) + 1}) {
        fake_otp_claim_slot_count(claimed);
        engine->refresh();
        EXPECT_TRUE(engine->tokens().empty()) << claimed;
        EXPECT_EQ(fake_otp_calls(FAKE_OTP_GET_SLOT_INFO), 0u);
        ASSERT_FALSE(logged.empty());
        EXPECT_TRUE(logged.back().contains(QString::number(claimed))) << logged.back().toStdString();
    }
    fake_otp_claim_slot_count(2);  // more than it lists: the list is read as far as it goes
    engine->refresh();
    EXPECT_EQ(serials(), std::set<std::string>{"ONE"});
    setPluginLogSink(nullptr);
}

// Of more slots than the engine scans, the first are scanned and the rest named in the log:
// a key in the first slot stays, one past the cap is left out, and nothing goes silently.
TEST_F(P11Engine, PastTheSlotCapTheFirstSlotsAreScannedAndTheRestLogged) {
    std::vector<QString> logged;
    setPluginLogSink([&](const QString& line) { logged.push_back(line); });
    const unsigned long slotCount = kMaxSlots + 1;
    for (unsigned long slot = 1; slot <= slotCount; ++slot) fake_otp_add_slot(slot, FAKE_OTP_SLOT_EMPTY);
    addTokenWithCodes(1, "FIRST", "1");
    addTokenWithCodes(slotCount, "PASTCAP", "1");
    start().refresh();
    EXPECT_EQ(serials(), std::set<std::string>{"FIRST"});
    EXPECT_EQ(fake_otp_calls(FAKE_OTP_GET_SLOT_INFO), static_cast<unsigned long>(kMaxSlots));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].contains("1025 slots")) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains("1 were not")) << logged[0].toStdString();
    setPluginLogSink(nullptr);
}

// A module whose function list leaves out a function the engine calls is refused when it is
// loaded (and logged), never called through a null entry; one without the slot-event wait or
// the attribute write works without the monitor or without labels.
TEST_F(P11Engine, NullEntriesInTheFunctionList) {
    addTokenWithCodes(1, "ONE", "24681357");
    std::vector<QString> logged;
    setPluginLogSink([&](const QString& line) { logged.push_back(line); });
    for (int function :
         {FAKE_OTP_INITIALIZE, FAKE_OTP_FINALIZE, FAKE_OTP_GET_SLOT_LIST, FAKE_OTP_GET_SLOT_INFO, FAKE_OTP_OPEN_SESSION,
          FAKE_OTP_CLOSE_SESSION, FAKE_OTP_FIND_OBJECTS_INIT, FAKE_OTP_FIND_OBJECTS, FAKE_OTP_FIND_OBJECTS_FINAL,
          FAKE_OTP_GET_ATTRIBUTE_VALUE, FAKE_OTP_SIGN_INIT, FAKE_OTP_SIGN}) {
        SCOPED_TRACE(function);
        fake_otp_remove_function(function);
        logged.clear();
        P11ClientEngine refused(&callback);
        EXPECT_FALSE(refused.initialize(QString::fromLatin1(FAKE_OTP_MODULE_PATH)));
        refused.refresh();
        EXPECT_TRUE(refused.tokens().empty());
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].contains("lacks C_")) << logged[0].toStdString();
        EXPECT_FALSE(fake_otp_initialized());
        fake_otp_reset();
        addTokenWithCodes(1, "ONE", "24681357");
    }

    fake_otp_remove_function(FAKE_OTP_WAIT_FOR_SLOT_EVENT);
    fake_otp_remove_function(FAKE_OTP_SET_ATTRIBUTE_VALUE);
    start().refresh();
    EXPECT_FALSE(engine->monitorStarted());
    ASSERT_EQ(serials(), std::set<std::string>{"ONE"});
    ZEL::SecretString code;
    EXPECT_TRUE(engine->computeCode(*engine->tokens().front(), &code));
    EXPECT_EQ(code.view(), "24681357");
    const unsigned char label[] = {'x'};
    EXPECT_FALSE(engine->setLabel(*engine->tokens().front(), label, sizeof label));
    setPluginLogSink(nullptr);
}

// A key without a serial number is left out: listed as "", it would stand for the selected
// token. The public API carries serials as Latin-1 text, so a serial is listed as a text of
// Latin-1 characters that finds its key when handed back: UTF-8 of such characters as it is,
// any other identifier (not UTF-8, or beyond Latin-1) each byte as its Latin-1 character.
TEST_F(P11Engine, SerialsAsTheEngineReadsThem) {
    struct Id {
        std::vector<unsigned char> bytes;
        const char* listed;  // UTF-8, as the engine is given it
    };
    const Id ids[] = {
        {{0, 'A'}, nullptr},                                                    // "": left out
        {{'S', 0xE9, 'R', 0xFF}, "S\xC3\xA9R\xC3\xBF"},                         // not UTF-8: U+00E9, U+00FF
        {{0x5A, 0xE4, 0x68, 0x6C, 0x65, 0x72, 0x2D, 0x31}, "Z\xC3\xA4hler-1"},  // not UTF-8
        {{'M', 0xC3, 0xBC, 'n'}, "M\xC3\xBCn"},                                 // UTF-8 of U+00FC: kept
        {{0xE2, 0x82, 0xAC, '1'},
         "\xC3\xA2\xC2\x82\xC2\xAC"
         "1"},  // U+20AC: byte for byte
    };
    addTokenWithCodes(1, "", "1");
    std::set<std::string> expected = {"PLAIN"};
    unsigned long slot = 2;
    for (const Id& id : ids) {
        fake_otp_add_slot(slot, FAKE_OTP_SLOT_PRESENT);
        const unsigned long key = fake_otp_add_key(slot, kOtpKeyTypeNumber, "x", "key", 30, 6, kFarAhead, kLongAgo, 0);
        fake_otp_set_attribute(key, CKA_ID, id.bytes.data(), id.bytes.size());
        if (id.listed != nullptr) expected.insert(id.listed);
        ++slot;
    }
    addTokenWithCodes(slot, "PLAIN", "1");
    start().refresh();
    EXPECT_EQ(serials(), expected);
}

// Each case spoils one answer of a key; the key is left out, the others stay.
struct AttributeCase {
    const char* name;
    unsigned long type;
    std::vector<unsigned char> bytes;  // empty with remove set: attribute absent
    bool remove;
    bool kept;
};

std::vector<unsigned char> ulongOf(unsigned long long v) {
    std::vector<unsigned char> b(sizeof(CK_ULONG));
    CK_ULONG value = static_cast<CK_ULONG>(v);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}
std::vector<unsigned char> textOf(std::size_t n, char c = 'x') { return std::vector<unsigned char>(n, c); }

TEST_F(P11Engine, KeysWhoseAttributesCannotBeHeldAreLeftOut) {
    const std::vector<AttributeCase> cases = {
        {"no interval", CKA_OTP_TIME_INTERVAL, {}, true, false},
        {"no length", CKA_OTP_LENGTH, {}, true, false},
        {"no end date", CKA_END_DATE, {}, true, false},
        {"no start date", CKA_START_DATE, {}, true, false},
        {"no PIN requirement", CKA_OTP_PIN_REQUIREMENT, {}, true, false},
        {"no ID", CKA_ID, {}, true, false},
        {"no label", CKA_LABEL, {}, true, false},
        {"a 4-byte interval", CKA_OTP_TIME_INTERVAL, {30, 0, 0, 0}, false, false},
        {"a 4-byte PIN requirement", CKA_OTP_PIN_REQUIREMENT, {0, 0, 0, 0}, false, false},
        {"an interval beyond int", CKA_OTP_TIME_INTERVAL, ulongOf(0x80000000ull), false, false},
        {"a length beyond int", CKA_OTP_LENGTH, ulongOf(0x100000000ull), false, false},
        {"the largest int interval", CKA_OTP_TIME_INTERVAL, ulongOf(0x7fffffffull), false, true},
        {"a 7-byte end date", CKA_END_DATE, textOf(7, '2'), false, false},
        {"a 9-byte start date", CKA_START_DATE, textOf(9, '2'), false, false},
        {"an empty end date", CKA_END_DATE, {}, false, true},
        {"an ID of 23", CKA_ID, textOf(23), false, true},
        {"an ID of 24", CKA_ID, textOf(24), false, false},
        {"a label of 255", CKA_LABEL, textOf(255), false, true},
        {"a label of 256", CKA_LABEL, textOf(256), false, false},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_otp_reset();
        addTokenWithCodes(1, "GOOD", "1");
        const unsigned long bad = addTokenWithCodes(2, "BAD", "1");
        const void* bytes = c.remove ? nullptr : (c.bytes.empty() ? static_cast<const void*>("") : c.bytes.data());
        fake_otp_set_attribute(bad, c.type, bytes, static_cast<unsigned long>(c.bytes.size()));
        start().refresh();
        const auto found = engine->tokens();
        ASSERT_EQ(found.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(found[0]->id, "GOOD");
        engine.reset();
        EXPECT_EQ(fake_otp_open_sessions(), 0u);
    }
}

TEST_F(P11Engine, AnEmptyDateReadsAsZeros) {
    fake_otp_add_slot(1, FAKE_OTP_SLOT_PRESENT);
    fake_otp_add_key(1, kOtpKeyTypeNumber, "NODATES", "n", 30, 6, nullptr, nullptr, 1);
    start().refresh();
    ASSERT_EQ(engine->tokens().size(), 1u);
    const P11TokenData* t = engine->tokens().front();
    EXPECT_EQ(std::string(t->endDate, 8), std::string(8, '\0'));
    EXPECT_EQ(std::string(t->startDate, 8), std::string(8, '\0'));
    EXPECT_EQ(t->pinRequirement, 1u);
}

// C_Initialize's answer decides whether the module is used and whether the monitor runs.
TEST_F(P11Engine, InitialisationAsksForLockingAndFollowsTheModulesAnswer) {
    struct Case {
        const char* name;
        unsigned long forced;  // 0: none
        bool canLock;
        bool initialised;
        bool monitor;
        long lastFlags;
    };
    const Case cases[] = {
        {"OK", 0, true, true, true, static_cast<long>(CKF_OS_LOCKING_OK)},
        {"already initialised", CKR_CRYPTOKI_ALREADY_INITIALIZED, true, true, true, static_cast<long>(CKF_OS_LOCKING_OK)},
        {"cannot lock", 0, false, true, false, -1},
        {"another error", CKR_GENERAL_ERROR, true, false, false, static_cast<long>(CKF_OS_LOCKING_OK)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_otp_reset();
        addTokenWithCodes(1, "ONE", "123456");
        fake_otp_set_can_lock(c.canLock ? 1 : 0);
        if (c.forced != 0) fake_otp_fail(FAKE_OTP_INITIALIZE, c.forced, 1);
        P11ClientEngine e(&callback);
        EXPECT_EQ(e.initialize(QString::fromLatin1(FAKE_OTP_MODULE_PATH)), c.initialised);
        EXPECT_EQ(e.monitorStarted(), c.monitor);
        EXPECT_EQ(fake_otp_last_initialize_flags(), c.lastFlags);
        e.refresh();
        EXPECT_EQ(e.tokens().size(), c.initialised ? 1u : 0u);
        if (c.initialised) {
            ZEL::SecretString code;
            EXPECT_TRUE(e.computeCode(*e.tokens().front(), &code));
            EXPECT_EQ(code.view(), "123456");
        }
    }
}

TEST_F(P11Engine, OnlyAnAbsoluteOwnerSafeModuleFileIsLoaded) {
    P11ClientEngine e(&callback);
    EXPECT_FALSE(e.initialize(QStringLiteral("libfakeotp-pkcs11.so")));
    EXPECT_FALSE(e.initialize(QStringLiteral("/nonexistent/libPkcs11.so")));

    TempDir folder;
    const auto copy = folder / "libPkcs11.so";
    std::filesystem::copy_file(FAKE_OTP_MODULE_PATH, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    EXPECT_FALSE(e.initialize(QString::fromStdString(copy.string()))) << "a module others may write is refused";
    EXPECT_EQ(fake_otp_calls(FAKE_OTP_INITIALIZE), 0u);
}

TEST_F(P11Engine, TheModulePathRunsTheFileNameIntoTheStoredFolder) {
    ModuleSettings settings;
    settings.configure(true);
    EXPECT_EQ(configuredModulePath().toStdString(), settings.modulePath());
    settings.configure(false);
    const std::string joined = configuredModulePath().toStdString();
    EXPECT_EQ(joined, (settings.root() / "modulelibPkcs11.so").string());
    P11ClientEngine e(&callback);
    EXPECT_FALSE(e.initialize(QString::fromStdString(joined)));
}

// With no folder set (absent or empty), the module is p11-kit's proxy where Debian installs it,
// by absolute path; an administrator's folder still wins.
TEST_F(P11Engine, WithoutAFolderSetTheModuleIsP11KitsProxy) {
    const std::string proxy = std::string("/usr/lib/") + P11_TEST_MULTIARCH + "/p11-kit-proxy.so";
    ModuleSettings settings;
    EXPECT_EQ(configuredModulePath().toStdString(), proxy);
    settings.configureFolder("");
    EXPECT_EQ(configuredModulePath().toStdString(), proxy);
    settings.configure(true);
    EXPECT_EQ(configuredModulePath().toStdString(), settings.modulePath());
}

// Each case spoils one step of a code; the code fails and no session stays open.
TEST_F(P11Engine, CodesComeFromTheDevicesSignatureOrFail) {
    struct Case {
        const char* name;
        int function;  // forced to fail, or -1
        int layout;
        const char* code;
        bool ok;
    };
    const Case cases[] = {
        {"normal", -1, FAKE_OTP_LAYOUT_NORMAL, "24681357", true},
        {"shorter than the length", -1, FAKE_OTP_LAYOUT_NORMAL, "1234", true},
        {"sign init fails", FAKE_OTP_SIGN_INIT, FAKE_OTP_LAYOUT_NORMAL, "24681357", false},
        {"sign fails", FAKE_OTP_SIGN, FAKE_OTP_LAYOUT_NORMAL, "24681357", false},
        {"session refused", FAKE_OTP_OPEN_SESSION, FAKE_OTP_LAYOUT_NORMAL, "24681357", false},
        {"no CK_OTP_VALUE", -1, FAKE_OTP_LAYOUT_NO_VALUE, "24681357", false},
        {"longer than CKA_OTP_LENGTH", -1, FAKE_OTP_LAYOUT_NORMAL, "246813579", false},
        {"parameters outside", -1, FAKE_OTP_LAYOUT_PARAMS_OUTSIDE, "24681357", false},
        {"value outside", -1, FAKE_OTP_LAYOUT_VALUE_OUTSIDE, "24681357", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_otp_reset();
        addTokenWithCodes(1, "ONE", c.code, 8);
        start().refresh();
        ASSERT_EQ(engine->tokens().size(), 1u);
        fake_otp_set_signature_layout(c.layout);
        if (c.function >= 0) fake_otp_fail(c.function, CKR_DEVICE_ERROR, 1);
        ZEL::SecretString code;
        EXPECT_EQ(engine->computeCode(*engine->tokens().front(), &code), c.ok);
        EXPECT_EQ(code.view(), c.ok ? c.code : "");
        EXPECT_EQ(fake_otp_open_sessions(), 0u);
        engine.reset();
    }
}

TEST_F(P11Engine, ALabelIsWrittenToTheKey) {
    const unsigned long key = addTokenWithCodes(1, "ONE", "1");
    start().refresh();
    const std::string label = "renamed token";
    ASSERT_TRUE(engine->setLabel(*engine->tokens().front(), reinterpret_cast<const unsigned char*>(label.data()),
                                 label.size()));
    char stored[64] = {};
    ASSERT_EQ(fake_otp_get_attribute(key, CKA_LABEL, stored, sizeof stored), static_cast<long>(label.size()));
    EXPECT_EQ(std::string(stored, label.size()), label);

    fake_otp_fail(FAKE_OTP_SET_ATTRIBUTE_VALUE, CKR_DEVICE_ERROR, 1);
    EXPECT_FALSE(engine->setLabel(*engine->tokens().front(), reinterpret_cast<const unsigned char*>("x"), 1));
}

// Each event is followed by a marker event (a token arriving in slot 9) whose notice shows that
// the event before it was handled.
TEST_F(P11Engine, SlotEventsNotifyRemovalOfKnownSlotsAndArrivalOfOtpKeys) {
    struct Case {
        const char* name;
        int state;  // of slot 2 before the event
        bool recordInSlot2;
        bool otpKeyInSlot2;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"invalid slot with a record", FAKE_OTP_SLOT_INVALID, true, true, {2, 3}},
        {"invalid slot without a record", FAKE_OTP_SLOT_INVALID, false, true, {3}},
        {"token with a key", FAKE_OTP_SLOT_PRESENT, false, true, {3, 3}},
        {"token without a key", FAKE_OTP_SLOT_PRESENT, false, false, {3}},
        {"token pulled, reader stays", FAKE_OTP_SLOT_EMPTY, true, true, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_otp_reset();
        RecordingCallback notices;
        addTokenWithCodes(9, "MARKER", "1");
        fake_otp_add_slot(2, FAKE_OTP_SLOT_PRESENT);
        if (c.otpKeyInSlot2) fake_otp_add_key(2, kOtpKeyTypeNumber, "TWO", "two", 30, 6, kFarAhead, kLongAgo, 0);
        P11ClientEngine e(&notices);
        ASSERT_TRUE(e.initialize(QString::fromLatin1(FAKE_OTP_MODULE_PATH)));
        if (c.recordInSlot2) e.refresh();
        ASSERT_TRUE(eventually([] { return fake_otp_waiting() == 1; }));
        fake_otp_set_slot_state(2, c.state);
        fake_otp_post_event(2);
        fake_otp_post_event(9);
        ASSERT_TRUE(notices.waitForNotices(c.expected.size(), std::chrono::seconds(10)));
        EXPECT_TRUE(eventually([] { return fake_otp_waiting() == 1; }));
        EXPECT_EQ(notices.notices(), c.expected);
    }
}

TEST_F(P11Engine, FinalisingEndsTheMonitorsWait) {
    start();
    ASSERT_TRUE(eventually([] { return fake_otp_waiting() == 1; }));
    engine.reset();
    EXPECT_EQ(fake_otp_waiting(), 0) << "the wait returned and the thread ended";
    EXPECT_EQ(fake_otp_calls(FAKE_OTP_FINALIZE), 1u);
}

// A module whose wait ignores C_Finalize: the destructor gives up after the join, the thread is
// left to itself and sends nothing more.
TEST_F(P11Engine, AWaitThatNeverReturnsIsLeftWithinTheJoin) {
    addTokenWithCodes(2, "TWO", "1");
    start().refresh();
    ASSERT_TRUE(eventually([] { return fake_otp_waiting() == 1; }));
    fake_otp_set_stuck_wait(1);
    const auto before = std::chrono::steady_clock::now();
    engine.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, kMonitorJoinTime);
    EXPECT_LT(took, kMonitorJoinTime + std::chrono::seconds(30)) << "the join is bounded";
    EXPECT_EQ(fake_otp_waiting(), 1);

    fake_otp_set_stuck_wait(0);  // lets the left thread's wait end
    EXPECT_TRUE(eventually([] { return fake_otp_waiting() == 0; }));
    EXPECT_TRUE(callback.notices().empty());
}

}  // namespace
