// The tokencode worker over the real in-process accessor, the public API and the store
// plug-in linked in as in the desktop application, in a counting decorator, with a time
// provider that always tells the same time and the worker's own clock stepped by the test:
// the library is called once per period, the seconds count down by one, every code equals the
// store's second implementation, and a token change never republishes the old token's code.

#include "TranslationStoreFixture.h"
#include "WorkerFixture.h"

#include "harness/Process.h"
#include "translation/TranslationFactories.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

const StoredToken kFirst = labelled(QStringLiteral("000200000001"), QStringLiteral("First"));
const StoredToken kSecond = [] {
    StoredToken t = labelled(QStringLiteral("000200000002"), QStringLiteral("Second"));
    t.interval = 30;
    t.digits = 6;
    return t;
}();

// The current code of an AES time-based token at the time provider's time, and its seconds
// left, as the store's second implementation computes them.
constexpr const char* kOracleScript = R"(
import json, sys
sys.path.insert(0, sys.argv[1])
import otp_oracle as otp
t = json.load(sys.stdin)
ctx = otp.OtpContext()
steps = [otp.otp_init(ctx), otp.otp_set_serial(ctx, t["serial"]), otp.otp_set_algorithm(ctx, otp.ALG_AES_TIME),
         otp.otp_set_digits(ctx, t["digits"]), otp.otp_set_interval(ctx, t["interval"]), otp.otp_set_mode(ctx, 0),
         otp.otp_set_time_derived_seed(ctx, 1), otp.otp_set_app_derived_seed(ctx, 0),
         otp.otp_set_key(ctx, bytes.fromhex(t["key"]), 128)]
date = otp.TknDateTime()
steps += [otp.TknDateFromTime64(date, t["time"]), otp.otp_date_round_down(date, t["interval"]),
          otp.otp_set_time(ctx, date)]
assert all(rc == otp.OTP_OK for rc in steps), steps
rc, current = otp.otp_get_code(ctx, 0)
assert rc == otp.OTP_OK, rc
print(current, t["interval"] - t["time"] % t["interval"])
)";

struct Expected {
    QString tokencode;
    int seconds = 0;
};

Expected oracle(const StoredToken& t) {
    std::string key;
    for (int i = 0; i < Demo::kSeedBytes; ++i) key += QByteArray(1, char(Demo::kDemoSeed[i])).toHex().toStdString();
    const std::string request = "{\"serial\": \"" + t.serial.toStdString() + "\", \"interval\": " +
                                std::to_string(t.interval) + ", \"digits\": " + std::to_string(t.digits) +
                                ", \"key\": \"" + key + "\", \"time\": " + std::to_string(DESKTOP_TIME_SECONDS) + "}";
    const ProcessResult run = runProcess({kSystemPython, "-c", kOracleScript, STORE_OTP_ORACLE_DIR}, request);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QStringList parts = QString::fromStdString(run.out).trimmed().split(' ');
    if (parts.size() != 2) return {};
    return {parts[0], parts[1].toInt()};
}

class WorkerOverStore : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        store({kFirst, kSecond});
        counting = std::make_unique<CountingAccessor>([] { return getTranslationLayerAccessor(kInProcessModel); });
        f = std::make_unique<WorkerFixture>([this] { return counting.get(); });
    }
    void TearDown() override {
        f.reset();
        TranslationOverStore::TearDown();
    }

    std::unique_ptr<CountingAccessor> counting;
    std::unique_ptr<WorkerFixture> f;
};

TEST_F(WorkerOverStore, OneLibraryCallPerPeriodOverTenPeriods) {
    const Expected expected = oracle(kFirst);
    ASSERT_GT(expected.seconds, 0);
    for (int period = 0; period < 10; ++period) {
        for (int left = expected.seconds; left >= 1; --left) {
            const TransPasscodePtr code = f->tick(kFirst.serial, {}, kFirst.interval);
            ASSERT_TRUE(code);
            ASSERT_EQ(code->GetTimeLeft(), left) << "period " << period;
            ASSERT_EQ(code->GetTokencode(), expected.tokencode);
            ASSERT_EQ(code->GetPasscode(), expected.tokencode);
            ++f->clock->seconds;
        }
        EXPECT_EQ(counting->log.count(), period + 1);
    }
}

TEST_F(WorkerOverStore, RefetchesForTwoRequestsInASecondAClockStepAndAReset) {
    ASSERT_TRUE(f->tick(kFirst.serial));
    ++f->clock->seconds;
    ASSERT_TRUE(f->tick(kFirst.serial));
    ASSERT_EQ(counting->log.count(), 1);
    const struct {
        const char* what;
        int step;
        bool force;
    } steps[] = {{"same second", 0, false}, {"five back", -5, false}, {"five ahead", 5, false}, {"reset", 1, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const int before = counting->log.count();
        f->clock->seconds += s.step;
        const TransPasscodePtr code = f->tick(kFirst.serial, {}, kFirst.interval, s.force);
        ASSERT_TRUE(code);
        EXPECT_EQ(counting->log.count(), before + 1);
        // A fresh fetch at the provider's fixed time: the full seconds again.
        EXPECT_EQ(code->GetTimeLeft(), oracle(kFirst).seconds);
    }
}

TEST_F(WorkerOverStore, ATokenChangeNeverRepublishesTheOldCode) {
    const Expected first = oracle(kFirst);
    const Expected second = oracle(kSecond);
    ASSERT_NE(first.tokencode, second.tokencode);
    EXPECT_EQ(f->tick(kFirst.serial)->GetTokencode(), first.tokencode);
    for (int i = 0; i < 3; ++i) {
        ++f->clock->seconds;
        const TransPasscodePtr code = f->tick(i % 2 == 0 ? kSecond.serial : kFirst.serial);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->GetTokencode(), i % 2 == 0 ? second.tokencode : first.tokencode);
        EXPECT_EQ(code->GetTimeLeft(), i % 2 == 0 ? second.seconds : first.seconds);
    }
    EXPECT_EQ(counting->log.count(), 4);
}

}  // namespace
}  // namespace zel::test
