#pragma once

// A fixture for the public API over the scripted plug-in: two devices with three tokens,
// sessions opened through the API and closed again at the end of each test, and the
// session's last error at hand.

#include "ScriptedPluginFixture.h"

#include "kelbin32/Kelbin32.h"

#include <string>
#include <vector>

namespace zel::test {

class ApiTest : public ScriptedPluginTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new session; the test fails when none can be opened.
    int open();
    // A session whose devices have emptied since it opened, so that no token is selected.
    int openWithNoTokenSelected();
    // Closes every session the test opened. Closing waits for a callback that is running and
    // silences the session's callback, so a test closes before the callback's context goes.
    void closeSessions();
    struct ClosesSessions {
        ApiTest* test;
        ~ClosesSessions() { test->closeSessions(); }
    };
    int lastError(int handle);
    std::string defaultToken();
    void setDefaultToken(const std::string& serial);
    void setPolicy(const char* name, bool value);

    scripted::Device* a = nullptr;
    scripted::Device* b = nullptr;
    std::vector<int> opened;
};

}  // namespace zel::test
