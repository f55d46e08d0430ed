// The plug-in aggregator and the aggregated token database over the scripted plug-in: two
// devices as one list, notifications, vanished and arriving devices, and the add, delete and
// protection error tables.

#include "ScriptedPluginFixture.h"

#include "engine/manager/PluginAggTokenDatabase.h"
#include "engine/tokens/Token.h"
#include "plugin/ZtpQString.h"

#include <QSignalSpy>

namespace {

using namespace ZEL::Tavolix;
using zel::test::kDeviceA;
using zel::test::newToken;
using zel::test::kDeviceB;
using zel::test::kDeviceC;

// Scripts device A with tokens 1000 and 2000 and device B with 3000 before the plug-in is
// registered, so that a database built in a test finds both. Tests change a device through the
// pointers to steer later calls, and go on using them after adding another device, so the script
// must keep its devices at fixed addresses.
class AggregatedTokens : public zel::test::ScriptedPluginTest {
protected:
    void SetUp() override {
        ScriptedPluginTest::SetUp();
        a = &state->addDevice(kDeviceA);
        a->tokens = {token("1000"), token("2000")};
        b = &state->addDevice(kDeviceB);
        b->tokens = {token("3000")};
        registerPlugin(ENGINE_TEST_SCRIPTED_PLUGIN);
    }
    static QStringList serials(const PluginAggTokenDatabase& database) { return database.tokens()->keys(); }
    QUuid deviceOf(const PluginAggTokenDatabase& database, const QString& serial) {
        auto engine = database.engineFor(serial);
        // A null identifier means that no engine holds the serial, which differs from both
        // scripted devices.
        return engine ? deviceGuidOf(*engine) : QUuid();
    }

    scripted::Device* a = nullptr;
    scripted::Device* b = nullptr;
};

TEST_F(AggregatedTokens, OneEnginePerDeviceAndTheTokensOfBothAsOneList) {
    PluginAggTokenDatabase database;
    EXPECT_EQ(a->providersLive, 1);
    EXPECT_EQ(b->providersLive, 1);
    EXPECT_EQ(serials(database), QStringList({"1000", "2000", "3000"}));
    EXPECT_EQ(deviceOf(database, "1000"), uuid(kDeviceA));
    EXPECT_EQ(deviceOf(database, "3000"), uuid(kDeviceB));
    EXPECT_EQ(database.engineFor("4000"), nullptr);
    EXPECT_TRUE(database.hasDevice(uuid(kDeviceA)));
    EXPECT_FALSE(database.hasDevice(uuid(kDeviceC)));
    EXPECT_EQ(database.aggregator()->size(), 2);
    ASSERT_EQ(database.plugins().size(), 1);
    EXPECT_EQ(database.plugins().firstKey(), uuid(zel::test::kScriptedGuid));
}

TEST_F(AggregatedTokens, ProvidersGoBackBeforeThePlugInsDescription) {
    {
        // The inner scope ends the database, so the counts below it show what its destruction
        // gives back: both providers and the plug-in's description.
        PluginAggTokenDatabase database;
        EXPECT_EQ(state->dllInfosLive, 1);
    }
    EXPECT_EQ(a->providersLive, 0);
    EXPECT_EQ(b->providersLive, 0);
    EXPECT_EQ(state->dllInfosLive, 0);
    EXPECT_EQ(a->calls.back(), "close");
}

TEST_F(AggregatedTokens, APlugInThatCannotLoadIsSkipped) {
    // Registry entries come in the settings' order: this one is read first.
    registerPlugin(q(dir / "missing.so").toUtf8().constData(), "{00000000-0000-4000-8000-000000000000}");
    PluginAggTokenDatabase database;
    EXPECT_EQ(serials(database), QStringList({"1000", "2000", "3000"}));
    // The plug-in that failed to load gets no entry in the map; the one read after it still does.
    EXPECT_EQ(database.plugins().size(), 1);
    EXPECT_TRUE(database.noStoreFoundDamaged());  // a plug-in that is not there opens no device to fail
}

// A device that cannot be opened (a hardware slot without a key answers 10) is skipped and
// the load succeeds; a store that found its own file damaged fails it, so that the caller hears
// of it: a shorter list is not the whole. Either way the plug-in's later devices wait.
TEST_F(AggregatedTokens, ADeviceThatCannotBeOpenedEndsThePlugInsPassUntilTheNextLoad) {
    struct Case {
        const char* name;
        int open;
        int load;
    };
    const Case cases[] = {
        {"cannot be opened (10)", kZtpFailed, kDatabaseOk},
        {"cannot be opened (7)", 7, kDatabaseOk},
        {"store found damaged", kZtpStoreDamaged, kDatabaseEngineFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of opening must fail: an engine whose read-write open alone fails falls back
        // to read-only and would still list its tokens.
        a->openReadWrite = a->openReadOnly = c.open;
        PluginAggTokenDatabase database;
        EXPECT_TRUE(serials(database).isEmpty());  // device B, after A, waits too
        EXPECT_FALSE(database.hasDevice(uuid(kDeviceB)));
        EXPECT_EQ(database.noStoreFoundDamaged(), c.load == kDatabaseOk);
        // The constructor has loaded once already; this second pass meets the same failure and
        // returns its code. With both open results back at 0 the next refresh lists all three
        // tokens, so a failed pass leaves nothing behind that blocks a later one.
        EXPECT_EQ(database.refresh(), c.load);
        a->openReadWrite = a->openReadOnly = 0;
        EXPECT_EQ(database.refresh(), kDatabaseOk);
        EXPECT_EQ(serials(database), QStringList({"1000", "2000", "3000"}));
    }
}

// Only A's callback is used, yet both devices have gained a token. The new 1500 and 3500 show that
// each engine read its own device again, not just that two signals were sent.
TEST_F(AggregatedTokens, ANotificationRefreshesTheEnginesOfItsOwnPlugIn) {
    PluginAggTokenDatabase database;
    QSignalSpy refreshed(&database, &PluginAggTokenDatabase::NotifyRefresh);
    a->tokens.push_back(token("1500"));
    b->tokens.push_back(token("3500"));
    const int tokensChanged = ZEL::kZtpNotifyTokensChanged;
    EXPECT_TRUE(a->callback->notify(&tokensChanged));
    EXPECT_EQ(refreshed.size(), 2);  // device A, then B of the same plug-in
    EXPECT_EQ(serials(database), QStringList({"1000", "1500", "2000", "3000", "3500"}));
}

// Device C has no engine, so the call answers false and sends no signal; the same call for A
// answers true and sends one, which leaves the count at 1.
TEST_F(AggregatedTokens, ASignalForADeviceWithoutEngineIsIgnored) {
    PluginAggregator aggregator;
    QSignalSpy refreshed(&aggregator, &PluginAggregator::NotifyRefresh);
    EXPECT_FALSE(aggregator.HandleRefreshDevice(uuid(kDeviceC)));
    EXPECT_TRUE(aggregator.HandleRefreshDevice(uuid(kDeviceA)));
    EXPECT_EQ(refreshed.size(), 1);
}

// Uses the plug-in's own callback, not a device's: B is marked absent before the notice, and the
// aggregator then drops B's engine and gives its provider back while A's stays live. When C
// arrives afterwards it gains an engine, and the signal count goes on from 1 to 2.
TEST_F(AggregatedTokens, AVanishedDeviceIsDroppedWithOneRefreshSignal) {
    PluginAggTokenDatabase database;
    QSignalSpy refreshed(&database, &PluginAggTokenDatabase::NotifyRefresh);
    b->present = false;
    const int deviceGone = ZEL::kZtpNotifyDeviceGone;
    ASSERT_NE(state->pluginCallback, nullptr);
    EXPECT_TRUE(state->pluginCallback->notify(&deviceGone));
    EXPECT_EQ(refreshed.size(), 1);
    EXPECT_EQ(serials(database), QStringList({"1000", "2000"}));
    EXPECT_FALSE(database.hasDevice(uuid(kDeviceB)));
    EXPECT_EQ(b->providersLive, 0);
    EXPECT_EQ(a->providersLive, 1);

    scripted::Device& c = state->addDevice(kDeviceC);
    c.tokens = {token("5000")};
    const int deviceArrived = ZEL::kZtpNotifyDeviceArrived;
    EXPECT_TRUE(state->pluginCallback->notify(&deviceArrived));
    EXPECT_EQ(refreshed.size(), 2);
    EXPECT_EQ(serials(database), QStringList({"1000", "2000", "5000"}));
    EXPECT_EQ(a->providersMade, 1);  // the device that stayed keeps its engine
}

TEST_F(AggregatedTokens, APlugInListedUnderAForeignIdentifierLoadsButItsDeviceNoticesAreIgnored) {
    auto store = libraryMachine();
    // The entry made in SetUp must go first, or the plug-in would be listed under its own
    // identifier as well and the notice would find it.
    store.remove("Plugins");
    store.sync();
    registerPlugin(ENGINE_TEST_SCRIPTED_PLUGIN, "{f0f0f0f0-0000-4000-8000-000000000000}");
    PluginAggTokenDatabase database;
    EXPECT_EQ(serials(database), QStringList({"1000", "2000", "3000"}));
    QSignalSpy refreshed(&database, &PluginAggTokenDatabase::NotifyRefresh);
    b->present = false;
    const int deviceGone = ZEL::kZtpNotifyDeviceGone;
    // The notice is still answered with true although nothing is refreshed: B keeps its engine
    // even though its device is marked absent.
    EXPECT_TRUE(state->pluginCallback->notify(&deviceGone));  // the plug-in's own GUID is not in the map
    EXPECT_EQ(refreshed.size(), 0);
    EXPECT_TRUE(database.hasDevice(uuid(kDeviceB)));
}

// Each database has its own engines with their own token lists over the same scripted devices.
// Token 4000, added through the first, is on device B at once, but the second lists it only after
// refresh.
TEST_F(AggregatedTokens, AReloadPicksUpATokenAddedThroughAnotherSession) {
    PluginAggTokenDatabase first;
    PluginAggTokenDatabase second;
    first.setTargetDevice(uuid(kDeviceB));
    ASSERT_EQ(first.addToken(newToken("4000")), 0);
    EXPECT_EQ(serials(first), QStringList({"1000", "2000", "3000", "4000"}));
    EXPECT_EQ(serials(second), QStringList({"1000", "2000", "3000"}));
    EXPECT_EQ(second.refresh(), 0);
    EXPECT_EQ(serials(second), QStringList({"1000", "2000", "3000", "4000"}));
    EXPECT_EQ(b->providersMade, 2);  // one per session, none remade by the reload
}

TEST_F(AggregatedTokens, AddErrors) {
    struct Case {
        const char* name;
        const char* target;  // nullptr: none set
        const char* serial;  // nullptr: no token
        int providerAdd;
        int openReadWrite;
        int expected;
    };
    const Case cases[] = {
        {"no target device", nullptr, "4000", 0, 0, kDatabaseFailure},
        {"no token", kDeviceA, nullptr, 0, 0, kDatabaseFailure},
        {"unknown target", kDeviceC, "4000", 0, 0, kDatabaseEngineFailure},
        {"serial held by another device", kDeviceA, "3000", 0, 0, kDatabaseDuplicateSerial},
        {"engine code 3", kDeviceA, "4000", 3, 0, kDatabaseDeviceFull},
        {"other engine code", kDeviceA, "4000", 9, 0, kDatabaseEngineFailure},
        {"read-only device", kDeviceA, "4000", 0, 5, kDatabaseEngineFailure},
        {"added", kDeviceA, "4000", 0, 0, kDatabaseOk},
    };
    // Every row gets a fresh database over the same device A. Serial 3000 is refused for target A
    // because B holds it, so duplicates are looked for across all devices. In the read-only row
    // only the read-write open fails: the engine exists, and the add ends as an engine failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->add = c.providerAdd;
        a->openReadWrite = c.openReadWrite;
        PluginAggTokenDatabase database;
        if (c.target != nullptr) database.setTargetDevice(uuid(c.target));
        EXPECT_EQ(database.addToken(c.serial ? newToken(c.serial) : nullptr), c.expected);
        const bool added = c.expected == kDatabaseOk;
        EXPECT_EQ(serials(database).contains("4000"), added);
        if (added) {
            EXPECT_EQ(deviceOf(database, "4000"), uuid(kDeviceA));
            // The scripted device outlives the row's database, so the added token is taken out
            // again; a row placed after this one would otherwise start with 4000 already held.
            std::erase_if(a->tokens, [](const scripted::Token& t) { return t.serial == "4000"; });
        }
    }
}

// A serial that no device holds gives kDatabaseFailure, a refusal by the provider
// kDatabaseEngineFailure. The refused delete of 1000 leaves the token in place, as the repeat that
// succeeds shows.
TEST_F(AggregatedTokens, DeleteErrors) {
    PluginAggTokenDatabase database;
    EXPECT_EQ(database.deleteToken("9999"), kDatabaseFailure);
    a->remove = 5;
    EXPECT_EQ(database.deleteToken("1000"), kDatabaseEngineFailure);
    a->remove = 0;
    EXPECT_EQ(database.deleteToken("1000"), kDatabaseOk);
    EXPECT_EQ(serials(database), QStringList({"2000", "3000"}));
}

TEST_F(AggregatedTokens, ProtectionActivationAndContext) {
    PluginAggTokenDatabase database;
    // Pairs of the provider's answer and the database's result: 6 becomes 39 and 11 becomes 47,
    // while 5 becomes 1, so callers must not compare the result with provider codes.
    const std::pair<int, int> cases[] = {{0, 0}, {6, 39}, {11, 47}, {5, 1}};
    for (const auto& [provider, expected] : cases) {
        a->protection = provider;
        EXPECT_EQ(database.changeDeviceProtection(uuid(kDeviceA)), expected) << provider;
    }
    EXPECT_EQ(database.changeDeviceProtection(uuid(kDeviceC)), 0);  // unknown device: nothing done
    EXPECT_TRUE(database.activateDevice(uuid(kDeviceA)));
    EXPECT_FALSE(database.activateDevice(uuid(kDeviceC)));
    // The scripted provider hands out its device as the context, so the pointer itself shows that
    // the call reached B and not A.
    EXPECT_EQ(database.providerContext(uuid(kDeviceB)), b);
    EXPECT_EQ(database.providerContext(uuid(kDeviceC)), nullptr);
}

}  // namespace
