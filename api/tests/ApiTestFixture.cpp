/*
 * Sets up the scripted devices and the plug-in for each API test, keeps the handles the test opens
 * so that they can be closed at its end, and reads or writes the settings behind it.
 */
#include "ApiTestFixture.h"

namespace zel::test {

void ApiTest::SetUp() {
    ScriptedPluginTest::SetUp();
    addSessionDevices(a, b);
    b->flag1 = false;
    registerPlugin(ENGINE_TEST_SCRIPTED_PLUGIN);
}

void ApiTest::TearDown() {
    // Sessions go first, while the plug-in and devices they use still exist.
    closeSessions();
    ScriptedPluginTest::TearDown();
}

void ApiTest::closeSessions() {
    // Tests close some of their sessions themselves; closing one twice is what this tolerates.
    for (int handle : opened) static_cast<void>(CloseTokenService(handle));
    opened.clear();
}

int ApiTest::open() {
    INT handle = 0;
    EXPECT_EQ(OpenTokenService(&handle), 1);
    EXPECT_GT(handle, 0);
    if (handle > 0) opened.push_back(handle);
    return handle;
}

int ApiTest::openWithNoTokenSelected() {
    setDefaultToken("9999");
    const int handle = open();
    // The devices are emptied only after the session has opened; the refresh then makes it notice,
    // and returns 1 even though no selection is left.
    a->tokens.clear();
    b->tokens.clear();
    BYTE changed = 0;
    EXPECT_EQ(RefreshTokens(handle, 0, &changed), 1);
    return handle;
}

int ApiTest::lastError(int handle) {
    tagTOKENERRORINFO info{};
    EXPECT_EQ(GetTokenError(handle, &info), 1);
    return info.code;
}

std::string ApiTest::defaultToken() { return libraryUser().value("DefaultToken").toString().toStdString(); }

void ApiTest::setDefaultToken(const std::string& serial) {
    auto user = libraryUser();
    user.setValue("DefaultToken", QString::fromStdString(serial));
    user.sync();
}

void ApiTest::setPolicy(const char* name, bool value) {
    auto store = policies();
    store.setValue(name, value ? 1 : 0);
    store.sync();
}

}  // namespace zel::test
