// The desktop's token import as the user meets it, on the offscreen platform:
// - a signed token file of 100 tokens through the import orchestrator: the file read on the GUI
//   thread, the store's device taken without a question, each token imported by the worker
//   thread through the public API into the software-token store, each confirmation answered as
//   soon as it shows. Counters: "ms_per_token" (the whole road over the tokens),
//   "gui_ms_until_worker" (the GUI thread's part before the worker takes the first token:
//   reading and checking the file, the device choice, the progress meter painted) and
//   "longest_stall_ms" (the GUI thread's longest time without handling its 10 ms timer).
// - one CT-KIP import through the orchestrator from the independently written CT-KIP server
//   over HTTPS on the loopback interface, answering at once or after thinking two seconds;
//   "longest_stall_ms" is the GUI thread's longest time without handling its timer while the
//   worker runs the exchange.
// The store may list at most 24 tokens when an import starts, so each imported token is deleted
// again, with the clock stopped, when its confirmation shows. No peer runs these roads: the
// figures stand alone. They live in a world of their own (settings, store and machine key in
// a temporary folder); run them on their own (--benchmark_filter=desktop_import).

#ifdef KELBIN_BENCH_STORE_PLUGIN

#include "DemoStore.h"
#include "SignedTokenFile.h"
#include "OracleCtkipServer.h"

#include "engine/policy/SettingsStores.h"
#include "harness/MachineKey.h"
#include "harness/Process.h"
#include "import/ImportConfirmation.h"
#include "import/SuperHeroImport.h"
#include "platform/SettingsLocator.h"
#include "platform/ShellFolders.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/ITranslationLayerMutator.h"
#include "translation/TranslationFactories.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZEL::Tavolix;
namespace Demo = ZEL::Tavolix::Demo;

constexpr int kFileTokens = 100;
constexpr int kStallTickMs = 10;
constexpr int kImportLimitMs = 120'000;  // an import that takes longer has hung

// The world the imports run in, made once: settings, common data and the store in a temporary
// folder, the store plug-in switched on, a signer the settings trust and the signed file of
// 100 tokens, and the widget application on the offscreen platform.
class ImportWorld {
public:
    static ImportWorld& instance() {
        static ImportWorld world;
        return world;
    }
    const std::string& error() const { return m_error; }
    bool ready() const { return m_error.empty(); }
    const std::filesystem::path& masterFile() const { return m_master; }
    std::filesystem::path importFile() const { return s_folder / "import" / "hundred.tvtid"; }

    // The serial number of the store's device, which the CT-KIP server names as its tokens' device.
    static std::string storeDeviceSerial() {
        const TransDeviceListPtr devices = getTranslationLayerAccessor(kInProcessModel)->getDevices();
        if (!devices) return {};
        for (const TransDevicePtr& d : *devices)
            if (d && d->GetGuid() == QUuid::fromString(QLatin1String(Demo::kStoreDeviceId)))
                return d->serialNumber().toStdString();
        return {};
    }

private:
    ImportWorld() {
        char pattern[] = "/tmp/zel-bench-desktop-import.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            m_error = "no temporary folder";
            return;
        }
        s_folder = pattern;
        std::atexit(removeFolder);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("ZEL_SOURCE_DIR", ZEL_BENCH_SOURCE_DIR, 0);  // where the CT-KIP server's script is
        ::setenv(ZEL::Platform::kSettingsRootVariable, (s_folder / "settings").c_str(), 1);
        ::setenv(ZEL::Platform::kCommonDataVariable, (s_folder / "common").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (s_folder / "data").c_str(), 1);
        const std::filesystem::path runtime = s_folder / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::filesystem::create_directories(s_folder / "import");
        zel::test::makeMachineKey(s_folder / "common");
        if (!haveWidgetApplication()) {
            m_error = "another kind of application object exists";
            return;
        }
        // A model another benchmark opened reads another world: start afresh in this one.
        releaseTranslationLayerAccessor(kInProcessModel);
        releaseTranslationLayerMutator(kInProcessModel);
        Demo::enableStorePlugin(QString::fromUtf8(KELBIN_BENCH_STORE_PLUGIN));
        if (!makeSignedFile()) return;
    }

    static bool haveWidgetApplication() {
        static int argc = 1;
        static char name[] = "zel_bench";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);  // lives until the process ends
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    }

    bool makeSignedFile() {
        m_master = s_folder / "hundred.tvtid";
        m_error = zel::bench::writeSignedTokenFile(m_master, kFileTokens, 200000000000LL, std::string(),
                                                   zel::bench::trustNewSigner(s_folder));
        return m_error.empty();
    }

    static void removeFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }

    static inline std::filesystem::path s_folder;
    std::filesystem::path m_master;
    std::string m_error;
};

// The GUI thread's longest time between two ticks of its timer.
class StallMeter {
public:
    StallMeter() {
        m_ticker.setInterval(kStallTickMs);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_last = m_clock.elapsed();
        m_ticker.start();
    }
    // Time spent on the benchmark's own chores is no stall of the road measured.
    void restart() { m_last = m_clock.elapsed(); }
    qint64 longestMs() const { return m_longest; }

private:
    void tick() {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Answers each import confirmation with its OK button as soon as it shows, and lets the
// benchmark act on the confirmed token first (with the clock stopped).
class ConfirmationAnswerer : public QObject {
public:
    explicit ConfirmationAnswerer(std::function<void()> onConfirmation) : m_onConfirmation(std::move(onConfirmation)) {
        qApp->installEventFilter(this);
    }
    ~ConfirmationAnswerer() override { qApp->removeEventFilter(this); }
    int answered() const { return m_answered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* confirmation = qobject_cast<ImportConfirmation*>(watched)) {
                ++m_answered;
                m_onConfirmation();
                auto* ok = confirmation->findChild<QPushButton*>(QStringLiteral("okButton"));
                QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onConfirmation;
    int m_answered = 0;
};

// Deletes every token the store lists, so that the next import may start.
bool emptyStore() {
    const TransTokenMapPtr tokens = getTranslationLayerAccessor(kInProcessModel)->getTokens();
    if (!tokens) return false;
    for (const QString& serial : tokens->keys()) getTranslationLayerMutator(kInProcessModel)->deleteToken(serial);
    return true;
}

// Runs the event loop until the orchestrator reports the end of its import, or the limit.
bool waitForComplete(SuperHeroImport& orchestrator, bool& done) {
    if (done) return true;
    QEventLoop loop;
    QObject::connect(&orchestrator, &SuperHeroImport::complete, &loop, &QEventLoop::quit);
    QTimer::singleShot(kImportLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done;
}

void desktop_import_signed_file(benchmark::State& state) {
    ImportWorld& world = ImportWorld::instance();
    if (!world.ready()) {
        state.SkipWithError(world.error().c_str());
        return;
    }
    double seconds = 0;
    double guiSeconds = 0;
    qint64 longestStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code copied;
        std::filesystem::copy_file(world.masterFile(), world.importFile(),
                                   std::filesystem::copy_options::overwrite_existing, copied);
        if (copied || !emptyStore()) {
            state.SkipWithError("the import could not be prepared");
            break;
        }
        SuperHeroImport orchestrator(nullptr, false);
        bool done = false;
        TransTokenPtr last;
        QObject::connect(&orchestrator, &SuperHeroImport::complete, [&](const TransTokenPtr& token, bool) {
            done = true;
            last = token;
        });
        StallMeter stalls;
        ConfirmationAnswerer answerer([&] {
            state.PauseTiming();
            const auto pausedAt = std::chrono::steady_clock::now();
            static_cast<void>(emptyStore());
            seconds -= std::chrono::duration<double>(std::chrono::steady_clock::now() - pausedAt).count();
            stalls.restart();
            state.ResumeTiming();
        });
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const int started = orchestrator.importToken(QString::fromStdString(world.importFile().string()), true, false);
        guiSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool finished = started == SuperHeroImport::kStarted && waitForComplete(orchestrator, done);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        longestStall = std::max(longestStall, stalls.longestMs());
        if (!finished || !last || answerer.answered() != kFileTokens) {
            state.SkipWithError(("the file did not import whole: " + std::to_string(answerer.answered()) + " tokens").c_str());
            break;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ms_per_token"] = 1000.0 * seconds / (iterations * kFileTokens);
    state.counters["gui_ms_until_worker"] = 1000.0 * guiSeconds / iterations;
    state.counters["longest_stall_ms"] = static_cast<double>(longestStall);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFileTokens);
}
BENCHMARK(desktop_import_signed_file)
    ->Name("desktop_import/signed_100_token_file")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void desktop_import_ctkip_stall(benchmark::State& state) {
    ImportWorld& world = ImportWorld::instance();
    if (!world.ready()) {
        state.SkipWithError(world.error().c_str());
        return;
    }
    const std::string deviceSerial = ImportWorld::storeDeviceSerial();
    if (deviceSerial.empty()) {
        state.SkipWithError("the store's device is not listed");
        return;
    }
    // The server may think before each answer, as the desktop's test of a live window has it do.
    std::vector<std::string> options;
    if (state.range(0) > 0) options = {"--delay", std::to_string(state.range(0))};
    zel::test::OracleCtkipServer server(options, zel::test::OracleCtkipServer::Transport::Https, deviceSerial);
    {
        const std::shared_ptr<QSettings> machine = libraryMachineStore();
        machine->setValue(QStringLiteral("ProvisioningCAFile"), QString::fromStdString(server.authorityFile()));
        machine->sync();
    }
    const QString url = QString::fromStdString(server.url());
    qint64 longestStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!emptyStore()) {
            state.SkipWithError("the store could not be emptied");
            break;
        }
        SuperHeroImport orchestrator(nullptr, false);
        bool done = false;
        TransTokenPtr imported;
        QObject::connect(&orchestrator, &SuperHeroImport::complete, [&](const TransTokenPtr& token, bool) {
            done = true;
            imported = token;
        });
        ConfirmationAnswerer answerer([] {});
        state.ResumeTiming();

        StallMeter stalls;
        const bool started = orchestrator.importCtkip(url, QStringLiteral("activation-1"));
        const bool finished = started && waitForComplete(orchestrator, done);
        longestStall = std::max(longestStall, stalls.longestMs());
        if (!finished || !imported) {
            state.SkipWithError("the CT-KIP import did not bring a token");
            break;
        }
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longestStall);
    const std::shared_ptr<QSettings> machine = libraryMachineStore();
    machine->remove(QStringLiteral("ProvisioningCAFile"));
    machine->sync();
}
BENCHMARK(desktop_import_ctkip_stall)
    ->Name("desktop_import/ctkip_gui_stall")
    ->ArgName("server_delay_s")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

#endif  // KELBIN_BENCH_STORE_PLUGIN
