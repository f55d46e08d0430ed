// A token that another process adds to the store reaches the model's refresh signal on the
// thread that owns the model, and through it every controller.

#include "TranslationStoreFixture.h"

#include "harness/Process.h"
#include "translation/Controller.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/ITranslationLayerMutator.h"
#include "translation/TranslationFactories.h"

#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// The store looks at its file every tenth wake of 500 ms: a notice takes up to about five
// seconds, and a loaded machine more.
constexpr int kNoticeWaitMs = 60'000;

TEST_F(TranslationOverStore, ATokenAddedByAnotherProcessReachesEveryController) {
    store({labelled(QStringLiteral("000200000001"), QStringLiteral("first"))});
    ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(kInProcessModel);
    ASSERT_EQ(accessor->getTokens()->size(), 1);
    // Made last, the mutator is the model object that hears the token service.
    ITranslationLayerMutator* mutator = getTranslationLayerMutator(kInProcessModel);

    struct Heard {
        int count = 0;
        QThread* thread = nullptr;
    };
    Heard byMutator;
    Heard byFirst;
    Heard bySecond;
    const auto listen = [](auto* sender, auto signal, Heard& heard) {
        QObject::connect(sender, signal, [&heard] {
            ++heard.count;
            heard.thread = QThread::currentThread();
        });
    };
    Controller first;
    const std::shared_ptr<IController> second = createController(kInProcessModel);
    listen(mutator, &ITranslationLayerMutator::deviceRefreshEvent, byMutator);
    listen(&first, &IController::deviceRefreshEvent, byFirst);
    listen(second.get(), &IController::deviceRefreshEvent, bySecond);

    const ProcessResult writer = runProcess({TRANSLATION_STORE_WRITER, "000200000002"});
    ASSERT_EQ(writer.exitCode, 0) << writer.err;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bySecond.count > 0 && byFirst.count > 0; }, kNoticeWaitMs));
    for (const Heard* heard : {&byMutator, &byFirst, &bySecond}) {
        EXPECT_GE(heard->count, 1);
        EXPECT_EQ(heard->thread, QThread::currentThread()) << "on the thread that owns the model";
    }
    EXPECT_EQ(accessor->getTokens()->keys(), (QStringList{"000200000001", "000200000002"}));
}

}  // namespace
}  // namespace zel::test
