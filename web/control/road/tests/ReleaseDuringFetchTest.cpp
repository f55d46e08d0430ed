// A host that lets go of the control while "Getting next tokencode..." waits on a slow broker:
// the release comes from a timer of the host, inside the fetch's own event loop, through the
// control's public calls only. The broker (this test's own, on a thread of its own over a
// stand-in model) holds the next code back on purpose until the test lets it go. The control
// must end the fetch at once: the request answers 2 without waiting for the broker, no worker
// thread and no progress window stay, nothing is used after it was freed, and the next
// instance works as before.

#include "ControlTestSupport.h"
#include "PrivateBus.h"
#include "ScriptedAccessor.h"
#include "StandInBroker.h"

#include "harness/ModalDriver.h"
#include "platform/SettingsLocator.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr const char* kMainDialog = "ZEL::Tavolix::MainDialog";
constexpr const char* kProgressMeter = "ZEL::Tavolix::ProgressMeter";
constexpr const char* kBankPage = "https://bank.example/login";
constexpr const char* kSerial = "T1";
constexpr const char* kLabel = "Held back";
constexpr const char* kPin = "1234";
// The worker's thread name as the system lists it.
constexpr const char* kWorkerThreadName = "NextCodeWorker";
// Far longer than ending a fetch takes, far shorter than the test's own time-out.
constexpr std::chrono::seconds kReleaseLimit{10};

// The stand-in model, whose next codes wait until the test lets them go.
class HeldBackAccessor : public ScriptedAccessor {
public:
    TransPasscodePtr getNextCode(const QString& serial, const QString& pin) override {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_held;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_letGo; });
        }
        return ScriptedAccessor::getNextCode(serial, pin);
    }
    [[nodiscard]] bool holding() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_held > 0 && !m_letGo;
    }
    void letGo() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_letGo = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_letGo = false;
};

// The threads of this process with the worker's name.
int workerThreads() {
    int found = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == kWorkerThreadName) ++found;
    }
    return found;
}

int visibleProgressWindows() {
    int visible = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && std::string(window->metaObject()->className()) == kProgressMeter) ++visible;
    }
    return visible;
}

void answerPasscodeDialog() {
    whenModalNamed(kMainDialog, [](QWidget* dialog) {
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
        const int index = combo == nullptr ? -1 : combo->findText(QString::fromLatin1(kLabel));
        if (index < 0) {
            ADD_FAILURE() << "the broker's token is not shown";
            click(dialog, "cancelButton");
            return;
        }
        combo->setCurrentIndex(index);
        type(dialog, "pinLineEdit", QString::fromLatin1(kPin));
        click(dialog, "okButton");
    });
}

class ReleaseDuringFetch : public ::testing::Test {
protected:
    void SetUp() override {
        env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
        allowSite(QStringLiteral("*"));
        setInstallDirs(QStringLiteral(ORWELLA_FOLDER "/"), QString::fromStdString((dir / "desktop").string() + "/"));
        bus = std::make_unique<PrivateBus>(dir / "bus");
        ASSERT_FALSE(bus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", bus->address());
        accessor.add(ScriptedAccessor::token(QString::fromLatin1(kSerial), QString::fromLatin1(kLabel), true));
        broker = std::make_unique<StandInBroker>(bus->address(), accessor);
        ASSERT_TRUE(broker->started());
        // A client of its own holds the broker, which would otherwise end with the control's
        // model; no bus here starts a fresh one.
        keeper = std::make_unique<BrokerKeeper>(bus->address());
        ASSERT_TRUE(keeper->holds()) << keeper->error();
        ASSERT_EQ(PimbletModuleInit(), 1);
    }
    void TearDown() override {
        accessor.letGo();
        PimbletModuleExit();
        keeper.reset();
        broker.reset();
        bus.reset();
    }

    TempDir dir;
    EnvironmentGuard env;
    HeldBackAccessor accessor;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<StandInBroker> broker;
    std::unique_ptr<BrokerKeeper> keeper;
};

TEST_F(ReleaseDuringFetch, ReleasingTheControlWhileTheBrokerHoldsTheNextCodeEndsTheFetch) {
    TestSite bank{kBankPage};
    auto control = std::make_unique<TestControl>(bank);
    answerPasscodeDialog();
    ASSERT_EQ(control->tvAuth(0, "jdoe", 0), 1);
    ASSERT_EQ(control->get(PIMBLET_DISPID_GETPASSCODE), std::string(kPin) + "C" + kSerial + "#1");

    // The host's timer: once the broker holds the next code back, the host lets go of the
    // control, from inside the fetch's wait.
    bool released = false;
    int meterWhileHeld = 0;
    QTimer host;
    host.setInterval(5);
    QObject::connect(&host, &QTimer::timeout, [&] {
        if (!accessor.holding()) return;
        host.stop();
        meterWhileHeld = visibleProgressWindows();
        control->release();
        released = true;
    });
    // Should the fetch not end by itself, the broker is let go after the limit, so that the
    // test ends with a failure rather than hanging.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setInterval(kReleaseLimit);
    bool limitReached = false;
    QObject::connect(&limit, &QTimer::timeout, [&] {
        limitReached = true;
        accessor.letGo();
    });
    host.start();
    limit.start();
    QElapsedTimer took;
    took.start();
    const std::int32_t next = control->tvNext();
    limit.stop();
    host.stop();

    EXPECT_TRUE(released) << "the broker never held the next code";
    EXPECT_EQ(meterWhileHeld, 1) << "the fetch showed its progress window";
    EXPECT_FALSE(limitReached) << "the release did not end the fetch: it waited " << took.elapsed() << " ms";
    EXPECT_EQ(next, 2) << "a released control hands out no next code";
    EXPECT_TRUE(accessor.holding()) << "the request ended while the broker still held the code";
    EXPECT_EQ(visibleProgressWindows(), 0);
    EXPECT_EQ(workerThreads(), 0);
    EXPECT_TRUE(bank.errors.empty());

    // The broker answers the abandoned call into the void; a new instance works as before.
    accessor.letGo();
    TestControl again(bank);
    answerPasscodeDialog();
    ASSERT_EQ(again.tvAuth(0, "jdoe", 0), 1);
    EXPECT_EQ(again.tvNext(), 1);
    EXPECT_TRUE(again.get(PIMBLET_DISPID_GETNEXT).starts_with(std::string(kPin) + "N" + kSerial + "#"));
    EXPECT_EQ(workerThreads(), 0);
}

}  // namespace
}  // namespace zel::test
