/*
 * Gives each test a scripted plug-in whose behaviour is set through a raw pointer into the
 * library's own memory, so the test and the engine work on one State. SetUp prepares the base
 * fixture, fetches that pointer and empties the script; a test then adds devices and registers the
 * plug-in's path. TearDown empties the script again before the base fixture goes, since the State
 * outlives a single test.
 */
#include "ScriptedPluginFixture.h"

#include "engine/tokens/Token.h"
#include "plugin/ZtpQString.h"

#include <dlfcn.h>

namespace zel::test {

std::shared_ptr<ZEL::Tavolix::Token> newToken(const QString& serial, const std::vector<unsigned char>& seed) {
    using namespace ZEL::Tavolix;
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(ZtpBytes::fromQString(serial));
    auto token = std::make_shared<Token>();
    token->setAttributes(attributes);
    token->setSeed(ZtpBytes(seed.data(), static_cast<unsigned>(seed.size())));
    return token;
}

scripted::State* ScriptedPluginTest::stateOf(const char* pluginPath) {
    // The engine loads the same file later and gets this same copy of the plug-in.
    void* handle = ::dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    // A failed load yields null instead of a dlsym on a null handle, so the ASSERT in SetUp can
    // end the test. The handle stays open because the returned pointer leads into the library.
    auto stateFn = handle ? reinterpret_cast<scripted::StateFn>(::dlsym(handle, scripted::kStateExport)) : nullptr;
    EXPECT_NE(stateFn, nullptr);
    return stateFn ? stateFn() : nullptr;
}

void ScriptedPluginTest::addSessionDevices(scripted::Device*& a, scripted::Device*& b) {
    // The pointer is kept while a second device is added, so this relies on addDevice leaving
    // earlier devices in place.
    a = &state->addDevice(kDeviceA);
    a->tokens = {token("2000"), token("1000")};
    a->currentCode = "123456";
    a->nextCode = "654321";
    b = &state->addDevice(kDeviceB);
    b->tokens = {token("3000")};
    b->tokens[0].pinRequired = true;
    b->tokens[0].fobStyle = true;
    b->currentCode = "111111";
    b->nextCode = "222222";
}

void ScriptedPluginTest::SetUp() {
    EngineTest::SetUp();
    state = stateOf(ENGINE_TEST_SCRIPTED_PLUGIN);
    ASSERT_NE(state, nullptr);
    *state = scripted::State();
    // Must follow the reset above, which wipes the GUID as well.
    state->guid = kScriptedGuid;
}

void ScriptedPluginTest::TearDown() {
    // gtest runs TearDown even when SetUp stopped at its ASSERT, and state is null then.
    if (state != nullptr) *state = scripted::State();
    EngineTest::TearDown();
}

void ScriptedPluginTest::registerPlugin(const char* path, const char* registryGuid) {
    auto store = libraryMachine();
    store.setValue(QString("Plugins/") + registryGuid + "/path", QString::fromUtf8(path));
    store.sync();
}

scripted::Token ScriptedPluginTest::token(const std::string& serial, const std::string& extended) const {
    scripted::Token t;
    t.serial = serial;
    t.label = "label of " + serial;
    t.extendedAttributes = extended;
    return t;
}

QStringList ScriptedPluginTest::calls(const scripted::Device& device) {
    QStringList out;
    for (const auto& c : device.calls) out << QString::fromStdString(c);
    return out;
}

}  // namespace zel::test
