// venbrook leaves no copy of a received PIN behind: a client in another process (dbus-send) asks
// for a code with a PIN, and every block the broker's process frees while it serves the call
// is searched for the PIN as Qt holds it (UTF-16). The bytes libdbus keeps of the raw message
// are its own and are not searched.

#include "PrivateBus.h"
#include "ScriptedAccessor.h"

#include "BusObjects.h"
#include "VenbrookServer.h"

#include "harness/EnvironmentGuard.h"
#include "harness/Process.h"
#include "harness/ReleaseWatch.h"
#include "harness/TempDir.h"
#include "translation/BrokerBus.h"
#include "translation/TranslationFactories.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Broker;

constexpr const char* kPin = "90817263";
constexpr int kCallWaitMs = 20000;
const QString kHolder = QStringLiteral("zel-pin-wipe-holder");

// Its passcodes do not carry the PIN, and it keeps no copy of it, so any block freed holding
// the PIN is the broker's.
class PinBlindAccessor : public ScriptedAccessor {
public:
    TransPasscodePtr getCurrentCode(const QString&, const QString&) override {
        return std::make_shared<TranslationPasscodeInfo>(QStringLiteral("555111"), QStringLiteral("555111"), 17);
    }
};

std::string utf16Of(const char* text) {
    const QString wide = QString::fromLatin1(text);
    return std::string(reinterpret_cast<const char*>(wide.constData()), static_cast<std::size_t>(wide.size()) * 2);
}

TEST(BrokerPinWipe, ACodeCallLeavesNoCopyOfItsPinInFreedMemory) {
    TempDir dir;
    EnvironmentGuard env;
    PrivateBus bus(dir / "bus");
    ASSERT_FALSE(bus.address().empty());
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    PinBlindAccessor accessor;
    accessor.add(ScriptedAccessor::token("A1"));
    VenbrookSeams seams;
    seams.makeTokenService = [&] { return std::make_unique<TokenServiceCore>(&accessor, createController(kBrokerModel)); };
    seams.makeToken = [&] { return std::make_unique<TokenCore>(&accessor); };
    seams.sleep = [](std::chrono::milliseconds) {};
    const QString connection = QStringLiteral("zel-pin-wipe-server");
    {
        QDBusConnection serverBus = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), connection);
        VenbrookServer server(serverBus, seams);
        ASSERT_EQ(server.start(), S_OK);

        // A client of this process holds the token service, as a page would, while the call
        // comes from another process.
        QDBusConnection holder = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), kHolder);
        QDBusPendingCall created = holder.asyncCall(QDBusMessage::createMethodCall(
            kServiceName, kClassObjectsPath, kClassObjectsInterface, kCreateZelTokenService));
        const auto created_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallWaitMs);
        while (!created.isFinished() && std::chrono::steady_clock::now() < created_by) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_TRUE(created.isFinished() && !created.isError()) << created.error().message().toStdString();

        const std::string pin = utf16Of(kPin);
        std::size_t released = 0;
        std::size_t holding = 0;
        ProcessResult client;
        {
            const ReleaseWatch watch(pin);
            auto call = std::async(std::launch::async, [&] {
                return runProcess({"dbus-send", "--bus=" + bus.address(), "--print-reply",
                                   std::string("--dest=") + kServiceName, kTokenServicePath,
                                   std::string(kTokenServiceInterface) + ".getCurrentCode", "string:A1",
                                   std::string("string:") + kPin});
            });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallWaitMs);
            while (call.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
                   std::chrono::steady_clock::now() < deadline) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            ASSERT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << "the call did not end";
            client = call.get();
            for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            released = watch.released();
            holding = watch.releasedHoldingSecret();
        }
        EXPECT_EQ(client.exitCode, 0) << client.err;
        EXPECT_NE(client.out.find("555111"), std::string::npos) << client.out;
        EXPECT_GT(released, 0u);
        EXPECT_EQ(holding, 0u) << "a copy of the PIN was freed unwiped";
    }
    QDBusConnection::disconnectFromBus(kHolder);
    QDBusConnection::disconnectFromBus(connection);
}

}  // namespace
}  // namespace zel::test
