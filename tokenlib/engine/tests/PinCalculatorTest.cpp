// PIN commuters, the choice of calculator, and the next-tokencode mode's timeline with the
// clock and the pause replaced.

#include "EngineTestSupport.h"

#include "engine/runtime/EngineClock.h"
#include "engine/policy/PinRules.h"
#include "engine/policy/SettingsStores.h"
#include "engine/codes/TokenCalculators.h"

#include <QSettings>
#include <QTimeZone>

#include <typeinfo>

namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::TokenHelpers;

TEST(PinCommuters, PrependPin) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"123456", "0000", "123456"},    // four zeros: the code alone
        {"123456", "00000", "00000123456"},
        {"123456", "000", "000123456"},
        {"123456", "", "123456"},
        {"123456", "ab12", "ab12123456"},
        {"123456", "12345678", "12345678123456"},
    };
    for (const auto& [code, pin, expected] : cases) EXPECT_EQ(prependPin(code, pin), expected) << code << " " << pin;
}

TEST(PinCommuters, MixPinIntoCode) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"123456", "1111", "124567"},      // last four digits each plus one
        {"987654", "4321", "981975"},      // 7+4=11 -> 1, 6+3=9, 5+2=7, 4+1=5
        {"123456", "0000", "123456"},      // zeros change no digit
        {"123456", "", "123456"},
        {"12345", "1111", "12345"},        // under six characters: unchanged
        {"123456", "12a4", "123456"},      // a letter among the mixed positions: unchanged
        {"12345678", "11", "12345689"},
        {"123456", "99999999", "012345"},  // only the last six PIN digits count
        {"999999", "111111", "000000"},
        {"12345a", "1111", "12345a"},      // a letter in the code: unchanged
        {"ab3456", "1111", "ab4567"},      // letters the walk does not reach are kept
    };
    for (const auto& [code, pin, expected] : cases) EXPECT_EQ(mixPinIntoCode(code, pin), expected) << code << " " << pin;
}

TEST(PinCommuters, CommutersApplyTheirRule) {
    EXPECT_EQ(PinRemover().apply("123456", "1111"), "123456");
    EXPECT_EQ(PinPrepender().apply("123456", "1111"), "1111123456");
    EXPECT_EQ(PinMixer().apply("123456", "1111"), "124567");
}

TEST(PinRules, LengthAndCharacters) {
    const std::tuple<const char*, bool, bool> cases[] = {
        {"", false, true},        {"123", false, false},     {"1234", false, true},     {"12345678", false, true},
        {"123456789", false, false}, {"ab12", false, false}, {"ab12", true, true},      {"12 4", true, false},
        {"12-4", false, false},   {"abcdefgh", true, true},  {"abcdefghi", true, false},
    };
    for (const auto& [pin, fobStyle, accepted] : cases) {
        EXPECT_EQ(isAcceptablePin(pin, fobStyle), accepted) << pin << " fob " << fobStyle;
    }
    EXPECT_TRUE(isValidPinText("", false));
    EXPECT_TRUE(isValidPinText("123456789012", false));  // length is not this check's business
}

// An engine that hands out numbered codes and counts the requests.
class CountingEngine : public zel::test::CodeOnlyEngine {
public:
    QString tokenCode(bool next) override {
        ++requests;
        if (fail) throw ClientEngineException(9, "broken");
        return next ? nextCode : currentCode;
    }
    int secondsRemaining() override { return 21; }

    QString currentCode = "123456";
    QString nextCode = "654321";
    int requests = 0;
    bool fail = false;
};

TEST(TokenCalculators, ChoiceByPinRuleFobStyleAndDeviceFlag) {
    auto engine = std::make_shared<CountingEngine>();
    struct Case {
        bool pinRequired, fobStyle, deviceFlag;
        const std::type_info& type;
    };
    const Case cases[] = {
        {false, false, true, typeid(TokenCalculateNormal<PinRemover>)},
        {false, true, true, typeid(TokenCalculateNormal<PinRemover>)},
        {false, false, false, typeid(TokenCalculateNextTokenMode<PinRemover>)},
        {false, true, false, typeid(TokenCalculateNextTokenMode<PinRemover>)},
        {true, true, true, typeid(TokenCalculateNormal<PinPrepender>)},
        {true, true, false, typeid(TokenCalculateNextTokenMode<PinPrepender>)},
        {true, false, true, typeid(TokenCalculateNormal<PinMixer>)},
        {true, false, false, typeid(TokenCalculateNextTokenMode<PinMixer>)},
    };
    for (const Case& c : cases) {
        auto calculator = makeTokenCalculator(engine, c.deviceFlag, c.fobStyle, c.pinRequired);
        EXPECT_EQ(typeid(*calculator), c.type) << c.pinRequired << c.fobStyle << c.deviceFlag;
    }
}

TEST(TokenCalculators, NormalAsksForBothCodesWhateverTheKind) {
    for (int kind : {kPasscodeRequest, kCurrentCodeRequest, kNextCodeRequest}) {
        auto engine = std::make_shared<CountingEngine>();
        auto passcode = TokenCalculateNormal<PinMixer>(engine).calculate("1111", kind);
        EXPECT_EQ(engine->requests, 2);
        EXPECT_EQ(passcode->tokencode(), "123456");
        EXPECT_EQ(passcode->passcode(), "124567");
        EXPECT_EQ(passcode->nextTokencode(), "654321");
        EXPECT_EQ(passcode->nextPasscode(), "655432");
        EXPECT_EQ(passcode->secondsRemaining(), 21);
    }
    auto engine = std::make_shared<CountingEngine>();
    auto none = TokenCalculateNormal<PinRemover>(engine).calculate("9999", kCurrentCodeRequest);
    EXPECT_EQ(none->passcode(), none->tokencode());
    EXPECT_EQ(none->nextPasscode(), none->nextTokencode());
    engine->fail = true;
    EXPECT_THROW(TokenCalculateNormal<PinRemover>(engine).calculate("", 1), ClientEngineException);
}

class FakeClock : public EngineClock {
public:
    QDateTime now() const override { return m_now; }
    void sleep(std::chrono::milliseconds pause) const override {
        m_slept += pause;
        m_now = m_now.addMSecs(pause.count());
    }
    void advance(int seconds) { m_now = m_now.addSecs(seconds); }
    std::chrono::milliseconds slept() const { return m_slept; }

private:
    mutable QDateTime m_now = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);
    mutable std::chrono::milliseconds m_slept{0};
};

class NextTokenMode : public zel::test::EngineClockTest {
protected:
    std::shared_ptr<const EngineClock> engineClock() const override { return clock; }
    std::shared_ptr<Passcode> request(int kind = kPasscodeRequest) {
        return TokenCalculateNextTokenMode<PinPrepender>(engine).calculate("1111", kind);
    }
    void setVpnMode(bool on, int trigger = -1) {
        auto p = policies();
        p.setValue("VpnMode", on);
        p.sync();
        if (trigger >= 0) {
            auto user = libraryUser();
            user.setValue("NextTokencodeTrigger", trigger);
            user.sync();
        }
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<CountingEngine> engine = std::make_shared<CountingEngine>();
};

TEST_F(NextTokenMode, TimelineWithoutVpnMode) {
    auto first = request();  // nothing stored: the current code
    EXPECT_EQ(first->tokencode(), "123456");
    EXPECT_EQ(first->nextTokencode(), "123456");
    EXPECT_EQ(first->passcode(), "1111123456");
    clock->advance(30);
    auto second = request();  // 30 s later: the next code
    EXPECT_EQ(second->tokencode(), "654321");
    EXPECT_EQ(second->nextTokencode(), "654321");
    EXPECT_EQ(second->passcode(), "1111654321");
    clock->advance(120);
    EXPECT_EQ(request()->tokencode(), "123456");  // 2 min later: the current code again
    clock->advance(3);
    EXPECT_EQ(request()->tokencode(), "654321");  // without VPN mode a quick repeat is the next code
    EXPECT_EQ(clock->slept().count(), 0);
}

TEST_F(NextTokenMode, TheClockSetBackWrapsToTheCurrentCode) {
    request();
    clock->advance(-3600);
    EXPECT_EQ(request()->tokencode(), "123456");
    clock->advance(10);
    EXPECT_EQ(request()->tokencode(), "654321");
}

TEST_F(NextTokenMode, ACurrentCodeRequestAsksOnceAndStoresNothing) {
    auto passcode = request(kCurrentCodeRequest);
    EXPECT_EQ(engine->requests, 1);
    EXPECT_EQ(passcode->nextTokencode(), passcode->tokencode());
    EXPECT_EQ(passcode->nextPasscode(), passcode->passcode());
    EXPECT_FALSE(libraryUser().contains("PreviousTokencodeRequest"));
    auto both = request(kNextCodeRequest);
    EXPECT_EQ(both->nextTokencode(), "654321");
}

TEST_F(NextTokenMode, VpnModeRepeatInsideFiveSecondsGivesTheStoredCodeAfterAPause) {
    setVpnMode(true, 90);
    auto first = request();
    EXPECT_EQ(first->tokencode(), "123456");
    engine->currentCode = "111111";
    clock->advance(3);
    auto repeat = request();
    EXPECT_EQ(repeat->tokencode(), "123456");  // what the first request stored
    EXPECT_EQ(repeat->nextTokencode(), "123456");
    EXPECT_EQ(repeat->passcode(), "1111123456");
    EXPECT_GE(clock->slept(), std::chrono::milliseconds(6000));
    clock->advance(80);  // within the 90 s trigger, past 5 s: the next code
    EXPECT_EQ(request()->tokencode(), "654321");
    clock->advance(91);
    EXPECT_EQ(request()->tokencode(), "111111");
}

// The request exactly at each edge of its window: at the trigger (the default 60 s, or the
// one VPN mode sets) the next code still; a second later the current one; in VPN mode exactly
// 5 s after the last request still the repeat of the stored code.
TEST_F(NextTokenMode, RequestsExactlyAtTheEdgesOfTheirWindows) {
    struct Case {
        const char* name;
        bool vpn;
        int trigger;  // -1: none stored
        int elapsed;
        const char* code;
        bool paused;
    };
    const Case cases[] = {
        {"at the 60 s trigger", false, -1, 60, "654321", false},
        {"past the 60 s trigger", false, -1, 61, "111111", false},
        {"VPN, default trigger reached", true, -1, 60, "654321", false},
        {"VPN, past the default trigger", true, -1, 61, "111111", false},
        {"VPN, at its own trigger", true, 90, 90, "654321", false},
        {"VPN, past its own trigger", true, 90, 91, "111111", false},
        {"VPN, exactly 5 s: a repeat", true, 90, 5, "123456", true},
        {"VPN, 6 s: the next code", true, 90, 6, "654321", false},
    };
    for (const Case& c : cases) {
        auto user = libraryUser();
        user.clear();
        user.sync();
        setVpnMode(c.vpn, c.trigger);
        engine->currentCode = "123456";
        request();  // stores the time and the code given out
        engine->currentCode = "111111";
        const auto sleptBefore = clock->slept();
        clock->advance(c.elapsed);
        auto passcode = request();
        EXPECT_EQ(passcode->tokencode(), c.code) << c.name;
        EXPECT_EQ(clock->slept() > sleptBefore, c.paused) << c.name;
        clock->advance(3600);
    }
}

// A repeat in VPN mode gives the stored code again; when it cannot be read back, the request
// fails rather than answer an empty tokencode (a fob-style passcode would be the bare PIN).
TEST_F(NextTokenMode, AVpnRepeatWhoseStoredCodeCannotBeReadFails) {
    for (const char* key : {"Window2", "Window1"}) {
        setVpnMode(true, 90);
        request();
        auto user = libraryUser();
        QByteArray tampered = user.value(key).toByteArray();
        ASSERT_FALSE(tampered.isEmpty()) << key;
        tampered[tampered.size() - 1] = static_cast<char>(tampered[tampered.size() - 1] ^ 1);
        user.setValue(key, tampered);
        user.sync();
        clock->advance(2);
        EXPECT_THROW(request(), ClientEngineException) << key;
        clock->advance(3600);
    }
}

TEST_F(NextTokenMode, StoredCodesAreNeverInTheClear) {
    request();
    clock->advance(10);
    request();
    const QString file = QString::fromStdString((dir / "settings").string());
    auto user = libraryUser();
    user.sync();
    for (const char* key : {"Window1", "Window2"}) {
        const QVariant value = user.value(key);
        ASSERT_TRUE(value.isValid()) << key;
        EXPECT_EQ(value.typeId(), QMetaType::QByteArray);
        EXPECT_FALSE(value.toByteArray().contains("654321")) << key;
        EXPECT_EQ(readProtectedCode(key), "654321");
    }
    // A blob altered on disk reads as no code.
    QByteArray tampered = user.value("Window2").toByteArray();
    tampered[tampered.size() - 1] = static_cast<char>(tampered[tampered.size() - 1] ^ 1);
    user.setValue("Window2", tampered);
    user.sync();
    EXPECT_EQ(readProtectedCode("Window2"), "");
}

// A token's device in the next-tokencode mode: its own current and next code; the next-code
// request can be made to fail.
class TokenDevice final : public zel::test::CodeOnlyEngine {
public:
    TokenDevice(const char* current, const char* next) : currentCode(current), nextCode(next) {}
    QString tokenCode(bool next) override {
        if (next && failNext) throw ClientEngineException(9, "the device failed");
        return QString::fromLatin1(next ? nextCode : currentCode);
    }
    int secondsRemaining() override { return 21; }

    const char* currentCode;
    const char* nextCode;
    bool failNext = false;
};

class NextTokenModeTokens : public NextTokenMode {
protected:
    // A passcode request for the token of that serial, through the calculator the session makes.
    std::shared_ptr<Passcode> requestFor(const char* serial) {
        const bool isA = std::string(serial) == "A";
        return makeTokenCalculator(isA ? tokenA : tokenB, false, false, false, QString::fromLatin1(serial))
            ->calculate(QString(), kPasscodeRequest);
    }
    // VPN mode with a 90 s trigger, and nothing remembered.
    void startVpnMode() {
        auto user = libraryUser();
        user.clear();
        user.sync();
        setVpnMode(true, 90);
    }
    void setPreviousRequest(const QDateTime& time) {
        auto user = libraryUser();
        user.setValue("PreviousTokencodeRequest", time);
        user.sync();
    }
    QDateTime previousRequest() { return libraryUser().value("PreviousTokencodeRequest").toDateTime(); }

    std::shared_ptr<TokenDevice> tokenA = std::make_shared<TokenDevice>("111111", "222222");
    std::shared_ptr<TokenDevice> tokenB = std::make_shared<TokenDevice>("333333", "444444");
};

// VPN mode, trigger 90 s, the last request 30 s back: a request for A gives A's next code.
// Two seconds later a request for A repeats it after the pause; one for B is not a repeat of
// A's but a later request, which gives B's own next code at once.
TEST_F(NextTokenModeTokens, AVpnRepeatBelongsToTheTokenItRepeats) {
    struct Case {
        const char* second;
        const char* code;
        bool paused;
    };
    for (const Case& c : {Case{"B", "444444", false}, Case{"A", "222222", true}}) {
        SCOPED_TRACE(std::string("A, then ") + c.second);
        startVpnMode();
        setPreviousRequest(clock->now().addSecs(-30));
        auto first = requestFor("A");
        EXPECT_EQ(first->tokencode(), "222222");
        clock->advance(2);
        const auto sleptBefore = clock->slept();
        auto second = requestFor(c.second);
        EXPECT_EQ(second->tokencode(), c.code);
        EXPECT_EQ(second->nextTokencode(), c.code);
        EXPECT_EQ(clock->slept() > sleptBefore, c.paused);
        clock->advance(3600);
    }
}

// A request for A two seconds after the last request repeats only codes stored for A. Codes
// stored for B, codes stored without a token (as an older version leaves them), and A's codes
// written over without a token since are another token's: A gets its own next code at once.
TEST_F(NextTokenModeTokens, AVpnRepeatGivesOnlyCodesStoredForItsToken) {
    struct Case {
        const char* name;
        const char* storedFor;  // the token of the request that stores its current code, or none
        bool writtenOver;       // then the two codes written again without a token
        const char* code;
        bool paused;
    };
    const Case cases[] = {
        {"stored for A", "A", false, "111111", true},
        {"stored for B", "B", false, "222222", false},
        {"stored without a token", nullptr, true, "222222", false},
        {"stored for A, written over without a token", "A", true, "222222", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startVpnMode();
        if (c.storedFor != nullptr) {
            requestFor(c.storedFor);  // nothing remembered: the current code, stored
        } else {
            setPreviousRequest(clock->now());
        }
        if (c.writtenOver) {
            writeProtectedCode("Window2", "999999");
            writeProtectedCode("Window1", "999999");
        }
        clock->advance(2);
        const auto sleptBefore = clock->slept();
        auto passcode = requestFor("A");
        EXPECT_EQ(passcode->tokencode(), c.code);
        EXPECT_EQ(passcode->nextTokencode(), c.code);
        EXPECT_EQ(clock->slept() > sleptBefore, c.paused);
        clock->advance(3600);
    }
}

// A next-code fetch that fails with no repeat behind it puts the time of the last request back
// as it found it: the request after it is judged from the one before, as if the failed one
// had never come. In VPN mode that request, 3 s after the failed one, is no repeat of the
// stored code but 33 s after the last request, so it gives the next code.
TEST_F(NextTokenModeTokens, AFailedFetchPutsTheTimeOfTheLastRequestBack) {
    for (const bool vpn : {false, true}) {
        SCOPED_TRACE(vpn ? "VPN mode" : "without VPN mode");
        startVpnMode();
        setVpnMode(vpn);
        EXPECT_EQ(requestFor("A")->tokencode(), "111111");  // nothing remembered: the current code
        const QDateTime before = previousRequest();
        ASSERT_EQ(before, clock->now());
        clock->advance(30);
        tokenA->failNext = true;
        EXPECT_THROW(requestFor("A"), ClientEngineException);
        tokenA->failNext = false;
        EXPECT_EQ(previousRequest(), before);
        clock->advance(3);
        const auto sleptBefore = clock->slept();
        EXPECT_EQ(requestFor("A")->tokencode(), "222222");
        EXPECT_EQ(clock->slept(), sleptBefore);
        clock->advance(3600);
    }
}

}  // namespace
