#pragma once

// Shared by the plug-in's tests: a callback that records the notices it gets, the place of
// the tests' module in a settings root of the test's own, and waits with a deadline.

#include "FakeOtpControl.h"
#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "plugin/Iterator.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zel::test {

// Dates of the tests' keys: always valid, whatever the clock says.
inline constexpr const char* kLongAgo = "20000101";
inline constexpr const char* kFarAhead = "20991231";
inline constexpr unsigned long kOtpKeyTypeNumber = 0x22;

class RecordingCallback final : public ZEL::IZelCallback {
public:
    bool notify(const int* code) override;
    // The notices so far.
    std::vector<int> notices() const;
    // Waits until `count` notices have come, at most `limit`; true when they did.
    bool waitForNotices(std::size_t count, std::chrono::milliseconds limit) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrived;
    std::vector<int> m_notices;
};

// Polls `done` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A settings root of its own (ZEL_SETTINGS_ROOT) whose machine store names a folder holding
// the tests' module as "libPkcs11.so" (a link to the very file the tests link, so the plug-in
// and the control calls share one module).
class ModuleSettings {
public:
    // `module` defaults to the tests' own.
    explicit ModuleSettings(const std::string& module = FAKE_OTP_MODULE_PATH);
    // Writes "InstallDir"; `withSeparator` false leaves off the folder's trailing '/'.
    void configure(bool withSeparator = true);
    void configureFolder(const std::string& folder);
    std::string modulePath() const;
    const TempDir& root() const { return m_root; }

private:
    TempDir m_root;
    EnvironmentGuard m_environment;
};

// A present slot with one OTP key that signs the given codes; returns the key's handle.
unsigned long addTokenWithCodes(unsigned long slot, const char* serial, const char* codes, unsigned long digits = 8,
                                const char* endDate = kFarAhead, const char* startDate = kLongAgo);

}  // namespace zel::test
