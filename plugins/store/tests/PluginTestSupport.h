#pragma once

// Helpers for the plug-in's tests: a store on a machine that a second process (and the real
// plug-in loaded into this one) sees alike, tokens stored behind the provider's back, a time
// the test sets, a callback that counts, a scripted password prompter, and the two waits
// driven by the test.

#include "TokenDatabaseFixture.h"

#include "plugin/PasswordPrompter.h"
#include "plugin/PluginWaits.h"
#include "plugin/ZTPTokenProvider.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plugin_test {

using namespace ZEL::Store;
using ZEL::Tavolix::ZtpBytes;

// A published test seed (the AES-128 key of FIPS 197, appendix C.1).
inline const std::string kSeedHex = "000102030405060708090a0b0c0d0e0f";
std::string seedBytes();

// An engine token as the engine hands it to addToken: algorithm AES time-based, 60 s, 8
// digits, the seed given.
std::shared_ptr<ZEL::Tavolix::Token> importToken(const std::string& serial, const std::string& seed = seedBytes());

// The test's clock: every time provider answer comes from `seconds`.
class FixedTime final : public ZEL::Tavolix::ITimeProvider, public ZEL::Tavolix::ITimeProviderLoader {
public:
    int currentTime(std::uint32_t* out) override {
        *out = seconds;
        return 0;
    }
    int id(char* text) override {
        text[0] = 0;
        return 0;
    }
    ZEL::Tavolix::ITimeProvider* provider() override { return this; }
    std::uint32_t seconds = 1715076210;  // 2024-05-07 10:03:30 UTC
};

// Counts notifications and the threads they came on.
class CountingCallback final : public ZEL::IZelCallback {
public:
    bool notify(const int* code) override;
    int count();
    std::vector<int> codes();
    bool cameOnThread(std::thread::id id);

private:
    std::mutex m_mutex;
    std::vector<int> m_codes;
    std::vector<std::thread::id> m_threads;
};

// One answer of the scripted prompter to a password or change-password prompt.
struct PromptAnswer {
    PromptAnswer(int r = kDialogAccepted, QString p = {}, QString old = {}, bool wipe = false)
        : result(r), password(std::move(p)), oldPassword(std::move(old)), reset(wipe) {}
    int result;
    QString password;     // entered, or the new one
    QString oldPassword;  // change prompt
    bool reset;
};

// The prompts a provider showed ("password", "change 0|1", "error: TEXT", "info: TEXT") and
// the answers still to give; a prompt with no answer left is cancelled.
struct PromptScript {
    std::mutex mutex;
    std::deque<PromptAnswer> answers;
    std::vector<std::string> shown;
    std::vector<std::string> log() {
        std::lock_guard lock(mutex);
        return shown;
    }
};

class ScriptedPrompter final : public PasswordPrompter {
public:
    explicit ScriptedPrompter(std::shared_ptr<PromptScript> script) : m_script(std::move(script)) {}
    void showError(const QString& message) override { record("error: " + message.toStdString()); }
    void showInfo(const QString& message) override { record("info: " + message.toStdString()); }
    void askPassword() override { answer("password"); }
    void askChangePassword(bool oldExists) override { answer(oldExists ? "change 1" : "change 0"); }
    QString password() const override { return m_answer.password; }
    QString oldPassword() const override { return m_answer.oldPassword; }
    int dialogResult() const override { return m_answer.result; }
    bool resetRequested() const override { return m_answer.reset; }

private:
    void record(const std::string& line);
    void answer(const std::string& line);
    std::shared_ptr<PromptScript> m_script;
    PromptAnswer m_answer;
};

// Wakes the refresh thread one at a time: wake() lets one wake through and returns once the
// thread has handled it and waits again.
class SteppedWakes final : public RefreshWakes {
public:
    void waitForWake() override;
    void interrupt() override;
    // False when the thread did not come back (it ended, or the safety limit passed).
    bool wake(int times = 1);
    int waitsEntered();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_released = 0;
    int m_consumed = 0;
    int m_entered = 0;
    bool m_interrupted = false;
};

// Records the pauses asked for and runs a probe during each, instead of waiting.
class ProbingPause final : public PasswordPause {
public:
    void pause(std::chrono::milliseconds length) override {
        lengths.push_back(length);
        if (probe) probe();
    }
    std::vector<std::chrono::milliseconds> lengths;
    std::function<void()> probe;
};

// Whether another thread can take the plug-in lock right now.
bool pluginLockFreeForOthers();

// A store on a machine the test process, its children and the loaded plug-in see alike,
// with the desktop install folder of its own.
class PluginTest : public store_test::TwoProcesses {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a token into the store the way a provider does (seed enciphered under the
    // database key, no device password).
    void storeToken(const std::string& serial, const std::string& seed = seedBytes(), int interval = 60);
    void setAutomation(bool on) { setMachine("Automation", on); }
    void setDesktop(const char* key, const QVariant& value);
    ProviderSeams seams();
    std::unique_ptr<ZTPTokenProvider> makeProvider();

    // The current and next code of a stored AES time-based token (mode 0, no application-
    // derived seed; a time-derived seed as said, which tokens added through the engine
    // have) at the time, from the second implementation in Python.
    static std::pair<std::string, std::string> oracleCodes(const std::string& serial, const std::string& seedHex,
                                                           int digits, int interval, std::uint32_t time,
                                                           bool timeDerived = false);

    std::filesystem::path install;
    FixedTime clock;
    CountingCallback callback;
    std::shared_ptr<PromptScript> prompts = std::make_shared<PromptScript>();
    std::shared_ptr<SteppedWakes> wakes = std::make_shared<SteppedWakes>();
    std::shared_ptr<ProbingPause> pause = std::make_shared<ProbingPause>();

private:
    std::mutex m_wakesMutex;
};

}  // namespace plugin_test
