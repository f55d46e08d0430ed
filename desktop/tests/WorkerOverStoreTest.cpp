// The tokencode worker over the real in-process accessor, the public API and the store
// plug-in linked in as in the desktop application, in a counting decorator, with a time
// provider that always tells the same time and the worker's own clock stepped by the test:
// the library is called once per period, the seconds count down by one, every code equals the
// store's second implementation, and a token change never republishes the old token's code.

#include "TranslationStoreFixture.h"
#include "WorkerFixture.h"

#include "StoreCodeOracle.h"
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

struct Expected {
    QString tokencode;
    int seconds = 0;
};

// The current code at the time provider's time, and its seconds left.
Expected oracle(const StoredToken& t) {
    const StoreCodes codes = storeCodeOracle(t.serial, t.interval, t.digits, DESKTOP_TIME_SECONDS);
    return {codes.current, codes.seconds};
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
