// The venbrook program over the real store plug-in, on a private bus that dbus-run-session
// starts with the test's settings root and XDG_DATA_HOME, after `venbrook -RegServerPerUser`:
// the first call starts the broker; its serials, token properties and codes equal the
// in-process model's over the same store at the test time provider's one instant; the
// registration switches; the broker's end once its last client leaves or is killed; a model
// made exactly as the broker ends, served by a fresh one; a creation that fails in the broker
// and is not remembered; and a caller under another user id, refused with nothing computed.

#include "PrivateBus.h"
#include "TranslationStoreFixture.h"

#include "harness/Process.h"
#include "translation/BrokerBus.h"
#include "translation/ComModelAccessor.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Broker;

const StoredToken kPinToken = [] {
    StoredToken t;
    t.serial = QStringLiteral("000200000001");
    t.label = QString::fromUtf8("Caf\u00e9 \u2615");
    t.deathDate = QStringLiteral("20310101");
    t.pinRequired = true;
    t.url = QStringLiteral("https://bank.example/login");
    t.userId = QStringLiteral("jdoe");
    t.firstName = QString::fromUtf8("Zo\u00eb");
    t.lastName = QStringLiteral("Doe");
    t.extraAttributes = QStringLiteral("<TOOLBAR_SITEURL1>bank.example</TOOLBAR_SITEURL1>"
                                       "<DeviceSerialNumber>SN-1</DeviceSerialNumber>");
    t.interval = 30;
    t.digits = 6;
    return t;
}();
const StoredToken kBlank = [] {
    StoredToken t = labelled(QStringLiteral("000200000002"), QStringLiteral("   "));
    t.fobStyle = true;
    return t;
}();
const StoredToken kPlain = labelled(QStringLiteral("000200000003"), QStringLiteral("Work"));

// The engine tests' scripted plug-in, which a broker reads its script from a file for.
constexpr const char* kScriptedPluginGuid = "{5c41b7ed-0000-4000-8000-0000000000b7}";
constexpr const char* kScriptVariable = "ZEL_SCRIPTED_PLUGIN_SCRIPT";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class VenbrookOverStore : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        env.set("XDG_DATA_DIRS", (dir / "machine-data").string());
    }
    void TearDown() override {
        releaseTranslationLayerAccessor(kBrokerModel);
        privateBus.reset();
        TranslationOverStore::TearDown();
    }

    // Registers the broker for this user and starts the bus that will activate it.
    void startBus(const std::filesystem::path& config = {}) {
        const ProcessResult registered = runProcess({VENBROOK_PROGRAM, "-RegServerPerUser"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        privateBus = std::make_unique<PrivateBus>(dir / "bus", config);
        ASSERT_FALSE(privateBus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", privateBus->address());
    }

    std::filesystem::path userServiceFile() const { return userData / "dbus-1/services" / kServiceFileName; }
    std::filesystem::path machineServiceFile() const {
        return dir / "machine-data/dbus-1/services" / kServiceFileName;
    }

    std::unique_ptr<PrivateBus> privateBus;
};

TEST_F(VenbrookOverStore, TheFirstCallStartsTheBrokerWhichAnswersAsTheInProcessModel) {
    store({kPinToken, kBlank, kPlain});
    startBus();
    EXPECT_EQ(privateBus->brokerPid(), 0) << "nothing runs before the first call";
    ITranslationLayerAccessor* broker = getTranslationLayerAccessor(kBrokerModel);
    EXPECT_NE(privateBus->brokerPid(), 0);
    ITranslationLayerAccessor* local = getTranslationLayerAccessor(kInProcessModel);

    const TransTokenMapPtr tokens = broker->getTokens();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->keys(), local->getTokens()->keys());
    for (const StoredToken& t : {kPinToken, kBlank, kPlain}) {
        SCOPED_TRACE(t.serial.toStdString());
        const TransTokenPtr got = tokens->value(t.serial);
        const TransTokenPtr want = local->getTokenInfo(t.serial);
        ASSERT_TRUE(got);
        ASSERT_TRUE(want);
        EXPECT_EQ(got->serialNumber(), want->serialNumber());
        EXPECT_EQ(got->label(), want->displayName());
        EXPECT_EQ(got->iconData(), want->iconData());
        EXPECT_EQ(got->iconType(), want->iconType());
        EXPECT_EQ(got->interval(), want->interval());
        EXPECT_EQ(got->digits(), want->digits());
        EXPECT_EQ(got->pinRequired(), want->pinRequired());
        EXPECT_EQ(got->fobStyle(), want->fobStyle());
        EXPECT_EQ(got->url(), want->url());
        EXPECT_EQ(got->userId(), want->userId());
        EXPECT_EQ(got->firstName(), want->firstName());
        EXPECT_EQ(got->lastName(), want->lastName());
        EXPECT_EQ(got->extendedAttributes(), want->extendedAttributes());
        EXPECT_TRUE(got->deathDate().isNull());
        EXPECT_TRUE(got->birthDate().isNull());
        EXPECT_TRUE(got->deviceSerialNumber().isEmpty());

        const QString pin = t.pinRequired ? QStringLiteral("1234") : QString();
        for (bool next : {false, true}) {
            const TransPasscodePtr remote = next ? broker->getNextCode(t.serial, pin) : broker->getCurrentCode(t.serial, pin);
            const TransPasscodePtr inProcess = next ? local->getNextCode(t.serial, pin) : local->getCurrentCode(t.serial, pin);
            EXPECT_EQ(remote->GetPasscode(), inProcess->GetPasscode()) << next;
            EXPECT_EQ(remote->GetTokencode(), inProcess->GetTokencode()) << next;
            EXPECT_EQ(remote->GetTimeLeft(), inProcess->GetTimeLeft()) << next;
            EXPECT_FALSE(remote->GetTokencode().isEmpty());
        }
    }
    EXPECT_EQ(tokens->value(kBlank.serial)->label(), kBlank.serial) << "three blanks";

    // A PIN of the wrong length fails in the broker's library: E_FAIL, as a broker call error.
    try {
        static_cast<void>(broker->getCurrentCode(kPinToken.serial, "12"));
        ADD_FAILURE();
    } catch (const ComError& e) {
        EXPECT_EQ(e.error(), E_FAIL);
    }
}

// Serials as one client reads them.
QString serialsOn(const std::string& address) {
    const QString name = QStringLiteral("zel-test-serials");
    QString serials;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
        const auto call = [&bus](const char* path, const char* interface, const char* method) {
            return bus.call(QDBusMessage::createMethodCall(kServiceName, path, interface, method));
        };
        static_cast<void>(call(kClassObjectsPath, kClassObjectsInterface, kCreateZelTokenService));
        serials = call(kTokenServicePath, kTokenServiceInterface, "Serials").arguments().value(0).toString();
    }
    QDBusConnection::disconnectFromBus(name);
    return serials;
}

TEST_F(VenbrookOverStore, SerialsOfNoTokensAndOfTwo) {
    startBus();
    EXPECT_EQ(serialsOn(privateBus->address()), QString());
    ASSERT_TRUE(waitForProcessEnd(privateBus->brokerPid()));
    store({kPlain, kPinToken});
    EXPECT_EQ(serialsOn(privateBus->address()), kPinToken.serial + "," + kPlain.serial);
}

// The bus starts the broker for any call to its name, also one that takes no reference: a
// peer's ping or an introspection. Such a broker holds none and ends after its idle time, and
// the next call starts a fresh one.
TEST_F(VenbrookOverStore, ABrokerStartedByACallThatTakesNoReferenceEndsAfterItsIdleTime) {
    startBus();
    struct NoReferenceCall {
        const char* path;
        const char* interface;
        const char* method;
    };
    const NoReferenceCall calls[] = {
        {"/", "org.freedesktop.DBus.Peer", "Ping"},
        {kClassObjectsPath, "org.freedesktop.DBus.Introspectable", "Introspect"},
    };
    const QString name = QStringLiteral("zel-test-no-reference");
    for (const NoReferenceCall& c : calls) {
        SCOPED_TRACE(c.method);
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(privateBus->address()), name);
            const QDBusMessage reply =
                bus.call(QDBusMessage::createMethodCall(kServiceName, c.path, c.interface, c.method));
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        }
        QDBusConnection::disconnectFromBus(name);
        const pid_t started = privateBus->brokerPid();
        ASSERT_NE(started, 0) << "the call started the broker";
        EXPECT_TRUE(waitForProcessEnd(started)) << "a broker that holds nothing ends";
    }
    EXPECT_EQ(serialsOn(privateBus->address()), QString()) << "the next call starts a fresh broker";
}

// The broker is no desktop application: a help topic is handed to the desktop's opener (here a
// stand-in on PATH that writes down its arguments), and only a topic of the help folder.
TEST_F(VenbrookOverStore, AHelpTopicOfTheHelpFolderGoesToTheDesktopsOpenerAndNothingElse) {
    const std::filesystem::path install = dir / "desktop-install";
    const std::filesystem::path help = install / "help";
    std::filesystem::create_directories(help);
    std::ofstream(help / "index.htm") << "<html></html>";
    std::ofstream(install / "secret.htm") << "not help";
    std::filesystem::create_symlink(install / "secret.htm", help / "linked.htm");
    std::filesystem::create_directories(help / "folder.htm");
    auto desktop = desktopMachine();
    desktop.setValue(QStringLiteral("InstallDir"), QString::fromStdString(install.string()) + "/");
    desktop.sync();
    const std::filesystem::path opened = dir / "opened.txt";
    const std::filesystem::path tools = dir / "tools";
    std::filesystem::create_directories(tools);
    {
        std::ofstream opener(tools / "xdg-open");
        opener << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << opened.string() << "'; done\n";
    }
    std::filesystem::permissions(tools / "xdg-open", std::filesystem::perms::owner_all);
    env.set("PATH", tools.string() + ":" + qEnvironmentVariable("PATH").toStdString());
    startBus();

    const QString name = QStringLiteral("zel-test-help");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(privateBus->address()), name);
        const auto call = [&bus](const char* path, const char* interface, const char* method,
                                 const QVariantList& args) {
            QDBusMessage message = QDBusMessage::createMethodCall(kServiceName, path, interface, method);
            message.setArguments(args);
            return bus.call(message);
        };
        static_cast<void>(call(kClassObjectsPath, kClassObjectsInterface, kCreateZelTokenService, {}));
        // Refused, each answered as a success all the same; the topic of the folder last.
        for (const char* topic : {"../secret.htm", "help/../index.htm", "/etc/hostname", "linked.htm", "folder.htm",
                                  "missing.htm", ".", "index.htm; touch pwned", "", "Index.HTM"}) {
            const QDBusMessage reply =
                call(kTokenServicePath, kTokenServiceInterface, "displayHelpTopic", {QString(topic)});
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << topic;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
        while (readFile(opened).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Whatever else was going to be opened has had time to be.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    QDBusConnection::disconnectFromBus(name);
    const std::string index = std::filesystem::canonical(help / "index.htm").string();
    EXPECT_EQ(readFile(opened), index + "\n") << "the folder's page, in lower case, and nothing else";
}

TEST_F(VenbrookOverStore, TheSwitchTable) {
    struct SwitchCase {
        std::vector<std::string> arguments;
        int exitCode;
        bool userFile;
        bool machineFile;
    };
    env.unset("DBUS_SESSION_BUS_ADDRESS");
    env.unset("DBUS_STARTER_ADDRESS");
    env.set("XDG_RUNTIME_DIR", (dir / "no-runtime").string());
    const SwitchCase cases[] = {
        {{"-RegServerPerUser"}, 0, true, false},
        {{"-UNREGSERVERPERUSER"}, 0, false, false},
        {{"/regserverperuser"}, 0, true, false},
        {{"other", "/UnRegServerPerUser", "-RegServer"}, 0, false, false},  // the first switch decides
        {{"-RegServer"}, 0, false, true},
        {{"/unregserver"}, 0, false, false},
        {{"/RegServer"}, 0, false, true},
        {{"-UnregServer"}, 0, false, false},
        // Not switches: the program serves, and without a bus that fails.
        {{"RegServer"}, 1, false, false},
        {{"-RegServerX"}, 1, false, false},
        {{}, 1, false, false},
    };
    for (const SwitchCase& c : cases) {
        std::vector<std::string> argv{VENBROOK_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult run = runProcess(argv);
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.back();
        EXPECT_EQ(run.exitCode, c.exitCode) << shown;
        EXPECT_EQ(std::filesystem::exists(userServiceFile()), c.userFile) << shown;
        EXPECT_EQ(std::filesystem::exists(machineServiceFile()), c.machineFile) << shown;
        if (c.exitCode != 0) {
            EXPECT_NE(run.err.find("0x80004005"), std::string::npos) << shown << run.err;
        }
    }
    ASSERT_EQ(runProcess({VENBROOK_PROGRAM, "-RegServerPerUser"}).exitCode, 0);
    EXPECT_EQ(readFile(userServiceFile()),
              std::string("[D-BUS Service]\nName=Zel.Venbrook\nExec=") + VENBROOK_PROGRAM + "\n");

    // A folder that cannot be made: 1, and the HRESULT on standard error.
    std::ofstream(dir / "a-file") << "x";
    env.set("XDG_DATA_DIRS", (dir / "a-file").string());
    const ProcessResult refused = runProcess({VENBROOK_PROGRAM, "-RegServer"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("0x80070005"), std::string::npos) << refused.err;
}

// A client in a process of its own that holds the token service until it is killed.
pid_t startHoldingClient(const std::filesystem::path& marker) {
    const std::string script =
        "import dbus, sys, time\n"
        "bus = dbus.SessionBus()\n"
        "bus.call_blocking('Zel.Venbrook', '/ClassObjects', 'Zel.Venbrook.ClassObjects', 'CreateZelTokenService', '', [])\n"
        "open(sys.argv[1], 'w').close()\n"
        "time.sleep(600)\n";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(kSystemPython, kSystemPython, "-c", script.c_str(), marker.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

TEST_F(VenbrookOverStore, TheBrokerEndsOnceItsLastClientLeavesOrIsKilled) {
    store({kPlain});
    startBus();
    // Two clients share the one broker; the first to leave does not end it.
    const pid_t holder = startHoldingClient(dir / "held");
    ASSERT_TRUE(std::filesystem::exists(dir / "held"));
    const pid_t broker = privateBus->brokerPid();
    ASSERT_NE(broker, 0);
    ITranslationLayerAccessor* model = getTranslationLayerAccessor(kBrokerModel);
    EXPECT_EQ(privateBus->brokerPid(), broker) << "the same broker serves both";
    EXPECT_FALSE(model->getCurrentCode(kPlain.serial, QString())->GetTokencode().isEmpty());
    releaseTranslationLayerAccessor(kBrokerModel);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(::kill(broker, 0), 0) << "another client still holds it";

    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_TRUE(waitForProcessEnd(broker)) << "killed, its hold went with it";
    EXPECT_EQ(privateBus->brokerPid(), 0);

    // The next activation starts a new broker.
    EXPECT_FALSE(getTranslationLayerAccessor(kBrokerModel)->getTokens()->isEmpty());
    const pid_t second = privateBus->brokerPid();
    EXPECT_NE(second, 0);
    releaseTranslationLayerAccessor(kBrokerModel);
    EXPECT_TRUE(waitForProcessEnd(second)) << "the last client left";
}

// A model made exactly as the broker ends: the broker is held still while its last client
// leaves and a new model sends its activation, so that the bus routes both to it before it has
// read either; then it runs on. It ends, drops its name and refuses the activation as stopping,
// and the model activates once more: a fresh broker serves it. The same without holding the
// broker still, where the two meet wherever they happen to. Never "Error starting service".
TEST_F(VenbrookOverStore, AModelMadeAsTheBrokerEndsIsServedByAFreshBroker) {
    store({kPlain});
    startBus();
    // How long the bus is given to see the client leave, and the model's thread to connect
    // and send its activation.
    constexpr auto kLeaveSeen = std::chrono::milliseconds(100);
    constexpr auto kActivationSent = std::chrono::milliseconds(200);
    constexpr int kRounds = 8;
    auto holding = std::make_unique<ComModelAccessor>();
    const QString wanted = getTranslationLayerAccessor(kInProcessModel)->getCurrentCode(kPlain.serial, QString())->GetTokencode();
    releaseTranslationLayerAccessor(kInProcessModel);
    for (int round = 0; round < 2 * kRounds; ++round) {
        SCOPED_TRACE(round);
        const bool heldStill = round < kRounds;
        const pid_t ending = privateBus->brokerPid();
        ASSERT_GT(ending, 0);
        if (heldStill) ::kill(ending, SIGSTOP);
        holding.reset();  // the broker's last client leaves
        if (heldStill) std::this_thread::sleep_for(kLeaveSeen);
        auto made = std::async(std::launch::async, [] { return std::make_unique<ComModelAccessor>(); });
        if (heldStill) {
            std::this_thread::sleep_for(kActivationSent);
            ::kill(ending, SIGCONT);
        }
        try {
            holding = made.get();
        } catch (const TranslationLayerException& e) {
            FAIL() << e.message().toStdString();
        }
        EXPECT_EQ(holding->getCurrentCode(kPlain.serial, QString())->GetTokencode(), wanted);
        if (heldStill) {
            EXPECT_TRUE(waitForProcessEnd(ending)) << "the broker the client left has ended";
            EXPECT_NE(privateBus->brokerPid(), ending);
        }
    }
    const pid_t last = privateBus->brokerPid();
    holding.reset();
    EXPECT_TRUE(waitForProcessEnd(last));
}

// The token library in the broker cannot open: a plug-in in the registry breaks the interface
// as it describes itself (the library opens whatever else is amiss: a missing store, unusable
// settings or folders leave it with fewer tokens, not without a service). The first creation
// fails, E_OUTOFMEMORY on the bus and "Error starting service" in the broker model, and the
// broker, holding nothing, ends. Nothing of the failure stays: once the plug-in is mended,
// the next activation serves the store's tokens and codes.
TEST_F(VenbrookOverStore, AFailedCreationIsNotRemembered) {
    store({kPlain});
    const std::filesystem::path script = dir / "scripted-plugin-script";
    const auto writeScript = [&script](bool broken) {
        std::ofstream(script) << "guid\t" << kScriptedPluginGuid << "\n" << (broken ? "break\n" : "");
    };
    writeScript(true);
    env.set(kScriptVariable, script.string());
    auto machine = libraryMachine();
    machine.setValue(QStringLiteral("Plugins/%1/path").arg(kScriptedPluginGuid), QStringLiteral(SCRIPTED_PLUGIN));
    machine.sync();
    startBus();

    const QString name = QStringLiteral("zel-test-creation");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(privateBus->address()), name);
        const QDBusMessage made = bus.call(QDBusMessage::createMethodCall(kServiceName, kClassObjectsPath,
                                                                          kClassObjectsInterface, kCreateZelTokenService));
        EXPECT_EQ(made.errorName(), hresultErrorName(E_OUTOFMEMORY));
    }
    QDBusConnection::disconnectFromBus(name);
    const pid_t failed = privateBus->brokerPid();
    if (failed > 0) {
        EXPECT_TRUE(waitForProcessEnd(failed)) << "a broker that holds nothing ends";
    }
    try {
        static_cast<void>(getTranslationLayerAccessor(kBrokerModel));
        ADD_FAILURE() << "made over a library that cannot open";
    } catch (const TranslationLayerException& e) {
        EXPECT_EQ(e.message(), "Error starting service");
    }

    writeScript(false);
    ITranslationLayerAccessor* broker = getTranslationLayerAccessor(kBrokerModel);
    ASSERT_TRUE(broker->getTokens());
    EXPECT_EQ(broker->getTokens()->keys(), QStringList{kPlain.serial});
    const QString wanted =
        getTranslationLayerAccessor(kInProcessModel)->getCurrentCode(kPlain.serial, QString())->GetTokencode();
    EXPECT_EQ(broker->getCurrentCode(kPlain.serial, QString())->GetTokencode(), wanted);
}

TEST_F(VenbrookOverStore, ACallerUnderAnotherUserIsRefusedWithNothingComputed) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a client under another user id";
    store({kPlain});
    const std::filesystem::path config = dir / "bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="*"/></policy>
</busconfig>
)";
    startBus(config);
    const auto asNobody = [this](const std::vector<std::string>& call) {
        std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "dbus-send",
                                      "--session", "--print-reply", "--dest=Zel.Venbrook"};
        argv.insert(argv.end(), call.begin(), call.end());
        return runProcess(argv);
    };
    for (const std::vector<std::string>& call : std::vector<std::vector<std::string>>{
             {kClassObjectsPath, "Zel.Venbrook.ClassObjects.CreateZelTokenService"},
             {kTokenServicePath, "Zel.Venbrook.IZelTokenService.Serials"},
             {kTokenServicePath, "Zel.Venbrook.IZelTokenService.getCurrentCode",
              "string:" + kPlain.serial.toStdString(), "string:"}}) {
        const ProcessResult refused = asNobody(call);
        EXPECT_NE(refused.exitCode, 0) << call[1];
        EXPECT_NE(refused.err.find("Zel.Venbrook.Error.E_ACCESSDENIED"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out.find(kPlain.serial.toStdString()), std::string::npos);
    }
    // This user is served on the same bus at once, whether the refused callers' broker is
    // still ending or gone.
    EXPECT_FALSE(getTranslationLayerAccessor(kBrokerModel)->getCurrentCode(kPlain.serial, QString())->GetTokencode().isEmpty());
}

}  // namespace
}  // namespace zel::test
