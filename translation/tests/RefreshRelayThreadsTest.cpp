// The token service's refresh notices reach only the model object made last, on the API's
// own threads; destroying that object while notices are firing never reaches it again (the
// sanitizer builds watch for a call into the freed object), and the object that survives
// hears the notices from then on.

#include "ApiTestFixture.h"

#include "translation/ModelAccessor.h"
#include "translation/ModelMutator.h"
#include "translation/TranslationFactories.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>

namespace {

using namespace ZEL::Tavolix;
using zel::test::ApiTest;

constexpr int kWrites = 120;
constexpr int kReleaseAfter = 40;

class RefreshRelay : public ApiTest {
protected:
    void TearDown() override {
        releaseTranslationLayerAccessor(kInProcessModel);
        releaseTranslationLayerMutator(kInProcessModel);
        QCoreApplication::processEvents();
        ApiTest::TearDown();
    }
};

TEST_F(RefreshRelay, TheLastMadeHearsAndItsDestructionRacesNoNotice) {
    auto* accessor = static_cast<ModelAccessor*>(getTranslationLayerAccessor(kInProcessModel));
    auto* mutator = static_cast<ModelMutator*>(getTranslationLayerMutator(kInProcessModel));
    std::atomic<int> heardByAccessor{0};
    std::atomic<int> heardByMutator{0};
    QObject::connect(accessor, &ModelAccessor::callbackEvent, [&] { ++heardByAccessor; });
    QObject::connect(mutator, &ModelMutator::callbackEvent, [&] { ++heardByMutator; });

    const int writer = open();
    ASSERT_EQ(SetTokenLabel(writer, "1000", "before"), 1);  // its notices have run when it returns
    EXPECT_EQ(heardByMutator.load(), 1);
    EXPECT_EQ(heardByAccessor.load(), 0) << "only the object made last hears the service";

    std::atomic<int> written{0};
    std::thread writes([&] {
        for (int i = 0; i < kWrites; ++i) {
            const std::string label = "label " + std::to_string(i);
            EXPECT_EQ(SetTokenLabel(writer, "1000", label.c_str()), 1);
            ++written;
        }
    });
    while (written.load() < kReleaseAfter) std::this_thread::yield();
    releaseTranslationLayerMutator(kInProcessModel);  // while notices fire on the API's threads
    writes.join();

    const int afterRace = heardByAccessor.load();
    ASSERT_EQ(SetTokenLabel(writer, "1000", "after"), 1);
    EXPECT_EQ(heardByAccessor.load(), afterRace + 1) << "the survivor hears the service again";
    QCoreApplication::processEvents();  // the queued refreshes run on this thread
}

}  // namespace
