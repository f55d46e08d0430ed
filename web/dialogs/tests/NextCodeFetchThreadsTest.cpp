// The next-tokencode fetch under ThreadSanitizer, over the real in-process model and store:
// the GUI thread keeps reading token lists through the model while the worker computes the
// next code, and a worker always ends with its done flag set and is waited for. Nothing is
// shown here, so only the model's and the fetch's own threads run.

#include "TranslationStoreFixture.h"
#include "context/TvuiContext.h"
#include "dialogs/GetNextTokenCodeThread.h"
#include "dialogs/NextCodeFetch.h"
#include "dialogs/WebDialogState.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

class NextCodeFetchThreads : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        webDialogState().setFetchTick(std::chrono::milliseconds(5));
    }
    void TearDown() override {
        webDialogState().setFetchTick(kFetchTick);
        TranslationOverStore::TearDown();
    }
};

TEST_F(NextCodeFetchThreads, TheGuiThreadReadsTokenListsWhileTheWorkerComputes) {
    StoredToken token = labelled(QStringLiteral("000400000001"), QStringLiteral("Mixing"));
    token.pinRequired = true;
    store({token});
    ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(kInProcessModel);
    TvuiContext context{};
    writeContextText(context.tokenSerial, token.serial.toStdString());
    writeContextText(context.pin, "1234");
    for (int round = 0; round < 5; ++round) {
        int listsRead = 0;
        QTimer read;
        read.setInterval(0);
        QObject::connect(&read, &QTimer::timeout, [&] {
            EXPECT_EQ(accessor->getTokens()->size(), 1);
            ++listsRead;
        });
        read.start();
        const TransPasscodePtr next = fetchNextCode(&context);
        read.stop();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->GetPasscode(), accessor->getNextCode(token.serial, QStringLiteral("1234"))->GetPasscode());
        EXPECT_GT(listsRead, 0);
    }
}

TEST(NextCodeWorker, AStartedWorkerAlwaysEndsDoneAndIsWaitedFor) {
    for (int round = 0; round < 20; ++round) {
        auto worker = std::make_unique<GetNextTokenCodeThread>();
        // The broker cannot be reached from here: the worker fails and is done all the same.
        worker->StartGetNextTokenCodeThread(kBrokerModel, QStringLiteral("1"), QStringLiteral("1234"), QString());
        while (!worker->isDone()) QThread::yieldCurrentThread();
        EXPECT_FALSE(worker->result());
        worker.reset();  // waits for the thread to end
    }
}

}  // namespace
}  // namespace zel::test
