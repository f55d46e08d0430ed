#pragma once

// The script of the tests' scripted token-provider plug-in: the devices it serves, the tokens
// on each, what each provider operation answers, and what the engine asked. The plug-in and
// the tests share one ScriptedState through the plug-in's export ScriptedPlugin_State; the
// tests change it between engine calls, never while the engine runs.

#include "plugin/Iterator.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace scripted {

struct Token {
    std::string serial;
    std::string label;
    std::string url;
    std::string userId;
    std::string extendedAttributes;
    bool pinRequired = false;
    bool fobStyle = false;
    int interval = 60;
    int digits = 8;
    int iconType = 0;
    int eventCount = 0;
    std::string birthDate;  // YYYYMMDD or empty
    std::string deathDate;
    bool aesTime = true;
};

struct Device {
    std::string id;  // braced GUID text
    std::string name = "Scripted device";
    std::string deviceClass = "{5c41b7ed-0000-4000-8000-0000000000c1}";
    bool flag1 = true;
    // How the description shows the device: enabled, its open mode (1 read-write), whether it
    // can take a password, its picture (PNG bytes, none when empty).
    bool enabled = true;
    int openMode = 1;
    bool passwordCapable = false;
    std::vector<unsigned char> icon;
    bool present = true;  // false: the plug-in no longer lists it (its record stays for the tests)
    std::vector<Token> tokens;

    // What the provider answers.
    int openReadWrite = 0;
    int openReadOnly = 0;
    int login = 0;
    int activate = 0;
    int add = 0;
    std::string addRefusedFor;  // the add of this serial alone answers 3 (the device is full)
    int remove = 0;
    int label = 0;
    int protection = 0;
    int code = 0;
    int seedKey = 6;  // 0: seeds travel under seedKeyBlob
    std::vector<unsigned char> seedKeyBlob;
    std::string currentCode = "12345678";
    std::string nextCode = "87654321";
    int seconds = 17;
    std::string errorText;
    // The code request that throws instead of answering (a plug-in that breaks the interface).
    bool throwOnCurrentCode = false;
    bool throwOnNextCode = false;
    // Run by a next-code request before it answers, on the requesting thread: a test holds a
    // request there (a device waiting for its next interval).
    std::function<void()> whileGivingNextCode;

    // What the engine did.
    std::vector<std::string> calls;
    std::vector<unsigned char> lastSeed;
    int providersMade = 0;
    int providersLive = 0;
    bool madeWithCallback = false;
    bool madeWithLoader = false;
    ZEL::IZelCallback* callback = nullptr;
};

struct State {
    std::string guid;  // the plug-in's own GUID, as DllInfo::guid tells it
    std::list<Device> devices;  // a list: the providers keep pointers to their devices
    ZEL::IZelCallback* pluginCallback = nullptr;
    int dllInfosLive = 0;

    Device& addDevice(const std::string& id) {
        devices.emplace_back();
        devices.back().id = id;
        return devices.back();
    }
    Device* device(const std::string& id) {
        for (Device& d : devices) {
            if (d.id == id) return &d;
        }
        return nullptr;
    }
};

using StateFn = State* (*)();
inline constexpr const char* kStateExport = "ScriptedPlugin_State";

// A thread of the plug-in's own that sends the code through the description callback without
// pause, as a plug-in watching its devices would, until the description goes back: the release
// export waits for that thread to end. Notices counts the notices the engine took.
using StartNoticesFn = void (*)(int code);
using NoticesFn = int (*)();
inline constexpr const char* kStartNoticesExport = "ScriptedPlugin_StartNotices";
inline constexpr const char* kNoticesExport = "ScriptedPlugin_Notices";

}  // namespace scripted
