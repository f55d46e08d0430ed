// GetCurrentCode through libkelbin32.so for a token of the tests' PKCS #11 module, the whole
// road of one hardware code: session, selection, client engine, brandle's provider, the
// module's sign operation and the signature reader; then opening a session on a module with a
// key in each of 1024 slots, the most the plug-in scans (the scan, the engine's list and the
// one settings write of each reading). Run with repetitions for the median:
//   p11_code_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// The settings, the module's link and the data live in a temporary folder made and removed here.

#include "harness/AtExit.h"
#include "FakeOtpLoader.h"
#include "kelbin32/Kelbin32.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <string.h>

namespace {

constexpr unsigned long kOtpKeyType = 0x22;
constexpr const char* kSerial = "HWBENCH01";

class HardwareSession {
public:
    static HardwareSession& instance() {
        static HardwareSession session;
        return session;
    }
    bool ready() const { return m_handle > 0; }
    // Fills every further slot up to `slots` with a key of its own.
    void fillSlots(unsigned long slots) {
        for (unsigned long slot = m_slots + 1; slot <= slots; ++slot) {
            m_fake.addSlot(slot, 0);
            const std::string serial = "HWSLOT" + std::to_string(slot);
            m_fake.addKey(slot, kOtpKeyType, serial.c_str(), "slot", 30, 8, "20991231", "20000101", 0);
        }
        if (slots > m_slots) m_slots = slots;
    }
    INT handle() const { return m_handle; }
    const std::string& error() const { return m_error; }

private:
    HardwareSession() {
        char pattern[] = "/tmp/p11-bench.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            m_error = "no temporary folder";
            return;
        }
        s_folder = pattern;
        namespace fs = std::filesystem;
        const fs::path machine = s_folder / "settings/machine/Zel";
        fs::create_directories(machine / "Software Token");
        fs::create_directories(machine / "Zel Desktop Common");
        fs::create_directories(s_folder / "module");
        fs::create_symlink(FAKE_OTP_MODULE_PATH, s_folder / "module/libPkcs11.so");
        std::ofstream(machine / "Software Token/Library.ini")
            << "[Plugins]\n%7B31fb93c0-792d-47e5-8a76-a8fe337372d1%7D\\path=" << P11_BENCH_PLUGIN << "\n";
        std::ofstream(machine / "Zel Desktop Common/Zel P11.ini")
            << "[General]\nInstallDir=" << (s_folder / "module").string() << "/\n";
        ::setenv("ZEL_SETTINGS_ROOT", (s_folder / "settings").c_str(), 1);
        ::setenv("ZEL_COMMON_DATA_DIR", (s_folder / "common").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (s_folder / "data").c_str(), 1);

        // The module the plug-in will load, set up through its control functions first.
        if (!zel::test::loadFakeOtp((s_folder / "module/libPkcs11.so").c_str(), &m_fake)) {
            m_error = "the tests' module cannot be loaded";
            return;
        }
        m_fake.addSlot(1, 0);
        m_fake.scriptCodes(m_fake.addKey(1, kOtpKeyType, kSerial, "bench", 30, 8, "20991231", "20000101", 0),
                           "24681357");

        if (!OpenTokenService(&m_handle)) {
            m_error = "OpenTokenService failed";
            m_handle = 0;
            return;
        }
        zel::test::closeAndRemoveAtExit<CloseTokenService>(m_handle, s_folder);
    }

    static inline std::filesystem::path s_folder;
    INT m_handle = 0;
    std::string m_error;
    zel::test::FakeOtpFunctions m_fake;
    unsigned long m_slots = 1;
};

void p11_get_current_code(benchmark::State& state) {
    HardwareSession& session = HardwareSession::instance();
    if (!session.ready()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    char passcode[KELBIN32_CODE_BUFFER] = {};
    char code[KELBIN32_CODE_BUFFER] = {};
    INT seconds = 0;
    for (auto _ : state) {
        if (!GetCurrentCode(session.handle(), kSerial, "", &seconds, passcode, code)) {
            state.SkipWithError("GetCurrentCode failed");
            break;
        }
        benchmark::DoNotOptimize(code);
    }
    ::explicit_bzero(passcode, sizeof passcode);
    ::explicit_bzero(code, sizeof code);
}
BENCHMARK(p11_get_current_code)->Unit(benchmark::kMicrosecond)->UseRealTime();

void p11_open_service_1024_slots(benchmark::State& state) {
    constexpr unsigned long kSlots = 1024;
    HardwareSession& session = HardwareSession::instance();
    if (!session.ready()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    session.fillSlots(kSlots);
    for (auto _ : state) {
        INT handle = 0;
        INT count = 0;
        INT selected = 0;
        UINT size = 0;
        if (!OpenTokenService(&handle)) {
            state.SkipWithError("OpenTokenService failed");
            break;
        }
        static_cast<void>(EnumToken(handle, &count, &selected, nullptr, &size));  // the size probe fails by design
        if (!CloseTokenService(handle)) {
            state.SkipWithError("CloseTokenService failed");
            break;
        }
        if (count != static_cast<INT>(kSlots)) {
            state.SkipWithError("not every slot's token was listed");
            break;
        }
    }
}
BENCHMARK(p11_open_service_1024_slots)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
