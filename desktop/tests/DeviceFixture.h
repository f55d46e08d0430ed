/*
 * Registers the scripted plug-in under a machine setting and reaches its state through dlopen, so
 * a test changes a device by reference while the dialogs see it through the engine. SetUp prepares
 * the store first, then resets that state, then writes the plug-in's path; a test adds its devices
 * next and only then opens a dialog or asks for engineDevices. The state lives in the loaded
 * library and outlasts a single test, which is why it is reset at both ends.
 */
#pragma once

// The device dialogs' world: the real public API (linked in, as the desktop holds it), the
// software-token store plug-in, and a copy of the engine's scripted plug-in registered beside
// it, whose devices each test scripts before the first read.

#include "FrameFixture.h"
#include "TranslationStoreFixture.h"

#include "engine/policy/SettingsStores.h"
#include "plugins/ScriptedPlugin.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"
#include "dialogs/DeviceRows.h"

#include <QBuffer>
#include <QImage>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

namespace zel::test {

using namespace ZEL::Tavolix;

constexpr const char* kScriptedGuid = "{5c41b7ed-0000-4000-8000-0000000000d1}";
constexpr const char* kDeviceA = "{da000000-0000-4000-8000-00000000000a}";
constexpr const char* kDeviceB = "{db000000-0000-4000-8000-00000000000b}";
constexpr const char* kDeviceC = "{dc000000-0000-4000-8000-00000000000c}";
constexpr const char* kDeviceD = "{dd000000-0000-4000-8000-00000000000d}";
constexpr const char* kOtherClass = "{c1a55000-0000-4000-8000-0000000000c2}";
constexpr const char* kStoreToken = "000100000001";

inline scripted::State* scriptedState() {
    // Opening a library that is already loaded yields the same instance, so this state is the one
    // the engine's plug-in works on. The handle is never closed, which keeps the returned pointer
    // valid.
    void* handle = ::dlopen(DESKTOP_SCRIPTED_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    auto stateFn = reinterpret_cast<scripted::StateFn>(::dlsym(handle, scripted::kStateExport));
    return stateFn ? stateFn() : nullptr;
}

inline std::vector<unsigned char> redPng() {
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// This user's identity as the device binding names it: "<user id>:<login>".
inline QString userIdentity() {
    const passwd* entry = ::getpwuid(::getuid());
    return QString::number(::getuid()) + QLatin1Char(':') + QString::fromLocal8Bit(entry ? entry->pw_name : "");
}

class DeviceDialogs : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        state = scriptedState();
        ASSERT_NE(state, nullptr);
        *state = scripted::State();
        state->guid = kScriptedGuid;
        auto machine = libraryMachineStore();
        machine->setValue(QStringLiteral("Plugins/") + kScriptedGuid + QStringLiteral("/path"),
                          QStringLiteral(DESKTOP_SCRIPTED_PLUGIN));
        machine->sync();
    }
    void TearDown() override {
        // The base is torn down first, while the scripted devices still exist; the state is
        // emptied after that.
        TranslationOverStore::TearDown();
        if (state != nullptr) *state = scripted::State();
    }

    // Tests hold several of these references at once and change them later, so addDevice must not
    // move the devices added before.
    scripted::Device& device(const char* id, const char* name) {
        scripted::Device& d = state->addDevice(id);
        d.name = name;
        return d;
    }
    static scripted::Token token(const std::string& serial, const std::string& label) {
        scripted::Token t;
        t.serial = serial;
        t.label = label;
        return t;
    }
    static void setPolicy(const char* key, bool on) {
        auto store = policyStore();
        store->setValue(QLatin1String(key), on ? 1 : 0);
        store->sync();
    }
    // The devices as the engine reports them, in its order.
    static QList<TransDevicePtr> engineDevices() {
        return *getTranslationLayerAccessor(kInProcessModel)->getDevices();
    }
    // Gives a null pointer when no device has this GUID; callers assert on it before use.
    static TransDevicePtr engineDevice(const QString& guid) {
        for (const TransDevicePtr& d : engineDevices())
            if (d->GetGuid().toString() == guid) return d;
        return {};
    }

    scripted::State* state = nullptr;
};

}  // namespace zel::test
