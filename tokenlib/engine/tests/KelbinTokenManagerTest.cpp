// The session's token manager over the scripted plug-in: selection and DefaultToken, PIN
// rules, passcodes, add and import, relabel, delete and refresh, devices, and the relay of
// change notices to the refresh callback.

#include "ScriptedPluginFixture.h"

#include "engine/manager/KelbinTokenManager.h"
#include "engine/tokens/Token.h"
#include "engine/codes/TokenCalculators.h"
#include "engine/runtime/EngineClock.h"
#include "plugin/ZtpQString.h"

#include "engine/policy/AllowedSites.h"
#include "platform/SettingsLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace ZEL::Tavolix;
using zel::test::kDeviceA;
using zel::test::newToken;
using zel::test::kDeviceB;
using zel::test::kDeviceC;

class KelbinManager : public zel::test::ScriptedPluginTest {
protected:
    void SetUp() override {
        ScriptedPluginTest::SetUp();
        addSessionDevices(a, b);
        registerPlugin(ENGINE_TEST_SCRIPTED_PLUGIN);
    }
    QString defaultToken() { return libraryUser().value("DefaultToken").toString(); }
    void setDefaultToken(const QString& serial) {
        auto user = libraryUser();
        user.setValue("DefaultToken", serial);
        user.sync();
    }
    std::unique_ptr<KelbinTokenManager> loaded() {
        auto m = std::make_unique<KelbinTokenManager>();
        EXPECT_EQ(m->loadTokens(), kTokenManagerOk);
        return m;
    }

    scripted::Device* a = nullptr;
    scripted::Device* b = nullptr;
};

TEST_F(KelbinManager, TheListStaysUnloadedUntilLoadTokens) {
    KelbinTokenManager m;
    EXPECT_FALSE(m.hasToken("1000"));
    EXPECT_EQ(m.loadTokens(), 0);
    EXPECT_TRUE(m.hasToken("1000"));
    EXPECT_EQ(m.tokenList(true)->keys(), QStringList({"1000", "2000", "3000"}));
}

TEST_F(KelbinManager, LoadSelectsTheDefaultTokenOrTheLowestSerial) {
    setDefaultToken("3000");
    EXPECT_EQ(loaded()->selectedSerial(), "3000");
    setDefaultToken("");
    auto m = loaded();
    EXPECT_EQ(m->selectedSerial(), "1000");
    EXPECT_EQ(defaultToken(), "1000");
    setDefaultToken("9999");  // gone since: 16, selection stays empty
    auto gone = loaded();
    EXPECT_EQ(gone->selectedSerial(), "");
    EXPECT_EQ(gone->lastError(), kTokenManagerNoSuchToken);
}

TEST_F(KelbinManager, SelectingAnEmptySerial) {
    auto m = loaded();
    ASSERT_EQ(m->selectToken("2000"), 0);
    EXPECT_EQ(defaultToken(), "2000");
    setDefaultToken("elsewhere");
    EXPECT_EQ(m->selectToken(""), 0);  // the selection is listed: nothing changes, nothing written
    EXPECT_EQ(m->selectedSerial(), "2000");
    EXPECT_EQ(defaultToken(), "elsewhere");
    EXPECT_EQ(m->selectToken("4000"), kTokenManagerNoSuchToken);
    EXPECT_EQ(m->selectedSerial(), "2000");

    m->forgetToken("2000");
    EXPECT_EQ(m->selectToken(""), 0);  // the selection is gone: the lowest serial
    EXPECT_EQ(m->selectedSerial(), "1000");
    EXPECT_EQ(defaultToken(), "1000");

    KelbinTokenManager empty;  // no list: nothing to select, an empty DefaultToken written
    EXPECT_EQ(empty.selectToken(""), 0);
    EXPECT_EQ(empty.selectedSerial(), "");
    EXPECT_EQ(defaultToken(), "");
}

TEST_F(KelbinManager, PinRulesForPasscodes) {
    auto m = loaded();
    struct Case {
        const char* serial;
        const char* pin;
        bool pinRequired;
        bool fobStyle;
        int expected;
    };
    const Case cases[] = {
        {"1000", "123", true, false, kTokenManagerBadPin},
        {"1000", "123456789", true, false, kTokenManagerBadPin},
        {"1000", "", true, false, 0},
        {"1000", "1234", true, false, 0},
        {"1000", "ab12", true, false, kTokenManagerBadPin},  // PIN mixing takes digits only
        {"1000", "ab12", true, true, 0},                     // fob style takes letters too
        {"1000", "a-12", true, true, kTokenManagerBadPin},
        {"1000", "x", false, false, 0},                      // no PIN needed: any text ignored
        {"1000", "123456789012", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pin) + (c.pinRequired ? " required" : "") + (c.fobStyle ? " fob" : ""));
        auto cached = m->tokenList(true)->value(c.serial);
        cached->setPinRequired(c.pinRequired);
        cached->setFobStyle(c.fobStyle);
        ASSERT_EQ(m->selectToken(c.serial), kTokenManagerOk);
        auto passcode = m->computePasscode(c.pin, TokenHelpers::kCurrentCodeRequest);
        EXPECT_EQ(passcode == nullptr, c.expected != 0);
        if (c.expected != 0) {
            EXPECT_EQ(m->lastError(), c.expected);
        }
    }
}

TEST_F(KelbinManager, PasscodesOfTheSelectedToken) {
    auto m = loaded();
    ASSERT_EQ(m->selectToken("3000"), kTokenManagerOk);  // fob style on device B: the PIN is prepended
    auto passcode = m->computePasscode("ab12", TokenHelpers::kCurrentCodeRequest);
    ASSERT_NE(passcode, nullptr);
    EXPECT_EQ(passcode->passcode(), "ab12111111");
    EXPECT_EQ(passcode->nextPasscode(), "ab12222222");
    EXPECT_EQ(passcode->tokencode(), "111111");
    EXPECT_EQ(passcode->secondsRemaining(), 17);
    EXPECT_EQ(m->lastError(), 0);
    EXPECT_EQ(b->calls.end()[-2], "code 3000 next");  // the engine selected the token first

    b->code = 9;
    EXPECT_EQ(m->computePasscode("", TokenHelpers::kCurrentCodeRequest), nullptr);
    EXPECT_EQ(m->lastError(), kTokenManagerEngineFailure);
    b->code = 0;
    EXPECT_NE(m->computePasscode("", TokenHelpers::kCurrentCodeRequest), nullptr);
    EXPECT_EQ(m->errorString(), "Error #32");  // a later success leaves the earlier code showing

    KelbinTokenManager unselected;
    unselected.tokenList(false);
    EXPECT_EQ(unselected.computePasscode("", 1), nullptr);
    EXPECT_EQ(unselected.lastError(), kTokenManagerFailure);
}

// A clock that moves only when the test moves it; a pause is added to it at once.
class SteppedClock final : public EngineClock {
public:
    QDateTime now() const override { return m_now; }
    void sleep(std::chrono::milliseconds pause) const override { m_now = m_now.addMSecs(pause.count()); }
    void advance(int seconds) { m_now = m_now.addSecs(seconds); }

private:
    mutable QDateTime m_now = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);
};

// Devices that give one code per request, in VPN mode (trigger 90 s), the last request 30 s
// back: a passcode request for 1000 gives its device's next code. Two seconds later a request
// for 3000, on the other device, is not a repeat of 1000's: it gives its own device's next code.
TEST_F(KelbinManager, AVpnRepeatWithinFiveSecondsIsOnlyForTheSameToken) {
    a->flag1 = false;
    b->flag1 = false;
    auto clock = std::make_shared<SteppedClock>();
    setEngineClock(clock);
    struct ClockBack {
        ~ClockBack() { setEngineClock(nullptr); }
    } clockBack;
    {
        auto p = policies();
        p.setValue("VpnMode", true);
        p.sync();
        auto user = libraryUser();
        user.setValue("NextTokencodeTrigger", 90);
        user.setValue("PreviousTokencodeRequest", clock->now().addSecs(-30));
        user.sync();
    }
    auto m = loaded();
    ASSERT_EQ(m->selectToken("1000"), kTokenManagerOk);
    auto first = m->computePasscode("", TokenHelpers::kPasscodeRequest);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tokencode(), "654321");
    clock->advance(2);
    ASSERT_EQ(m->selectToken("3000"), kTokenManagerOk);
    auto second = m->computePasscode("ab12", TokenHelpers::kPasscodeRequest);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->tokencode(), "222222");
    EXPECT_EQ(second->passcode(), "ab12222222");
}

TEST_F(KelbinManager, AddingATokenSelectsIt) {
    auto m = loaded();
    ASSERT_EQ(m->selectToken("2000"), kTokenManagerOk);
    m->database()->setTargetDevice(uuid(kDeviceA));
    EXPECT_EQ(m->addToken(newToken("1000")), kTokenManagerDuplicateToken);
    EXPECT_EQ(m->selectedSerial(), "2000");
    EXPECT_EQ(m->addToken(newToken("4000")), 0);
    EXPECT_EQ(m->selectedSerial(), "4000");
    EXPECT_EQ(defaultToken(), "4000");
    EXPECT_TRUE(m->hasToken("4000"));
    EXPECT_EQ(calls(*a).mid(calls(*a).size() - 4), QStringList({"seed key", "login", "add 4000", "logout"}));
}

// An import is whole or nothing: a serial already listed refuses the map before anything is
// stored, whatever order the serials sort in, and a failure part-way takes back what went in.
TEST_F(KelbinManager, AnImportIsWholeOrNothing) {
    auto m = loaded();
    const auto mapOf = [](std::initializer_list<const char*> serials) {
        QMap<QString, std::shared_ptr<Token>> tokens;
        for (const char* serial : serials) tokens.insert(serial, newToken(serial));
        return tokens;
    };
    const auto adds = [this] { return static_cast<int>(calls(*a).filter(QRegularExpression("^add ")).size()); };
    EXPECT_EQ(m->importTokens(mapOf({"1100", "1200"}), uuid(kDeviceC)), kTokenManagerFailure);  // unknown device
    EXPECT_EQ(a->tokens.size(), 2u);

    // 1100 and 1200 sort before 3000, which B lists.
    EXPECT_EQ(m->importTokens(mapOf({"1100", "1200", "3000", "3100"}), uuid(kDeviceA)), kTokenManagerDuplicateToken);
    EXPECT_EQ(m->lastError(), kTokenManagerDuplicateToken);
    EXPECT_EQ(adds(), 0);
    EXPECT_FALSE(m->hasToken("1100"));
    EXPECT_EQ(a->tokens.size(), 2u);

    // The device refuses the second token: the first is deleted again.
    a->addRefusedFor = "1200";
    EXPECT_EQ(m->importTokens(mapOf({"1100", "1200", "1300"}), uuid(kDeviceA)), kDatabaseDeviceFull);
    EXPECT_TRUE(calls(*a).contains("delete 1100"));
    EXPECT_FALSE(m->hasToken("1100"));
    EXPECT_FALSE(m->tokenList(false)->contains("1100"));
    EXPECT_EQ(a->tokens.size(), 2u);

    a->addRefusedFor.clear();
    a->add = 3;
    EXPECT_EQ(m->importTokens(mapOf({"1300"}), uuid(kDeviceA)),
              kDatabaseDeviceFull);  // the database's code passes through
    a->add = 0;
    EXPECT_EQ(m->importTokens(mapOf({"1100", "1200"}), uuid(kDeviceA)), kTokenManagerOk);
    EXPECT_TRUE(m->hasToken("1100"));
    EXPECT_TRUE(m->hasToken("1200"));
    EXPECT_EQ(a->tokens.size(), 4u);
    EXPECT_EQ(m->selectedSerial(), "1200");
    EXPECT_EQ(defaultToken(), "1200");
}

// The allowed sites of an import's tokens reach the user's settings in one write, however many
// tokens the device lists: importing 30 tokens rewrites the settings file at most once (each
// write of a settings file replaces it, so each shows as one file moved into its folder).
TEST_F(KelbinManager, AnImportWritesTheAllowedSitesOnce) {
    auto m = loaded();
    const QFileInfo settings(ZEL::Platform::settingsLocator()->storePath(
        ZEL::Platform::SettingsScope::User, QString::fromLatin1(kAllowedSitesOrganisation), QString()));
    ASSERT_TRUE(QDir().mkpath(settings.absolutePath()));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(settings.absolutePath()).constData(),
                                  IN_MOVED_TO | IN_CLOSE_WRITE),
              0);
    QMap<QString, std::shared_ptr<Token>> tokens;
    for (int i = 0; i < 30; ++i) {
        const QString serial = QStringLiteral("5%1").arg(i, 3, 10, QLatin1Char('0'));
        tokens.insert(serial, newToken(serial));
    }
    ASSERT_EQ(m->importTokens(tokens, uuid(kDeviceA)), kTokenManagerOk);
    int writes = 0;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && QString::fromUtf8(event->name) == settings.fileName() &&
                (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) != 0) {
                ++writes;
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_LE(writes, 1);
    EXPECT_TRUE(ZEL::Tavolix::isAllowedSite(QStringLiteral("*")));
}

TEST_F(KelbinManager, Relabelling) {
    auto m = std::make_unique<KelbinTokenManager>();
    m->tokenList(false);
    EXPECT_EQ(m->setTokenLabel("x"), kTokenManagerNoSelection);
    ASSERT_EQ(m->selectToken("1000"), kTokenManagerOk);
    EXPECT_EQ(m->setTokenLabel("Work"), 0);
    EXPECT_EQ(ztpToQString(m->tokenList(true)->value("1000")->label()), "Work");
    EXPECT_EQ(a->tokens[1].label, "Work");
    a->label = 5;
    EXPECT_EQ(m->setTokenLabel("Home"), kTokenManagerEngineFailure);
    EXPECT_EQ(ztpToQString(m->tokenList(true)->value("1000")->label()), "Work");
}

TEST_F(KelbinManager, DeletingKeepsTheSelectionUntilTheNextRefresh) {
    auto m = loaded();
    ASSERT_EQ(m->selectToken("2000"), kTokenManagerOk);
    EXPECT_EQ(m->deleteSelectedToken(), 0);
    EXPECT_FALSE(m->hasToken("2000"));
    EXPECT_EQ(m->selectedSerial(), "2000");
    EXPECT_EQ(m->refreshTokens(), kTokenManagerNoSelection);
    EXPECT_EQ(m->selectedSerial(), "1000");
    EXPECT_EQ(m->lastError(), kTokenManagerNoSelection);
    EXPECT_EQ(m->refreshTokens(), 0);

    a->remove = 5;
    EXPECT_EQ(m->deleteSelectedToken(), kDatabaseEngineFailure);
    EXPECT_TRUE(m->hasToken("1000"));
}

TEST_F(KelbinManager, Devices) {
    auto m = loaded();
    ASSERT_EQ(m->selectToken("3000"), kTokenManagerOk);
    auto device = m->selectedTokenDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(ztpToQString(device->deviceId()), QString(kDeviceB));
    EXPECT_TRUE(m->activateDevice(uuid(kDeviceA)));
    EXPECT_FALSE(m->activateDevice(uuid(kDeviceC)));
    EXPECT_EQ(m->deviceEngine(uuid(kDeviceA)), a);
    EXPECT_EQ(m->deviceEngine(uuid(kDeviceC)), nullptr);
    EXPECT_EQ(m->changeDeviceProtection(uuid(kDeviceA)), 0);
    EXPECT_EQ(m->lastError(), 0);
    a->protection = 11;
    EXPECT_EQ(m->changeDeviceProtection(uuid(kDeviceA)), kDatabaseProtectionRefused);
    EXPECT_EQ(m->lastError(), kDatabaseProtectionRefused);

    KelbinTokenManager unselected;
    EXPECT_EQ(unselected.selectedTokenDevice(), nullptr);
    EXPECT_EQ(unselected.lastError(), kTokenManagerFailure);
}

TEST_F(KelbinManager, ANotificationReachesTheRefreshCallback) {
    auto m = loaded();
    EXPECT_FALSE(m->invokeRefreshCallback());
    int calls = 0;
    m->setRefreshCallback([&] { ++calls; });
    a->tokens.push_back(token("1500"));
    const int tokensChanged = ZEL::kZtpNotifyTokensChanged;
    EXPECT_TRUE(a->callback->notify(&tokensChanged));
    EXPECT_GE(calls, 1);
    EXPECT_TRUE(m->hasToken("1500"));  // the list was reloaded before the callback ran
}

}  // namespace
