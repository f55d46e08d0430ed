/*
 * Builds the world the plug-in's tests run in and lets them step through what normally happens on
 * threads and in dialogs. PluginTest::SetUp lays out the machine facts and install folder, then
 * seams() gives a provider scripted prompts, stepped wakes and a recorded pause in place of the
 * real ones. The prompt script is shared between the test and the prompters, and a mutex guards
 * it; the callback and the wakes keep their own state behind mutexes as well, because other
 * threads reach them. storeToken() writes tokens past the provider, and oracleCodes() computes the
 * expected codes independently in Python.
 */
#include "PluginTestSupport.h"

#include "engine/policy/SettingsStores.h"
#include "engine/tokens/TokenAttributes.h"
#include "harness/Process.h"
#include "platform/SettingsLocator.h"

#include <QMutex>

#include <cstdlib>
#include <fstream>

namespace plugin_test {
namespace {

// Long enough never to be reached by a working thread; only a broken one runs into it.
constexpr std::chrono::seconds kSafetyLimit{60};

// Takes two digits per byte, so "0a1" gives the single byte 0x0a and the odd last digit is
// dropped. std::stoi throws where a pair does not start with a hex digit.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

std::string seedBytes() { return fromHex(kSeedHex); }

// Builds new attributes and a new token on each call, so a test may change one token, as
// storeToken() does with the interval, without touching another.
std::shared_ptr<ZEL::Tavolix::Token> importToken(const std::string& serial, const std::string& seed) {
    auto attributes = std::make_shared<ZEL::Tavolix::TokenAttributes>();
    attributes->setSerialNumber(store_test::bytes(serial));
    attributes->setInterval(60);
    attributes->setDigits(8);
    attributes->setAlgorithmType(ZEL::Tavolix::kOtpAlgorithmAesTime);
    attributes->setLabel(store_test::bytes("label " + serial));
    auto token = std::make_shared<ZEL::Tavolix::Token>();
    token->setAttributes(attributes);
    token->setSeed(store_test::bytes(seed));
    return token;
}

bool CountingCallback::notify(const int* code) {
    std::lock_guard lock(m_mutex);
    // A null code is recorded as -1, so the call still counts.
    m_codes.push_back(code ? *code : -1);
    m_threads.push_back(std::this_thread::get_id());
    return true;
}

int CountingCallback::count() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_codes.size());
}

std::vector<int> CountingCallback::codes() {
    std::lock_guard lock(m_mutex);
    return m_codes;
}

bool CountingCallback::cameOnThread(std::thread::id id) {
    std::lock_guard lock(m_mutex);
    for (auto t : m_threads) {
        if (t == id) return true;
    }
    return false;
}

void ScriptedPrompter::record(const std::string& line) {
    std::lock_guard lock(m_script->mutex);
    m_script->shown.push_back(line);
}

// Logs the prompt before looking for an answer, so cancelled prompts show up in the log too. The
// answer taken stays in m_answer, where the getters read it until the next prompt replaces it.
void ScriptedPrompter::answer(const std::string& line) {
    std::lock_guard lock(m_script->mutex);
    m_script->shown.push_back(line);
    if (m_script->answers.empty()) {
        m_answer = PromptAnswer{0, {}, {}, false};
        return;
    }
    m_answer = m_script->answers.front();
    m_script->answers.pop_front();
}

// Counts the entry before waiting, which is what wake() watches for. Since the wait compares
// counters, a wake released before the thread gets here is not lost: with 1 released and 0
// consumed it returns at once.
void SteppedWakes::waitForWake() {
    std::unique_lock lock(m_mutex);
    ++m_entered;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_interrupted || m_released > m_consumed; });
    if (!m_interrupted) ++m_consumed;
}

void SteppedWakes::interrupt() {
    std::lock_guard lock(m_mutex);
    // Nothing resets this flag, so later waits return immediately and wake() reports false.
    m_interrupted = true;
    m_changed.notify_all();
}

bool SteppedWakes::wake(int times) {
    for (int i = 0; i < times; ++i) {
        std::unique_lock lock(m_mutex);
        // The first wake has target 1. The thread's first wait made m_entered 1; only after
        // handling the wake does it enter its second wait, and 2 > 1 ends the wait below. This
        // also holds if the thread had not yet reached its first wait.
        const int target = ++m_released;
        m_changed.notify_all();
        // Handled: the thread has consumed this wake and entered its next wait.
        if (!m_changed.wait_for(lock, kSafetyLimit, [&] { return m_entered > target || m_interrupted; })) return false;
        if (m_interrupted) return false;
    }
    return true;
}

int SteppedWakes::waitsEntered() {
    std::lock_guard lock(m_mutex);
    return m_entered;
}

// The attempt runs on a thread of its own so that a lock held by the caller counts as taken, even
// if the mutex would let its owner in again. The join comes before the result is read.
bool pluginLockFreeForOthers() {
    bool free = false;
    std::thread other([&] {
        free = pluginMutex().tryLock();
        if (free) pluginMutex().unlock();
    });
    other.join();
    return free;
}

void PluginTest::SetUp() {
    TwoProcesses::SetUp();
    // The plug-in loaded into this process reads the machine's facts once, from the folder
    // named when it first needs them; every test of the process shows it the same folder.
    static zel::test::TempDir machine;
    // The initializer of a static runs once per process, so the first test writes these facts and
    // later tests find them unchanged.
    static const bool kFactsWritten = [] {
        std::filesystem::create_directories(machine / "etc");
        std::filesystem::create_directories(machine / "proc/sys/kernel");
        std::ofstream(machine / "etc/machine-id") << store_test::kMachineId << "\n";
        std::ofstream(machine / "proc/sys/kernel/hostname") << "fake-host\n";
        return true;
    }();
    (void)kFactsWritten;
    // The facts are given in two ways: the variable names the folder for code that looks it up
    // itself, and setMachineFacts() hands them directly to the library linked into this test.
    env.set(ZEL::Platform::kMachineFactsRootVariable, machine.path().string());
    ZEL::Platform::setMachineFacts(
        std::make_shared<ZEL::Platform::SystemMachineFacts>(QString::fromStdString(machine.path().string())));
    install = dir / "install";
    std::filesystem::create_directories(install);
    setDesktop("InstallDir", QString::fromStdString(install.string()));
    setMachine("CopyProtection", true);
}

void PluginTest::TearDown() { TwoProcesses::TearDown(); }

void PluginTest::setDesktop(const char* key, const QVariant& value) {
    QSettings store(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, "Zel",
                                                                 "Software Token\\Desktop"),
                    QSettings::IniFormat);
    store.setValue(key, value);
    store.sync();
}

// The database is refreshed before the seed is enciphered, because encipherTokenSeed() fails while
// no database key is stored. The empty SecureBuffer stands for no device password, so this helper
// suits only a store without one.
void PluginTest::storeToken(const std::string& serial, const std::string& seed, int interval) {
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    auto token = importToken(serial, seed);
    token->attributes()->setInterval(interval);
    ASSERT_TRUE(encipherTokenSeed(token, SecureBuffer()));
    ASSERT_EQ(database.addToken(token), kDatabaseOk);
}

// The prompter factory holds its own reference to the script, so it outlives a change of the
// member. makeWakes captures the fixture itself and must not be called after the fixture is gone.
ProviderSeams PluginTest::seams() {
    ProviderSeams s;
    auto script = prompts;
    s.makePrompter = [script] { return std::make_unique<ScriptedPrompter>(script); };
    // Each provider's thread gets wakes of its own (a provider that goes interrupts its
    // wakes for good); the test steps those of the provider made last.
    s.makeWakes = [this] {
        std::lock_guard lock(m_wakesMutex);
        wakes = std::make_shared<SteppedWakes>();
        return wakes;
    };
    s.pause = pause;
    return s;
}

std::unique_ptr<ZTPTokenProvider> PluginTest::makeProvider() {
    return std::make_unique<ZTPTokenProvider>(&callback, &clock, seams());
}

// The arguments are pasted into the script text, so serial and seedHex must not contain quotes or
// backslashes.
std::pair<std::string, std::string> PluginTest::oracleCodes(const std::string& serial, const std::string& seedHex,
                                                            int digits, int interval, std::uint32_t time,
                                                            bool timeDerived) {
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    EXPECT_NE(source, nullptr);
    // A missing variable is reported above, and "." is used so that no std::string is built from a
    // null pointer.
    const std::string folder = std::string(source ? source : ".") + "/plugins/store/tests/oracle";
    const std::string script =
        "import sys\n"
        "sys.path.insert(0, '" + folder + "')\n"
        "import otp_oracle as otp\n"
        "ctx = otp.OtpContext()\n"
        "otp.otp_init(ctx)\n"
        "otp.otp_set_serial(ctx, '" + serial + "')\n"
        "otp.otp_set_algorithm(ctx, 1)\n"
        "otp.otp_set_digits(ctx, " + std::to_string(digits) + ")\n"
        "otp.otp_set_interval(ctx, " + std::to_string(interval) + ")\n"
        "otp.otp_set_mode(ctx, 0)\n"
        "otp.otp_set_time_derived_seed(ctx, " + std::string(timeDerived ? "1" : "0") + ")\n"
        "otp.otp_set_app_derived_seed(ctx, 0)\n"
        "otp.otp_set_key(ctx, bytes.fromhex('" + seedHex + "'), 128)\n"
        "date = otp.TknDateTime()\n"
        "otp.TknDateFromTime64(date, " + std::to_string(time) + ")\n"
        "otp.otp_date_round_down(date, " + std::to_string(interval) + ")\n"
        "otp.otp_set_time(ctx, date)\n"
        "print(otp.otp_get_code(ctx, 0)[1])\n"
        "print(otp.otp_get_code(ctx, 1)[1])\n";
    const std::string out = zel::test::runPython(script);
    const auto newline = out.find('\n');
    // The script prints the current code, then the next one, each on its own line. For
    // "12345678\n87654321\n" the newlines are at 8 and 17, so the second part starts at 9 and has
    // 17 - 8 - 1 = 8 characters.
    return {out.substr(0, newline), out.substr(newline + 1, out.find('\n', newline + 1) - newline - 1)};
}

}  // namespace plugin_test
