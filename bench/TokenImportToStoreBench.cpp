// The whole import of a signed token file through the public C API into the software-token
// store: ImportTokensToDevice reads the file once, checks its signer and batch signature, reads
// and converts every record, removes each seed's password, checks the device binding and the
// death dates, and stores every token in the store plug-in (its SQLite file written, the
// user's settings updated), for 1, 100 and 1,000 tokens. Each import starts from an empty store
// (the store is removed with the clock stopped). Counters: "ms_per_import" and
// "ms_per_token". No OpenSSL counterpart: the road is the system's own. The benchmark lives in
// a world of its own (settings, store and machine key in a temporary folder) and puts the
// environment back when it ends; since the store plug-in's provider is one per process while a
// session holds it, it runs on its own (--benchmark_filter=kelbin_import_to_store) and says so
// when another benchmark's store is in use.

#ifdef KELBIN_BENCH_STORE_PLUGIN

#include "DemoStore.h"
#include "SignedTokenFile.h"

#include "harness/MachineKey.h"
#include "kelbin32/Kelbin32.h"
#include "platform/SettingsLocator.h"
#include "platform/ShellFolders.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace Demo = ZEL::Tavolix::Demo;

constexpr const char* kPassword = "benchmark file password";
constexpr long long kFirstSerial = 300000000000LL;
constexpr const char* kStoreFolder = "data/Zel/Zel Tavolix Software Token Library";

// Sets environment variables for its lifetime and puts the old values back.
class EnvironmentScope {
public:
    void set(const char* name, const std::string& value) {
        if (m_old.find(name) == m_old.end()) {
            const char* old = std::getenv(name);
            m_old[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentScope() {
        for (const auto& [name, value] : m_old) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_old;
};

// The world of one benchmark: its settings with the store plug-in registered and the signer
// trusted, its machine key, and the signed file of `count` tokens.
class ImportWorld {
public:
    explicit ImportWorld(int count) {
        char pattern[] = "/tmp/zel-bench-import.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            m_error = "no temporary folder";
            return;
        }
        m_folder = pattern;
        m_env.set(ZEL::Platform::kSettingsRootVariable, (m_folder / "settings").string());
        m_env.set(ZEL::Platform::kCommonDataVariable, (m_folder / "common").string());
        m_env.set("XDG_DATA_HOME", (m_folder / "data").string());
        zel::test::makeMachineKey(m_folder / "common");
        Demo::enableStorePlugin(QString::fromUtf8(KELBIN_BENCH_STORE_PLUGIN));
        m_file = (m_folder / "tokens.tvtid").string();
        m_error = zel::bench::writeSignedTokenFile(m_file, count, kFirstSerial, kPassword,
                                                   zel::bench::trustNewSigner(m_folder));
    }
    ~ImportWorld() {
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    const std::string& error() const { return m_error; }
    const std::string& file() const { return m_file; }
    // A store without tokens: the next session makes it anew.
    void emptyStore() const {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder / kStoreFolder, ignored);
    }

private:
    EnvironmentScope m_env;
    std::filesystem::path m_folder;
    std::string m_file;
    std::string m_error;
};

// The store's device, as the session lists it.
bool storeDevice(INT handle, tagDEVICEINFO* device) {
    INT count = 0;
    UINT size = 0;
    static_cast<void>(EnumTokenDevices(handle, &count, nullptr, &size));
    if (count <= 0) return false;
    std::vector<tagDEVICEINFO> records(static_cast<std::size_t>(count));
    size = static_cast<UINT>(records.size() * sizeof(tagDEVICEINFO));
    if (!EnumTokenDevices(handle, &count, records.data(), &size) || count != 1) return false;
    *device = records[0];
    return true;
}

int listedTokens(INT handle) {
    INT count = 0;
    INT selected = 0;
    UINT size = 0;
    static_cast<void>(EnumToken(handle, &count, &selected, nullptr, &size));
    return count;
}

void kelbin_import_to_store(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ImportWorld world(count);
    if (!world.error().empty()) {
        state.SkipWithError(("the signed token file could not be made: " + world.error()).c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.emptyStore();
        INT handle = 0;
        tagDEVICEINFO device{};
        if (!OpenTokenService(&handle) || !storeDevice(handle, &device)) {
            state.SkipWithError("no session with the store's device");
            break;
        }
        // The store plug-in's provider is one per process while any session holds it: after a
        // benchmark that keeps a session open, this one's sessions reach that benchmark's store.
        if (const int before = listedTokens(handle); before != 0) {
            static_cast<void>(CloseTokenService(handle));
            state.SkipWithError(("another benchmark's store, holding " + std::to_string(before) +
                                 " tokens, is in use: run this benchmark on its own "
                                 "(--benchmark_filter=kelbin_import_to_store)")
                                    .c_str());
            break;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const BOOL imported = ImportTokensToDevice(handle, world.file().c_str(), kPassword, &device, nullptr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const int listed = listedTokens(handle);
        static_cast<void>(CloseTokenService(handle));
        state.ResumeTiming();
        if (!imported || listed != count) {
            state.SkipWithError(("the import failed or stored " + std::to_string(listed) + " tokens").c_str());
            break;
        }
    }
    if (state.iterations() > 0) {
        const double perImport = 1000.0 * seconds / static_cast<double>(state.iterations());
        state.counters["ms_per_import"] = perImport;
        state.counters["ms_per_token"] = perImport / count;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(kelbin_import_to_store)
    ->ArgName("tokens")
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

#endif  // KELBIN_BENCH_STORE_PLUGIN
