#pragma once

// A fixture over the scripted plug-in: its script emptied, the plug-in registered under its
// own GUID (or another), device GUIDs at hand, and the allowed-sites store to look at.

#include "EngineTestSupport.h"
#include "plugins/ScriptedPlugin.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <string>
#include <vector>

namespace ZEL::Tavolix {
class Token;
}

namespace zel::test {

inline constexpr const char* kScriptedGuid = "{5c41b7ed-0000-4000-8000-000000000001}";
inline constexpr const char* kDeviceA = "{da000000-0000-4000-8000-00000000000a}";
inline constexpr const char* kDeviceB = "{db000000-0000-4000-8000-00000000000b}";
inline constexpr const char* kDeviceC = "{dc000000-0000-4000-8000-00000000000c}";

// A token for the engine to add or import: the serial and a short seed, nothing else.
std::shared_ptr<ZEL::Tavolix::Token> newToken(const QString& serial,
                                              const std::vector<unsigned char>& seed = {1, 2, 3, 4});

class ScriptedPluginTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The plug-in listed under a registry entry named by `registryGuid`.
    void registerPlugin(const char* path, const char* registryGuid = kScriptedGuid);
    scripted::Token token(const std::string& serial, const std::string& extended = {}) const;
    // The two devices the session tests share: A holds 2000 and 1000 (codes 123456, 654321);
    // B holds 3000, a fob-style token that needs a PIN (codes 111111, 222222).
    void addSessionDevices(scripted::Device*& a, scripted::Device*& b);
    // The version-1 build of the plug-in has a script of its own.
    static scripted::State* stateOf(const char* pluginPath);

    static QUuid uuid(const char* text) { return QUuid::fromString(QString::fromLatin1(text)); }
    static QStringList calls(const scripted::Device& device);

    scripted::State* state = nullptr;
};

}  // namespace zel::test
