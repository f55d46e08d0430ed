// orwella's next-tokencode fetch in broker mode under ThreadSanitizer: the fetch's worker
// makes the broker model and asks it for the next code, while this GUI thread spins the
// fetch's loop. That loop also serves the broker, here in this process on a private bus over
// the real in-process model and store, and a timer on the same thread keeps reading the
// in-process model's token list meanwhile. Later rounds reuse the broker model made by an
// earlier round's worker from a new worker thread.

#include "PrivateBus.h"
#include "TranslationStoreFixture.h"
#include "VenbrookServer.h"

#include "context/TvuiContext.h"
#include "dialogs/NextCodeFetch.h"
#include "dialogs/WebDialogState.h"
#include "translation/IController.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <QDBusConnection>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Broker;

constexpr const char* kServerConnection = "zel-test-broker";

class BrokerFetchThreads : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        bus = std::make_unique<PrivateBus>(dir / "bus");
        ASSERT_FALSE(bus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", bus->address());
        webDialogState().setModelType(kBrokerModel);
        webDialogState().setFetchTick(std::chrono::milliseconds(5));
    }
    void TearDown() override {
        webDialogState().setFetchTick(kFetchTick);
        webDialogState().setModelType(kInProcessModel);
        releaseTranslationLayerAccessor(kBrokerModel);
        server.reset();
        serverBus.reset();
        QDBusConnection::disconnectFromBus(kServerConnection);
        bus.reset();
        TranslationOverStore::TearDown();
    }

    // The broker over this process's in-process model. Its objects get the model and a
    // controller made here beforehand: the worker makes the broker model under the
    // factories' lock and waits there for the broker's answer, which a broker in a process of
    // its own gives without that lock, and so must this one.
    void startBroker(ITranslationLayerAccessor* local) {
        std::shared_ptr<IController> controller = createController(kInProcessModel);
        VenbrookSeams seams = productionSeams();
        seams.makeTokenService = [local, controller] { return std::make_unique<TokenServiceCore>(local, controller); };
        seams.makeToken = [local] { return std::make_unique<TokenCore>(local); };
        serverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), kServerConnection));
        server = std::make_unique<VenbrookServer>(*serverBus, seams);
        ASSERT_EQ(server->start(), S_OK);
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<QDBusConnection> serverBus;
    std::unique_ptr<VenbrookServer> server;
};

TEST_F(BrokerFetchThreads, TheWorkerAsksTheBrokerWhileTheGuiThreadSpinsAndServes) {
    StoredToken token = labelled(QStringLiteral("000500000001"), QStringLiteral("Through the broker"));
    token.pinRequired = true;
    store({token});
    ITranslationLayerAccessor* local = getTranslationLayerAccessor(kInProcessModel);
    const QString pin = QStringLiteral("1234");
    const TransPasscodePtr wanted = local->getNextCode(token.serial, pin);
    startBroker(local);
    TvuiContext context{};
    writeContextText(context.tokenSerial, token.serial.toStdString());
    writeContextText(context.pin, pin.toStdString());
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        int listsRead = 0;
        QTimer read;
        read.setInterval(0);
        QObject::connect(&read, &QTimer::timeout, [&] {
            EXPECT_EQ(local->getTokens()->size(), 1);
            ++listsRead;
        });
        read.start();
        const TransPasscodePtr next = fetchNextCode(&context);
        read.stop();
        ASSERT_TRUE(next) << "the broker answered the worker";
        EXPECT_EQ(next->GetPasscode(), wanted->GetPasscode());
        EXPECT_EQ(next->GetTokencode(), wanted->GetTokencode());
        EXPECT_GT(listsRead, 0);
    }
    EXPECT_EQ(server->references(), 1) << "one broker model, made by the first worker, held throughout";
}

}  // namespace
}  // namespace zel::test
