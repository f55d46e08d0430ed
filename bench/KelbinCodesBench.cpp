// GetCurrentCode through the public C API for a token stored in the software-token store: the
// whole road of one code request (session, selection, client engine, provider, seed
// unprotected with the store's key, code engine). The store, its settings and its data live in
// a temporary folder that the benchmark makes and removes.

#ifdef KELBIN_BENCH_STORE_PLUGIN

#include <ZEL/SecretMemory.h>

#include "DemoStore.h"

#include "engine/tokens/StandardOtp.h"

#include "kelbin32/Kelbin32.h"
#include "harness/AtExit.h"
#include "harness/MachineKey.h"
#include "platform/SettingsLocator.h"
#include "platform/ShellFolders.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"
#include "DesktopClock.h"
#include "worker/TokenCodeWorker.h"

#ifdef BENCH_VENBROOK_PROGRAM
#include "PrivateBus.h"
#include "translation/ComModelAccessor.h"
#endif

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include <string.h>

namespace {

namespace Demo = ZEL::Tavolix::Demo;

// One session over a store holding the demonstration token, made on first use; closed and its
// folder removed at exit, before the library's own process-wide objects go. The store only
// grows: a benchmark that asks for more tokens adds them (same published seed, serials of
// their own) before it is timed.
class StoredTokenSession {
public:
    static StoredTokenSession& instance() {
        static StoredTokenSession session;
        return session;
    }
    bool ready() const { return m_handle > 0; }
    INT handle() const { return m_handle; }
    int stored() const { return m_stored; }
    const std::string& error() const { return m_error; }

    bool growTo(int count) {
        QMap<QString, std::shared_ptr<ZEL::Tavolix::Token>> tokens;
        for (int i = m_stored; i < count; ++i) {
            Demo::TokenToStore wanted;
            wanted.serial = QStringLiteral("9%1").arg(i, 11, 10, QLatin1Char('0'));
            wanted.label = QStringLiteral("filler ") + wanted.serial;
            tokens.insert(wanted.serial, Demo::makeToken(wanted));
        }
        if (tokens.isEmpty()) return true;
        if (const int result = Demo::importIntoStore(tokens); result != 0) {
            m_error = "the tokens could not be stored (token manager error " + std::to_string(result) + ")";
            return false;
        }
        m_stored = count;
        return true;
    }

    // A standard TOTP token (SHA-1, 6 digits, 30 seconds, the 20-byte secret of RFC 6238's
    // appendix) beside the system's own, stored once and counted among the tokens.
    bool addStandardTotp() {
        if (m_standardStored) return true;
        ZEL::Tavolix::StandardOtpParameters p;
        p.issuer = QStringLiteral("Bench");
        p.account = QStringLiteral("totp");
        auto attributes = std::make_shared<ZEL::Tavolix::TokenAttributes>();
        attributes->setSerialNumber(ZEL::Tavolix::ZtpBytes::fromQString(QString::fromLatin1(kStandardTotpSerial)));
        attributes->setDigits(p.digits);
        attributes->setInterval(static_cast<int>(p.period));
        attributes->setLabel(ZEL::Tavolix::ZtpBytes::fromQString(ZEL::Tavolix::standardOtpLabel(p.issuer, p.account)));
        attributes->setExtendedAttributes(ZEL::Tavolix::ZtpBytes::fromQString(ZEL::Tavolix::standardOtpElement(p)));
        auto token = std::make_shared<ZEL::Tavolix::Token>();
        token->setAttributes(attributes);
        static constexpr char kSecret[] = "12345678901234567890";
        token->setSeed(ZEL::Tavolix::ZtpBytes(reinterpret_cast<const unsigned char*>(kSecret), sizeof kSecret - 1));
        QMap<QString, std::shared_ptr<ZEL::Tavolix::Token>> tokens;
        tokens.insert(QString::fromLatin1(kStandardTotpSerial), token);
        if (const int result = Demo::importIntoStore(tokens); result != 0) {
            m_error = "the standard token could not be stored (token manager error " + std::to_string(result) + ")";
            return false;
        }
        m_standardStored = true;
        ++m_stored;
        return true;
    }
    static constexpr const char* kStandardTotpSerial = "800000000001";

private:
    bool m_standardStored = false;

    StoredTokenSession() {
        char pattern[] = "/tmp/kelbin-bench.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            m_error = "no temporary folder";
            return;
        }
        s_folder = pattern;
        ::setenv(ZEL::Platform::kSettingsRootVariable, (s_folder / "settings").c_str(), 1);
        ::setenv(ZEL::Platform::kCommonDataVariable, (s_folder / "common").c_str(), 1);
        zel::test::makeMachineKey(s_folder / "common");
        ::setenv("XDG_DATA_HOME", (s_folder / "data").c_str(), 1);

        // The store plug-in's provider is one per process and stays with the store it opened
        // while any session holds it: a model an earlier benchmark left (the desktop import's)
        // would keep this session's tokens in that benchmark's store, where a broker started in
        // this folder's settings never sees them. Closing it lets this session open its own.
        ZEL::Tavolix::releaseTranslationLayerAccessor(ZEL::Tavolix::kInProcessModel);
        ZEL::Tavolix::releaseTranslationLayerMutator(ZEL::Tavolix::kInProcessModel);
        Demo::enableStorePlugin(QString::fromUtf8(KELBIN_BENCH_STORE_PLUGIN));
        if (const int result = Demo::importIntoStore(Demo::demoTokens()); result != 0) {
            m_error = "the token could not be stored (token manager error " + std::to_string(result) + ")";
            return;
        }
        m_stored = 1;
        if (!OpenTokenService(&m_handle)) {
            m_error = "OpenTokenService failed";
            m_handle = 0;
            return;
        }
        zel::test::closeAndRemoveAtExit<CloseTokenService>(m_handle, s_folder);
    }

public:
    // The store file the session's provider has open, as the process sees it rather than as
    // the settings name it. Empty when the provider has no store open.
    static std::filesystem::path storeFile() {
        std::error_code ignored;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
            const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ignored);
            if (target.filename() == "ZelTavolixStorageS") return target;
        }
        return {};
    }

private:
    static inline std::filesystem::path s_folder;
    INT m_handle = 0;
    int m_stored = 0;
    std::string m_error;
};

// The demonstration token's current code, with state.range(0) tokens (at least) in the store.
void kelbin_get_current_code(benchmark::State& state) {
    StoredTokenSession& session = StoredTokenSession::instance();
    if (!session.ready() || !session.growTo(static_cast<int>(state.range(0)))) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    char passcode[KELBIN32_CODE_BUFFER] = {};
    char code[KELBIN32_CODE_BUFFER] = {};
    INT seconds = 0;
    for (auto _ : state) {
        if (!GetCurrentCode(session.handle(), Demo::kDemoSerial, "", &seconds, passcode, code)) {
            state.SkipWithError("GetCurrentCode failed");
            break;
        }
        benchmark::DoNotOptimize(code);
    }
    state.counters["stored"] = session.stored();
    ZEL::secureWipe(passcode, sizeof passcode);
    ZEL::secureWipe(code, sizeof code);
}
BENCHMARK(kelbin_get_current_code)->ArgName("stored_tokens")->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same request for a standard TOTP token stored beside the system's own: its secret is
// deciphered with the same key and its code made by the HMAC-based calculation.
void kelbin_get_current_code_totp(benchmark::State& state) {
    StoredTokenSession& session = StoredTokenSession::instance();
    if (!session.ready() || !session.addStandardTotp()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    // A session of its own, opened after the token was stored.
    INT handle = 0;
    if (!OpenTokenService(&handle)) {
        state.SkipWithError("OpenTokenService failed");
        return;
    }
    char passcode[KELBIN32_CODE_BUFFER] = {};
    char code[KELBIN32_CODE_BUFFER] = {};
    INT seconds = 0;
    for (auto _ : state) {
        if (!GetCurrentCode(handle, StoredTokenSession::kStandardTotpSerial, "", &seconds, passcode, code)) {
            state.SkipWithError("GetCurrentCode failed for the standard token");
            break;
        }
        benchmark::DoNotOptimize(code);
    }
    state.counters["stored"] = session.stored();
    ZEL::secureWipe(passcode, sizeof passcode);
    ZEL::secureWipe(code, sizeof code);
    static_cast<void>(CloseTokenService(handle));
}
BENCHMARK(kelbin_get_current_code_totp)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same code against the least any code from the store can cost: the same store file
// opened with SQLite directly and the token's row read once. bench/compare prints their
// ratio (our throughput over the baseline's; 1/3 is "within three times").
void kelbin_code_vs_store_row_ours(benchmark::State& state) { kelbin_get_current_code(state); }

void kelbin_code_vs_store_row_sqlite(benchmark::State& state) {
    StoredTokenSession& session = StoredTokenSession::instance();
    if (!session.ready() || !session.growTo(static_cast<int>(state.range(0)))) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    const std::string file = StoredTokenSession::storeFile().string();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* row = nullptr;
        bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db, "SELECT * FROM TOKENS WHERE SERIALNUMBER = ?", -1, &row, nullptr) == SQLITE_OK &&
                  sqlite3_bind_text(row, 1, Demo::kDemoSerial, -1, SQLITE_STATIC) == SQLITE_OK &&
                  sqlite3_step(row) == SQLITE_ROW;
        if (ok) benchmark::DoNotOptimize(sqlite3_column_blob(row, 1));
        sqlite3_finalize(row);
        sqlite3_close(db);
        if (!ok) {
            state.SkipWithError("the token's row could not be read");
            break;
        }
    }
}
BENCHMARK(kelbin_code_vs_store_row_ours)->Name("kelbin_code_vs_store_row/ours")->ArgName("stored_tokens")->Arg(1)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(kelbin_code_vs_store_row_sqlite)->Name("kelbin_code_vs_store_row/sqlite")->ArgName("stored_tokens")->Arg(1)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();


// The in-process model made afresh: one an earlier benchmark left (the desktop's) lists the
// tokens its session read then, not those this benchmark stored since.
ZEL::Tavolix::ITranslationLayerAccessor* freshInProcessModel() {
    ZEL::Tavolix::releaseTranslationLayerAccessor(ZEL::Tavolix::kInProcessModel);
    ZEL::Tavolix::releaseTranslationLayerMutator(ZEL::Tavolix::kInProcessModel);
    return ZEL::Tavolix::getTranslationLayerAccessor(ZEL::Tavolix::kInProcessModel);
}

// The translation layer's in-process model over the same API: one code through
// ModelAccessor::getCurrentCode against GetCurrentCode called directly, and the token list of
// 100 stored tokens through getTokens (labels made unique, value records built) against
// EnumTokenExtendedInfo directly. bench/compare prints ours over the API's throughput.
void translation_current_code_ours(benchmark::State& state) {
    StoredTokenSession& session = StoredTokenSession::instance();
    if (!session.ready()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    ZEL::Tavolix::ITranslationLayerAccessor* accessor = freshInProcessModel();
    const QString serial = QString::fromLatin1(Demo::kDemoSerial);
    // A model that fails ends this benchmark with its error; the others still run.
    try {
        for (auto _ : state) {
            ZEL::Tavolix::TransPasscodePtr code = accessor->getCurrentCode(serial, QString());
            benchmark::DoNotOptimize(code);
        }
    } catch (const ZEL::Tavolix::TranslationLayerException& e) {
        state.SkipWithError(
            ("the model failed: " + e.message().toStdString() + " " + std::to_string(e.code())).c_str());
    }
    ZEL::Tavolix::releaseTranslationLayerAccessor(ZEL::Tavolix::kInProcessModel);
}
void translation_current_code_api(benchmark::State& state) { kelbin_get_current_code(state); }
BENCHMARK(translation_current_code_ours)->Name("translation_current_code/ours")->ArgName("stored_tokens")->Arg(1)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(translation_current_code_api)->Name("translation_current_code/api")->ArgName("stored_tokens")->Arg(1)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kListedTokens = 100;

void translation_get_tokens_ours(benchmark::State& state) {
    StoredTokenSession& session = StoredTokenSession::instance();
    if (!session.ready() || !session.growTo(kListedTokens)) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    // Made after the store grew, so its handle lists every token.
    ZEL::Tavolix::ITranslationLayerAccessor* accessor = freshInProcessModel();
    try {
        for (auto _ : state) {
            ZEL::Tavolix::TransTokenMapPtr tokens = accessor->getTokens();
            if (!tokens || tokens->size() != kListedTokens) {
                state.SkipWithError("getTokens did not list every stored token");
                break;
            }
        }
    } catch (const ZEL::Tavolix::TranslationLayerException& e) {
        state.SkipWithError(
            ("the model failed: " + e.message().toStdString() + " " + std::to_string(e.code())).c_str());
    }
    ZEL::Tavolix::releaseTranslationLayerAccessor(ZEL::Tavolix::kInProcessModel);
}

void translation_get_tokens_api(benchmark::State& state) {
    StoredTokenSession& session = StoredTokenSession::instance();
    if (!session.ready() || !session.growTo(kListedTokens)) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    // A session of its own, opened after the store grew.
    INT handle = 0;
    if (!OpenTokenService(&handle)) {
        state.SkipWithError("OpenTokenService failed");
        return;
    }
    std::vector<tagTOKENEXTENDEDINFO> records;
    for (auto _ : state) {
        INT count = 0;
        UINT size = 0;
        static_cast<void>(EnumTokenExtendedInfo(handle, &count, nullptr, &size));
        records.resize(static_cast<std::size_t>(count));
        size = static_cast<UINT>(records.size() * sizeof(tagTOKENEXTENDEDINFO));
        if (!EnumTokenExtendedInfo(handle, &count, records.data(), &size) || count != kListedTokens) {
            state.SkipWithError("EnumTokenExtendedInfo did not list every stored token");
            break;
        }
        benchmark::DoNotOptimize(records.data());
    }
    static_cast<void>(CloseTokenService(handle));
}
BENCHMARK(translation_get_tokens_ours)->Name("translation_get_tokens/ours")->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(translation_get_tokens_api)->Name("translation_get_tokens/api")->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

#ifdef BENCH_VENBROOK_PROGRAM
// The broker's road against the in-process model, on the same store: venbrook registered for
// this user and activated on a private bus that carries the session's settings, made on first
// use and ended at exit. One code through ComModelAccessor (two bus round trips and the
// broker's own in-process model) against ModelAccessor in this process; and the road from
// nothing running to the first code (activation, the token list, one code), each iteration
// with a broker of its own.
class BrokerBus {
public:
    static BrokerBus& instance() {
        static BrokerBus bus;
        return bus;
    }
    bool ready() const { return m_bus && !m_bus->address().empty(); }

private:
    BrokerBus() {
        if (!StoredTokenSession::instance().ready()) return;
        char pattern[] = "/tmp/broker-bench.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        s_folder = pattern;
        const std::string registration = std::string(BENCH_VENBROOK_PROGRAM) + " -RegServerPerUser";
        if (std::system(registration.c_str()) != 0) return;
        m_bus = std::make_unique<zel::test::PrivateBus>(s_folder / "bus");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().c_str(), 1);
        std::atexit(removeFolder);
    }
    static void removeFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }
    static inline std::filesystem::path s_folder;
    std::unique_ptr<zel::test::PrivateBus> m_bus;
};

void codeThrough(benchmark::State& state, int modelType) {
    if (!StoredTokenSession::instance().ready() || !BrokerBus::instance().ready()) {
        state.SkipWithError("no store or no private bus");
        return;
    }
    const QString serial = QString::fromLatin1(Demo::kDemoSerial);
    try {
        ZEL::Tavolix::ITranslationLayerAccessor* accessor = ZEL::Tavolix::getTranslationLayerAccessor(modelType);
        for (auto _ : state) {
            ZEL::Tavolix::TransPasscodePtr code = accessor->getCurrentCode(serial, QString());
            benchmark::DoNotOptimize(code);
        }
    } catch (const ZEL::Tavolix::TranslationLayerException& e) {
        state.SkipWithError(("the model failed: " + e.message().toStdString() + " " + std::to_string(e.code())).c_str());
    } catch (const ZEL::Tavolix::ComError& e) {
        state.SkipWithError(("the broker failed: " + std::to_string(e.error())).c_str());
    }
    ZEL::Tavolix::releaseTranslationLayerAccessor(modelType);
}
void broker_current_code_ours(benchmark::State& state) { codeThrough(state, ZEL::Tavolix::kBrokerModel); }
void broker_current_code_inprocess(benchmark::State& state) { codeThrough(state, ZEL::Tavolix::kInProcessModel); }
BENCHMARK(broker_current_code_ours)->Name("broker_current_code/ours")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(broker_current_code_inprocess)->Name("broker_current_code/inprocess")->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void broker_activation_to_first_code(benchmark::State& state) {
    if (!StoredTokenSession::instance().ready() || !BrokerBus::instance().ready()) {
        state.SkipWithError("no store or no private bus");
        return;
    }
    const QString serial = QString::fromLatin1(Demo::kDemoSerial);
    try {
        for (auto _ : state) {
            // The previous broker has dropped its name when its last client left: this starts
            // a new one.
            ZEL::Tavolix::ITranslationLayerAccessor* accessor =
                ZEL::Tavolix::getTranslationLayerAccessor(ZEL::Tavolix::kBrokerModel);
            ZEL::Tavolix::TransPasscodePtr code = accessor->getCurrentCode(serial, QString());
            benchmark::DoNotOptimize(code);
            ZEL::Tavolix::releaseTranslationLayerAccessor(ZEL::Tavolix::kBrokerModel);
        }
    } catch (const std::exception&) {
        state.SkipWithError("the broker could not be reached");
    }
}
BENCHMARK(broker_activation_to_first_code)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
#endif  // BENCH_VENBROOK_PROGRAM

// The desktop's tokencode worker over the same model, one timer tick at a time: a tick whose
// clock moved one second republishes the counted-down code (the library is called once per
// period), a tick in the same second fetches from the library every time; bench/compare prints
// republish over fetch. The GUI thread's own share of a tick, the request and the read of the
// published code, is timed apart.
class BenchClock : public ZEL::Tavolix::DesktopClock {
public:
    std::atomic<qint64> seconds{1'765'432'109};
    qint64 secondsNow() const override { return seconds; }
};

struct WorkerBench {
    std::shared_ptr<BenchClock> clock = std::make_shared<BenchClock>();
    std::unique_ptr<ZEL::Tavolix::TokenCodeWorker> worker;
    std::atomic<int> answers{0};
    const QString serial = QString::fromLatin1(Demo::kDemoSerial);

    WorkerBench() {
        ZEL::Tavolix::setDesktopClock(clock);
        worker = std::make_unique<ZEL::Tavolix::TokenCodeWorker>();
        QObject::connect(worker.get(), &ZEL::Tavolix::TokenCodeWorker::newPasscode, worker.get(), [this] { ++answers; },
                         Qt::DirectConnection);
        QObject::connect(worker.get(), &ZEL::Tavolix::TokenCodeWorker::error, worker.get(), [this] { ++answers; },
                         Qt::DirectConnection);
    }
    ~WorkerBench() {
        worker.reset();
        ZEL::Tavolix::setDesktopClock(nullptr);
        ZEL::Tavolix::releaseTranslationLayerAccessor(ZEL::Tavolix::kInProcessModel);
    }
    // One tick; true once answered. The worker is asleep again when it returns.
    bool tick() {
        const int before = answers;
        (void)worker->requestNewTokencode(serial, QString(), 60);
        while (answers == before) std::this_thread::yield();
        return worker->code() != nullptr;
    }
};

// A worker that published its first code, or null with the benchmark's error set.
std::unique_ptr<WorkerBench> startWorkerBench(benchmark::State& state) {
    StoredTokenSession& session = StoredTokenSession::instance();
    if (!session.ready()) {
        state.SkipWithError(session.error().c_str());
        return nullptr;
    }
    static_cast<void>(freshInProcessModel());  // not a model an earlier benchmark left behind
    auto bench = std::make_unique<WorkerBench>();
    if (!bench->tick()) {
        state.SkipWithError("the worker published no code");
        return nullptr;
    }
    return bench;
}

void desktop_worker_tick(benchmark::State& state, int secondsPerTick) {
    const std::unique_ptr<WorkerBench> bench = startWorkerBench(state);
    if (!bench) return;
    for (auto _ : state) {
        bench->clock->seconds += secondsPerTick;
        benchmark::DoNotOptimize(bench->tick());
    }
}
void desktop_worker_tick_republish(benchmark::State& state) { desktop_worker_tick(state, 1); }
void desktop_worker_tick_fetch(benchmark::State& state) { desktop_worker_tick(state, 0); }
BENCHMARK(desktop_worker_tick_republish)->Name("desktop_worker_tick/republish")->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(desktop_worker_tick_fetch)->Name("desktop_worker_tick/fetch")->Unit(benchmark::kMicrosecond)->UseRealTime();

void desktop_worker_gui_share(benchmark::State& state) {
    const std::unique_ptr<WorkerBench> started = startWorkerBench(state);
    if (!started) return;
    WorkerBench& bench = *started;
    for (auto _ : state) {
        ++bench.clock->seconds;
        const int before = bench.answers;
        const auto start = std::chrono::steady_clock::now();
        (void)bench.worker->requestNewTokencode(bench.serial, QString(), 60);
        const auto requested = std::chrono::steady_clock::now();
        while (bench.answers == before) std::this_thread::yield();
        static_cast<void>(bench.worker->code());  // waits for the worker to sleep again
        const auto read = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench.worker->code());
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>((requested - start) + (end - read)).count());
    }
}
BENCHMARK(desktop_worker_gui_share)->Name("desktop_worker_gui_share")->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

#endif  // KELBIN_BENCH_STORE_PLUGIN
