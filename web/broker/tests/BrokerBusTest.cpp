// The broker's server and the broker model on a private bus, in one process: the server runs
// on the main thread over a scripted stand-in of the in-process model, and every client (raw
// bus calls, ComModelAccessor) runs on threads of its own, as another process would. Shown:
// the broker model's snapshot, its refusals and its failures; the token objects' edge cases;
// tokencodes kept per client; the references, the shutdown with its pause, a failed creation
// that is not remembered; and calls that reach the broker as it ends: creations refused as
// stopping after the name went, and a broker model that then activates a fresh broker.

#include "PrivateBus.h"
#include "ScriptedAccessor.h"

#include "BusObjects.h"
#include "VenbrookServer.h"

#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "translation/ComModelAccessor.h"
#include "translation/IController.h"
#include "translation/TranslationFactories.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Broker;

// One client of the broker: a connection of its own, so a unique name of its own.
class RawClient {
public:
    explicit RawClient(const std::string& address) : m_name(QStringLiteral("raw-client-%1").arg(++made())) {
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(address), m_name));
    }
    ~RawClient() { leave(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    QDBusMessage call(const QString& path, const char* interface, const char* method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(kServiceName, path, interface, method);
        m.setArguments(args);
        return m_bus->call(m);
    }
    QDBusMessage service(const char* method, const QVariantList& args = {}) {
        return call(kTokenServicePath, kTokenServiceInterface, method, args);
    }
    QDBusMessage classObjects(const char* method, const QVariantList& args = {}) {
        return call(kClassObjectsPath, kClassObjectsInterface, method, args);
    }
    QString createToken() {
        const QDBusMessage reply = classObjects(kCreateToken);
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return reply.arguments().value(0).value<QDBusObjectPath>().path();
    }
    QDBusMessage token(const QString& path, const char* method, const QVariantList& args = {}) {
        return call(path, kTokenInterface, method, args);
    }
    // Sent without waiting for the answer.
    QDBusPendingCall send(const char* method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(kServiceName, kClassObjectsPath, kClassObjectsInterface, method);
        m.setArguments(args);
        return m_bus->asyncCall(m);
    }
    // A round trip to the bus itself: once it is answered, the bus has routed every message
    // this client sent before it.
    void passBus() { static_cast<void>(m_bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"))); }
    void leave() {
        if (!m_bus) return;
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
    }

private:
    static std::atomic<int>& made() {
        static std::atomic<int> count{0};
        return count;
    }
    QString m_name;
    std::unique_ptr<QDBusConnection> m_bus;
};

QString errorOf(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
}
QString nameOf(HRESULT result) { return hresultErrorName(result); }

class BrokerOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<PrivateBus>(dir / "bus");
        ASSERT_FALSE(bus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", bus->address());
        VenbrookSeams seams;
        seams.makeTokenService = [this] {
            ++serviceMade;
            if (failServices > 0) {
                --failServices;
                throw TranslationLayerException(0, "Token Service Error", "Unable to open token service");
            }
            return std::make_unique<TokenServiceCore>(&accessor, createController(kBrokerModel));
        };
        seams.makeToken = [this] {
            if (failTokens.contains(++tokensAsked)) throw std::bad_alloc();
            return std::make_unique<TokenCore>(&accessor);
        };
        seams.sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
        serverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), kServerConnection));
        server = std::make_unique<VenbrookServer>(*serverBus, seams);
        QObject::connect(server.get(), &VenbrookServer::shutdownStarted, [this] { shutdownStarted = true; });
        ASSERT_EQ(server->start(), S_OK);
    }
    void TearDown() override {
        keeper.reset();
        server.reset();
        serverBus.reset();
        QDBusConnection::disconnectFromBus(kServerConnection);
        bus.reset();
    }

    // Runs `work` on a thread of its own, serving the broker on this one until it is done.
    template <class Work>
    auto asClient(Work work) {
        auto task = std::async(std::launch::async, std::move(work));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
        while (task.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (std::chrono::steady_clock::now() > deadline) ADD_FAILURE() << "client did not finish";
        }
        return task.get();
    }
    // A client that holds a token object, so the broker outlives the clients a test makes
    // and lets go one after the other.
    void holdBroker() {
        keeper = std::make_unique<RawClient>(bus->address());
        ASSERT_FALSE(asClient([this] { return keeper->createToken(); }).isEmpty());
    }
    // Lets the server see what the bus told it (clients that left).
    void settle() {
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    bool nameOwned() {
        return serverBus->interface()->isServiceRegistered(QString::fromLatin1(kServiceName)).value();
    }

    static constexpr const char* kServerConnection = "zel-test-server";
    TempDir dir;
    EnvironmentGuard env;
    std::unique_ptr<PrivateBus> bus;
    ScriptedAccessor accessor;
    std::unique_ptr<QDBusConnection> serverBus;
    std::unique_ptr<VenbrookServer> server;
    std::unique_ptr<RawClient> keeper;
    int serviceMade = 0;
    int failServices = 0;
    int tokensAsked = 0;
    QSet<int> failTokens;
    std::vector<std::chrono::milliseconds> pauses;
    bool shutdownStarted = false;
};

TEST_F(BrokerOnPrivateBus, TheBrokerModelReadsEachTokenOnceAsTheBrokerPublishesIt) {
    const QByteArray icon("\x00\xff\x41\x00\xff", 5);
    accessor.add(ScriptedAccessor::token("A1", "   ", true, false, icon));
    accessor.add(ScriptedAccessor::token("B2", " b ", false, true));
    const auto loaded = asClient([] {
        ComModelAccessor model;
        return model.getTokens();
    });
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->keys(), (QStringList{"A1", "B2"}));
    const TranslationTokenInfo& a = *loaded->value("A1");
    EXPECT_EQ(a.iconData(), icon) << "bytes 0x00 and 0xFF cross whole";
    EXPECT_EQ(a.iconType(), 7);
    EXPECT_EQ(a.label(), "A1") << "a blank label publishes the serial number";
    EXPECT_EQ(loaded->value("B2")->label(), " b ") << "untrimmed";
    EXPECT_EQ(a.url(), "https://A1.example");
    EXPECT_EQ(a.userId(), "user-A1");
    EXPECT_EQ(a.firstName(), "First A1");
    EXPECT_EQ(a.lastName(), "Last A1");
    EXPECT_EQ(a.interval(), 60);
    EXPECT_EQ(a.digits(), 8);
    EXPECT_TRUE(a.pinRequired());
    EXPECT_EQ(a.fobStyle(), 0);
    EXPECT_EQ(loaded->value("B2")->fobStyle(), 1);
    EXPECT_EQ(a.extendedAttributes(), "<DeviceSerialNumber>D</DeviceSerialNumber><X>A1</X>");
    // What the broker does not publish, whatever the token holds.
    EXPECT_TRUE(a.birthDate().isNull());
    EXPECT_TRUE(a.deathDate().isNull()) << "the broker carries 0: no date";
    EXPECT_EQ(a.algorithmType(), 0);
    EXPECT_EQ(a.eventCount(), 0);
    EXPECT_TRUE(a.deviceSerialNumber().isEmpty());
}

TEST_F(BrokerOnPrivateBus, TheSnapshotStaysAsItWasTakenAndOnlyCodesAreAskedFor) {
    holdBroker();
    accessor.add(ScriptedAccessor::token("A1"));
    auto made = asClient([] { return std::make_unique<ComModelAccessor>(); });
    accessor.add(ScriptedAccessor::token("C3"));  // added after the model was made
    asClient([&made] {
        ComModelAccessor& model = *made;
        EXPECT_TRUE(model.getTokenInfo("A1"));
        EXPECT_FALSE(model.getTokenInfo("C3"));
        EXPECT_FALSE(model.getTokenInfo("nothing"));
        EXPECT_EQ(model.getTokens(), model.getTokens()) << "the same map on every call";
        const std::vector<std::pair<const char*, std::function<void()>>> refused{
            {"getDllInfo", [&] { static_cast<void>(model.getDllInfo()); }},
            {"getDevices", [&] { static_cast<void>(model.getDevices()); }},
            {"getPlugins", [&] { static_cast<void>(model.getPlugins()); }},
            {"getDistributionTokens", [&] { static_cast<void>(model.getDistributionTokens("f", "p")); }},
            {"getTokenDevice", [&] { static_cast<void>(model.getTokenDevice("A1")); }},
            {"selectToken", [&] { model.selectToken("A1"); }},
        };
        for (const auto& [name, call] : refused) {
            SCOPED_TRACE(name);
            try {
                call();
                ADD_FAILURE();
            } catch (const TranslationLayerException& e) {
                EXPECT_EQ(e.code(), 0);
                EXPECT_EQ(e.message(), "not impled");
                EXPECT_TRUE(e.detail().isEmpty());
            }
        }
        made.reset();
        return 0;
    });
    const auto fresh = asClient([] { return ComModelAccessor().getTokens()->keys(); });
    EXPECT_EQ(fresh, (QStringList{"A1", "C3"})) << "a new model takes a new snapshot";
}

TEST_F(BrokerOnPrivateBus, EmptyPartsOfTheSerialListAndTokensThatCannotBeMadeAreLeftOut) {
    accessor.add(ScriptedAccessor::token(""));  // lists as an empty part before the others
    accessor.add(ScriptedAccessor::token("A1"));
    accessor.add(ScriptedAccessor::token("B2"));
    accessor.add(ScriptedAccessor::token("C3"));
    holdBroker();
    failTokens = {3};  // the object for B2 cannot be made (the keeper's was the first)
    const auto serials = asClient([] {
        RawClient raw(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString());
        static_cast<void>(raw.classObjects(kCreateZelTokenService));
        return raw.service("Serials").arguments().value(0).toString();
    });
    EXPECT_EQ(serials, ",A1,B2,C3");
    tokensAsked = 1;
    const auto keys = asClient([] { return ComModelAccessor().getTokens()->keys(); });
    EXPECT_EQ(keys, (QStringList{"A1", "C3"}));
}

TEST_F(BrokerOnPrivateBus, AFailingPropertyReadFailsTheModelWithTheBrokersResult) {
    accessor.add(ScriptedAccessor::token("A1"));
    accessor.undescribed.insert("A1");  // Init binds nothing, so its getters fail
    holdBroker();
    for (int i = 0; i < 2; ++i) {
        const auto failure = asClient([] {
            try {
                ComModelAccessor model;
            } catch (const TranslationLayerException& e) {
                return std::make_tuple(e.code(), e.message(), e.detail());
            }
            return std::make_tuple(0, QStringLiteral("made"), QString());
        });
        EXPECT_EQ(std::get<0>(failure), E_FAIL);
        EXPECT_TRUE(std::get<1>(failure).isEmpty());
        EXPECT_TRUE(std::get<2>(failure).isEmpty());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
    while (server->references() != 1 && std::chrono::steady_clock::now() < deadline) settle();
    EXPECT_EQ(server->references(), 1) << "the failed models' holds went with them";
}

TEST_F(BrokerOnPrivateBus, WithoutABrokerTheModelCannotStartEachTime) {
    // A bus without the broker: nothing answers the class objects.
    PrivateBus empty(dir / "empty-bus");
    for (const std::string& address : {empty.address(), std::string()}) {
        EnvironmentGuard moved;
        if (address.empty()) {
            moved.unset("DBUS_SESSION_BUS_ADDRESS");
            moved.unset("XDG_RUNTIME_DIR");
        } else {
            moved.set("DBUS_SESSION_BUS_ADDRESS", address);
        }
        for (int i = 0; i < 2; ++i) {
            try {
                ComModelAccessor model;
                ADD_FAILURE() << "made without a broker";
            } catch (const TranslationLayerException& e) {
                EXPECT_EQ(e.code(), 0);
                EXPECT_EQ(e.message(), "Error starting service");
                EXPECT_TRUE(e.detail().isEmpty());
            }
        }
    }
}

TEST_F(BrokerOnPrivateBus, TokenObjectsAnswerUnboundAndBoundAsTheTypeLibrarySays) {
    accessor.add(ScriptedAccessor::token("A1", "   ", true, false, QByteArray("\x00\xff", 2)));
    accessor.add(ScriptedAccessor::token("B2", " b ", true, true));
    accessor.add(ScriptedAccessor::token("C3", "c", false, false));
    asClient([this] {
        RawClient raw(bus->address());
        const QString path = raw.createToken();
        EXPECT_TRUE(path.startsWith(kTokenPathPrefix));
        // Unbound: every getter fails but the three that write nothing.
        for (const char* getter : {"serialNumber", "otpInterval", "isPinRequired", "url", "userId", "userFirstName",
                                   "userLastName", "label", "shouldPrependPin", "digits", "extendedAttributes"}) {
            EXPECT_EQ(errorOf(raw.token(path, getter)), nameOf(E_FAIL)) << getter;
        }
        EXPECT_EQ(raw.token(path, "deathDate").arguments().value(0).toLongLong(), 0);
        EXPECT_EQ(raw.token(path, "iconData").arguments().value(0).toByteArray(), QByteArray());
        EXPECT_EQ(raw.token(path, "iconType").arguments().value(0).toInt(), 0);
        EXPECT_EQ(errorOf(raw.token(path, "IsPinValid", {QString("1234")})), nameOf(E_FAIL));

        EXPECT_TRUE(errorOf(raw.token(path, "Init", {QString("A1")})).isEmpty());
        EXPECT_EQ(raw.token(path, "label").arguments().value(0).toString(), "A1") << "three blanks";
        EXPECT_EQ(raw.token(path, "iconData").arguments().value(0).toByteArray(), QByteArray("\x00\xff", 2));
        EXPECT_EQ(raw.token(path, "deathDate").arguments().value(0).toLongLong(), 0) << "no date is carried";
        // Bound to an unknown serial: fails and stays unbound.
        EXPECT_EQ(errorOf(raw.token(path, "Init", {QString("nothing")})), nameOf(E_FAIL));
        EXPECT_EQ(errorOf(raw.token(path, "serialNumber")), nameOf(E_FAIL));

        EXPECT_TRUE(errorOf(raw.token(path, "Init", {QString("B2")})).isEmpty());
        EXPECT_EQ(raw.token(path, "label").arguments().value(0).toString(), " b ");

        // IsPinValid: a PIN token takes empty or 4 to 8 characters; letters only when it is
        // typed before the tokencode (B2); a token without a PIN takes anything (C3).
        struct PinCase {
            const char* serial;
            const char* pin;
            bool valid;
        };
        const PinCase cases[] = {
            {"A1", "", true},          {"A1", "123", false},     {"A1", "1234", true},
            {"A1", "123456789", false}, {"A1", "12ab", false},   {"B2", "12ab", true},
            {"B2", "12345678", true},  {"B2", "12-4", false},    {"C3", "x", true},
        };
        for (const PinCase& c : cases) {
            EXPECT_TRUE(errorOf(raw.token(path, "Init", {QString(c.serial)})).isEmpty());
            const QDBusMessage reply = raw.token(path, "IsPinValid", {QString(c.pin)});
            EXPECT_EQ(reply.arguments().value(0).toBool(), c.valid) << c.serial << " " << c.pin;
        }
        EXPECT_TRUE(errorOf(raw.classObjects(kRelease, {QVariant::fromValue(QDBusObjectPath(path))})).isEmpty());
        EXPECT_FALSE(errorOf(raw.token(path, "label")).isEmpty()) << "a released object is gone";
        return 0;
    });
}

TEST_F(BrokerOnPrivateBus, EachClientGetsItsOwnTokencodes) {
    accessor.add(ScriptedAccessor::token("A1"));
    accessor.add(ScriptedAccessor::token("B2"));
    asClient([this] {
        RawClient first(bus->address());
        RawClient second(bus->address());
        static_cast<void>(first.classObjects(kCreateZelTokenService));
        static_cast<void>(second.classObjects(kCreateZelTokenService));
        EXPECT_EQ(first.service("getCurrentTokencode").arguments().value(0).toString(), QString())
            << "before any code";
        const QDBusMessage a = first.service("getCurrentCode", {QString("A1"), QString("11")});
        const QDBusMessage b = second.service("getCurrentCode", {QString("B2"), QString("22")});
        const QDBusMessage n = first.service("getNextCode", {QString("A1"), QString("11")});
        EXPECT_EQ(a.arguments().value(0).toString(), "11CA1#1");
        EXPECT_EQ(a.arguments().value(1).toInt(), 17);
        EXPECT_EQ(b.arguments().value(0).toString(), "22CB2#2");
        EXPECT_EQ(first.service("getCurrentTokencode").arguments().value(0).toString(), "CA1#1")
            << "not the other page's";
        EXPECT_EQ(first.service("getNextTokencode").arguments().value(0).toString(), "NA1#3");
        EXPECT_EQ(second.service("getCurrentTokencode").arguments().value(0).toString(), "CB2#2");
        EXPECT_EQ(second.service("getNextTokencode").arguments().value(0).toString(), QString());
        // A failed code leaves the kept tokencode as it was.
        EXPECT_EQ(errorOf(first.service("getCurrentCode", {QString("library-failure"), QString()})), nameOf(E_FAIL));
        EXPECT_EQ(errorOf(first.service("getCurrentCode", {QString("unexpected-failure"), QString()})),
                  nameOf(E_UNEXPECTED));
        EXPECT_EQ(first.service("getCurrentTokencode").arguments().value(0).toString(), "CA1#1");
        return 0;
    });
    EXPECT_EQ(accessor.lastPin, "11");
}

TEST_F(BrokerOnPrivateBus, TheModelsCodesAndTheFailuresTheyLeaveAs) {
    accessor.add(ScriptedAccessor::token("A1"));
    asClient([] {
        ComModelAccessor model;
        const TransPasscodePtr current = model.getCurrentCode("A1", "1234");
        EXPECT_EQ(current->GetPasscode(), "1234CA1#1");
        EXPECT_EQ(current->GetTokencode(), "CA1#1");
        EXPECT_EQ(current->GetTimeLeft(), 17);
        const TransPasscodePtr next = model.getNextCode("A1", "1234");
        EXPECT_EQ(next->GetTokencode(), "NA1#2");
        for (const auto& [serial, result] : {std::pair{"library-failure", E_FAIL}, {"unexpected-failure", E_UNEXPECTED}}) {
            try {
                static_cast<void>(model.getCurrentCode(serial, ""));
                ADD_FAILURE();
            } catch (const ComError& e) {
                EXPECT_EQ(e.error(), result) << serial;
            }
        }
        return 0;
    });
}

TEST_F(BrokerOnPrivateBus, TwoClientsShareOneServiceAndTheLastToLeaveEndsTheBroker) {
    const auto address = bus->address();
    auto first = std::make_unique<RawClient>(address);
    auto second = std::make_unique<RawClient>(address);
    const auto paths = asClient([&] {
        return std::make_pair(first->classObjects(kCreateZelTokenService).arguments().value(0).value<QDBusObjectPath>(),
                              second->classObjects(kCreateZelTokenService).arguments().value(0).value<QDBusObjectPath>());
    });
    EXPECT_EQ(paths.first.path(), kTokenServicePath);
    EXPECT_EQ(paths.second.path(), kTokenServicePath);
    EXPECT_EQ(serviceMade, 1) << "one object for all clients";
    const QString token = asClient([&] { return second->createToken(); });
    EXPECT_EQ(server->references(), 3);

    asClient([&] {
        EXPECT_TRUE(errorOf(first->classObjects(kRelease, {QVariant::fromValue(paths.first)})).isEmpty());
        EXPECT_EQ(errorOf(first->classObjects(kRelease, {QVariant::fromValue(paths.first)})), nameOf(E_FAIL))
            << "nothing left to release";
        EXPECT_EQ(errorOf(first->classObjects(kRelease, {QVariant::fromValue(QDBusObjectPath(token))})),
                  nameOf(E_FAIL))
            << "another client's token";
        return 0;
    });
    const auto released = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
    while (server->references() != 2 && std::chrono::steady_clock::now() < released) settle();
    EXPECT_EQ(server->references(), 2);
    EXPECT_FALSE(shutdownStarted);
    first.reset();
    settle();
    EXPECT_FALSE(shutdownStarted);

    second->leave();  // its hold and its token go with it
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
    while (!shutdownStarted && std::chrono::steady_clock::now() < deadline) settle();
    EXPECT_TRUE(shutdownStarted);
    EXPECT_EQ(server->references(), 0);
    EXPECT_FALSE(nameOwned()) << "the name is dropped at once";
    EXPECT_EQ(server->run(), 0);
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{kShutdownPause});
}

TEST_F(BrokerOnPrivateBus, AFailedCreationIsNotRemembered) {
    failServices = 1;
    auto holder = std::make_unique<RawClient>(bus->address());
    const QString token = asClient([&] { return holder->createToken(); });  // keeps the broker up
    ASSERT_FALSE(token.isEmpty());
    asClient([&] {
        RawClient client(bus->address());
        EXPECT_EQ(errorOf(client.classObjects(kCreateZelTokenService)), nameOf(E_OUTOFMEMORY));
        EXPECT_TRUE(errorOf(client.classObjects(kCreateZelTokenService)).isEmpty()) << "tried again";
        EXPECT_EQ(client.service("Serials").type(), QDBusMessage::ReplyMessage);
        return 0;
    });
    EXPECT_EQ(serviceMade, 2);
    EXPECT_FALSE(shutdownStarted);
}

TEST_F(BrokerOnPrivateBus, AFailedCreationWithNothingHeldEndsTheBroker) {
    failServices = 1;
    asClient([&] {
        RawClient client(bus->address());
        EXPECT_EQ(errorOf(client.classObjects(kCreateZelTokenService)), nameOf(E_OUTOFMEMORY));
        return 0;
    });
    EXPECT_TRUE(shutdownStarted);
    EXPECT_FALSE(nameOwned()) << "the next activation starts a new broker";
    EXPECT_EQ(server->run(), 0);
}

// Serves the broker on this thread until every call is answered.
void serveUntilAnswered(const std::vector<QDBusPendingCall>& calls) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
    const auto answered = [&calls] {
        return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall& c) { return c.isFinished(); });
    };
    while (!answered() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_TRUE(answered());
}

// The last reference goes and, right behind it on the same connection, new objects are asked
// for: the bus routes all of it to this broker before the broker has read the release. The
// broker drops its name first and then answers each creation as stopping, so that the
// client activates again instead of failing, and nothing is made in a broker that ends.
TEST_F(BrokerOnPrivateBus, CreationsThatReachTheBrokerWhileItEndsAreAnsweredAsStopping) {
    RawClient client(bus->address());
    const auto service = asClient([&] {
        return client.classObjects(kCreateZelTokenService).arguments().value(0).value<QDBusObjectPath>();
    });
    ASSERT_EQ(server->references(), 1);
    // This thread serves the broker: until it does again, the broker reads nothing.
    const std::vector<QDBusPendingCall> calls{client.send(kRelease, {QVariant::fromValue(service)}),
                                              client.send(kCreateZelTokenService), client.send(kCreateToken)};
    client.passBus();
    ASSERT_TRUE(nameOwned()) << "all of it reached the broker while it still had its name";
    serveUntilAnswered(calls);
    EXPECT_TRUE(errorOf(calls[0].reply()).isEmpty());
    EXPECT_EQ(errorOf(calls[1].reply()), nameOf(CO_E_SERVER_STOPPING));
    EXPECT_EQ(errorOf(calls[2].reply()), nameOf(CO_E_SERVER_STOPPING));
    EXPECT_EQ(calls[1].reply().errorMessage(), "0x80004008");
    EXPECT_TRUE(shutdownStarted);
    EXPECT_FALSE(nameOwned()) << "the name went before the answers";
    EXPECT_EQ(server->references(), 0) << "nothing was made in a broker that ends";
    EXPECT_EQ(serviceMade, 1);
    EXPECT_EQ(tokensAsked, 0);
    EXPECT_EQ(server->run(), 0) << "every call answered, the run ends at once";
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{kShutdownPause});
}

// A broker model made exactly as the broker ends: its activation reaches the ending broker,
// which refuses it as stopping; the model activates once more and meets the fresh broker that
// the bus would start (here another server, which takes the free name as the ending one
// drops it). Over many rounds, each model is made and answers codes: never "Error starting
// service".
TEST_F(BrokerOnPrivateBus, AModelMadeWhileTheBrokerEndsActivatesAFreshOne) {
    accessor.add(ScriptedAccessor::token("A1"));
    constexpr int kRounds = 12;
    // How long a model's thread is given to connect and send its activation while the broker
    // reads nothing.
    constexpr auto kActivationSent = std::chrono::milliseconds(150);
    std::vector<std::unique_ptr<QDBusConnection>> connections;
    std::vector<std::unique_ptr<VenbrookServer>> servers;
    VenbrookSeams seams;
    seams.makeTokenService = [this] {
        ++serviceMade;
        return std::make_unique<TokenServiceCore>(&accessor, createController(kBrokerModel));
    };
    seams.makeToken = [this] { return std::make_unique<TokenCore>(&accessor); };
    seams.sleep = [](std::chrono::milliseconds) {};
    VenbrookServer* current = server.get();
    // The fresh broker takes the name the moment the ending one drops it.
    std::function<void()> startFresh;
    int freshStarted = 0;
    startFresh = [&] {
        const QString name = QStringLiteral("zel-test-fresh-%1").arg(++freshStarted);
        connections.push_back(std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), name)));
        servers.push_back(std::make_unique<VenbrookServer>(*connections.back(), seams));
        QObject::connect(servers.back().get(), &VenbrookServer::shutdownStarted, startFresh);
        EXPECT_EQ(servers.back()->start(), S_OK);
        current = servers.back().get();
    };
    QObject::connect(server.get(), &VenbrookServer::shutdownStarted, startFresh);

    auto holder = std::make_unique<RawClient>(bus->address());
    auto held = asClient([&] {
        return holder->classObjects(kCreateZelTokenService).arguments().value(0).value<QDBusObjectPath>();
    });
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        VenbrookServer* ending = current;
        ASSERT_EQ(ending->references(), 1);
        // The holder lets go and a model is made at once; the broker reads neither yet.
        const QDBusPendingCall released = holder->send(kRelease, {QVariant::fromValue(held)});
        holder->passBus();
        auto model = std::async(std::launch::async, [] { return std::make_unique<ComModelAccessor>(); });
        std::this_thread::sleep_for(kActivationSent);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
        while (model.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_EQ(model.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
        std::unique_ptr<ComModelAccessor> made;
        try {
            made = model.get();
        } catch (const TranslationLayerException& e) {
            FAIL() << e.message().toStdString();
        }
        EXPECT_TRUE(ending->ending());
        EXPECT_NE(current, ending) << "a fresh broker serves the model";
        EXPECT_EQ(current->references(), 1) << "the model holds the fresh broker";
        EXPECT_EQ(made->getTokens()->keys(), QStringList{"A1"});
        // The model becomes the holder of the next round.
        const auto code = asClient([&made] { return made->getCurrentCode("A1", "1234")->GetTokencode(); });
        EXPECT_TRUE(code.startsWith("CA1#"));
        serveUntilAnswered({released});
        holder = std::make_unique<RawClient>(bus->address());
        held = asClient([&] {
            return holder->classObjects(kCreateZelTokenService).arguments().value(0).value<QDBusObjectPath>();
        });
        asClient([&made] {
            made.reset();
            return 0;
        });
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
        while (current->references() != 1 && std::chrono::steady_clock::now() < settled) settle();
    }
    EXPECT_EQ(freshStarted, kRounds);
    holder.reset();
    for (auto& s : servers) s.reset();
    for (int i = 1; i <= freshStarted; ++i) QDBusConnection::disconnectFromBus(QStringLiteral("zel-test-fresh-%1").arg(i));
}

// Each interface as a list of "interface member(direction type, ...)" lines, the bus's own
// interfaces left out.
QStringList membersOf(const QString& xml) {
    QStringList members;
    QXmlStreamReader reader(xml);
    QString interface;
    QString member;
    QStringList args;
    while (!reader.atEnd()) {
        reader.readNext();
        const QString name = reader.name().toString();
        if (reader.isStartElement() && name == "interface") interface = reader.attributes().value("name").toString();
        if (reader.isStartElement() && (name == "method" || name == "signal")) {
            member = name + " " + reader.attributes().value("name").toString();
            args.clear();
        }
        if (reader.isStartElement() && name == "arg") {
            args << reader.attributes().value("direction").toString() + " " + reader.attributes().value("type").toString();
        }
        if (reader.isEndElement() && (name == "method" || name == "signal") && interface.startsWith("Zel.")) {
            members << interface + " " + member + "(" + args.join(", ") + ")";
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return members;
}

TEST_F(BrokerOnPrivateBus, TheObjectsOfferTheTypeLibrarysMembers) {
    holdBroker();
    QFile file(BROKER_TYPE_LIBRARY);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList declared = membersOf(QString::fromUtf8(file.readAll()));
    const QStringList offered = asClient([this] {
        RawClient raw(bus->address());
        QStringList all;
        for (const QString& path : {QString(kClassObjectsPath), QString(kTokenServicePath), raw.createToken()}) {
            const QDBusMessage reply = raw.call(path, "org.freedesktop.DBus.Introspectable", "Introspect");
            all << membersOf(reply.arguments().value(0).toString());
        }
        return all;
    });
    EXPECT_EQ(offered, declared);
    EXPECT_EQ(declared.size(), 3 + 6 + 1 + 16);
}

// Two clients computing codes at once, each from its own model on its own thread, while the
// broker serves them on this one: each code's tokencode is its own passcode's.
TEST_F(BrokerOnPrivateBus, TwoModelsComputeCodesAtOnce) {
    accessor.add(ScriptedAccessor::token("A1"));
    accessor.add(ScriptedAccessor::token("B2"));
    constexpr int kRounds = 40;
    const auto run = [](QString serial, QString pin) {
        return std::async(std::launch::async, [serial, pin] {
            ComModelAccessor model;
            int consistent = 0;
            for (int i = 0; i < kRounds; ++i) {
                const TransPasscodePtr code = model.getCurrentCode(serial, pin);
                if (code->GetPasscode() == pin + code->GetTokencode() && code->GetTokencode().contains(serial)) {
                    ++consistent;
                }
            }
            return consistent;
        });
    };
    auto first = run("A1", "1111");
    auto second = run("B2", "2222");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
    while ((first.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready ||
            second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(first.get(), kRounds);
    EXPECT_EQ(second.get(), kRounds);
}

// Two threads share one model (as the next-code worker and the dialogs' thread do), each asking
// for codes of its own token while the broker serves them on this one: each code's tokencode
// is its own passcode's, never the one the other thread's code left with the broker.
TEST_F(BrokerOnPrivateBus, TwoThreadsSharingOneModelEachGetTheirOwnCodesTokencode) {
    accessor.add(ScriptedAccessor::token("A1"));
    accessor.add(ScriptedAccessor::token("B2"));
    auto model = asClient([] { return std::make_unique<ComModelAccessor>(); });
    constexpr int kRounds = 60;
    const auto run = [&model](QString serial, QString pin, bool next) {
        return std::async(std::launch::async, [&model, serial, pin, next] {
            int consistent = 0;
            for (int i = 0; i < kRounds; ++i) {
                const TransPasscodePtr code =
                    next ? model->getNextCode(serial, pin) : model->getCurrentCode(serial, pin);
                if (code->GetPasscode() == pin + code->GetTokencode() && code->GetTokencode().contains(serial)) {
                    ++consistent;
                }
            }
            return consistent;
        });
    };
    auto first = run("A1", "1111", false);
    auto second = run("B2", "2222", false);
    auto third = run("A1", "3333", true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
    const auto ready = [](auto& task) {
        return task.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    };
    while (!(ready(first) && ready(second) && ready(third)) && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(first.get(), kRounds);
    EXPECT_EQ(second.get(), kRounds);
    EXPECT_EQ(third.get(), kRounds);
    asClient([&model] {
        model.reset();
        return 0;
    });
}

// A broker model whose owner is about to let go of it ends a code call in flight at once,
// without the broker's answer, and every later one; other clients are not touched.
TEST_F(BrokerOnPrivateBus, ACancelledModelEndsItsCodeCallsWithoutTheBroker) {
    accessor.add(ScriptedAccessor::token("A1"));
    auto model = asClient([] { return std::make_unique<ComModelAccessor>(); });
    // This thread serves the broker: until it does, the broker reads nothing, so the call waits.
    auto waiting = std::async(std::launch::async, [&model] {
        try {
            static_cast<void>(model->getNextCode("A1", "1234"));
        } catch (const ComError& e) {
            return e.error();
        }
        return S_OK;
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "the call waits";
    model->cancelCalls();
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kBusWaitMs)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), RPC_E_CALL_CANCELED);
    try {
        static_cast<void>(model->getCurrentCode("A1", "1234"));
        ADD_FAILURE() << "a code after the cancel";
    } catch (const ComError& e) {
        EXPECT_EQ(e.error(), RPC_E_CALL_CANCELED);
    }
    EXPECT_EQ(hresultErrorName(RPC_E_CALL_CANCELED), "Zel.Venbrook.Error.RPC_E_CALL_CANCELED");
    const auto other = asClient([] { return ComModelAccessor().getCurrentCode("A1", "99")->GetPasscode(); });
    EXPECT_TRUE(other.startsWith("99CA1#"));
    asClient([&model] {
        model.reset();
        return 0;
    });
}

}  // namespace
}  // namespace zel::test
