#pragma once

// What the control's tests share: settings of their own (the install directories that choose
// the dialog library, the allowed sites), the recording dialog library's record, and a site
// whose page address a test sets and whose error boxes it counts.

#include "recording/RecordingDialogs.h"

#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "pimblet/Pimblet.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

// The folders of the recording library's builds.
inline const std::string kRecordingComplete = std::string(RECORDING_FOLDER) + "/complete";
inline const std::string kRecordingNoInit = std::string(RECORDING_FOLDER) + "/no-init";
inline const std::string kRecordingNoCheck = std::string(RECORDING_FOLDER) + "/no-check";

// Sets "InstallDir" of the machine stores "Software Token\Library" and "Software Token\Desktop"
// (an empty text leaves the value out).
void setInstallDirs(const QString& library, const QString& desktop);
// The user's allowed sites (as the engine writes them).
void allowSite(const QString& domain);

// The recording library of one folder, as the control loaded it.
class Recording {
public:
    explicit Recording(const std::string& folder);
    void reset() const { m_reset(); }
    void setResult(const char* name, int result) const { m_setResult(name, result); }
    void setEntryKind(int kind) const { m_setEntryKind(kind); }
    [[nodiscard]] std::size_t callsOf(const char* name) const { return m_callsOf(name); }
    [[nodiscard]] std::vector<RecordedCall> calls() const;
    // The block of the last call of this export; fails the test when there is none.
    [[nodiscard]] ZEL::Tavolix::TvuiContext lastBlockOf(const char* name) const;
    [[nodiscard]] bool loaded() const { return m_reset != nullptr; }

private:
    decltype(&recording_reset) m_reset = nullptr;
    decltype(&recording_set_result) m_setResult = nullptr;
    decltype(&recording_set_entry_kind) m_setEntryKind = nullptr;
    decltype(&recording_call_count) m_count = nullptr;
    decltype(&recording_call) m_call = nullptr;
    decltype(&recording_calls_of) m_callsOf = nullptr;
};

// A page a test controls: its address, its window and the error boxes it was asked to show.
struct TestSite {
    explicit TestSite(std::string url) : pageUrl(std::move(url)) {}
    std::string pageUrl;
    std::int64_t window = 0x1234'5678'9ABC'DEF0;
    std::vector<std::string> errors;

    [[nodiscard]] PimbletSite site();
};

// An instance over a test site, released at the end of its scope.
class TestControl {
public:
    explicit TestControl(TestSite& site) {
        const PimbletSite given = site.site();
        m_control = PimbletCreate(&given);
    }
    ~TestControl() { release(); }
    TestControl(const TestControl&) = delete;
    TestControl& operator=(const TestControl&) = delete;

    void release() {
        if (m_control != nullptr) PimbletRelease(m_control);
        m_control = nullptr;
    }
    [[nodiscard]] std::int32_t tvAuth(std::int32_t time, const std::string& user, std::int32_t pinstate);
    [[nodiscard]] std::int32_t tvPin(std::int32_t min, std::int32_t max, std::int32_t selectable,
                                     std::int32_t alphanumeric, const std::string& systemPin);
    [[nodiscard]] std::int32_t tvNext();
    // A getter by dispatch id.
    [[nodiscard]] std::string get(std::int32_t dispatchId);
    [[nodiscard]] PimbletControl* handle() const { return m_control; }

private:
    [[nodiscard]] std::int32_t request(std::int32_t id, const std::vector<PimbletArgument>& arguments);
    PimbletControl* m_control = nullptr;
};

// Each test: settings of its own, the allowed site "*", the complete recording library as the
// dialog library, and the module started; the module ends with the test.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Ends the module and starts it again over the library of this folder.
    void restartWith(const std::string& folder);

    TempDir dir;
    EnvironmentGuard env;
    std::unique_ptr<Recording> recording;
};

}  // namespace zel::test
