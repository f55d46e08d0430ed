// The tests' scripted token-provider plug-in: it serves the devices of its script and answers
// each provider operation as the script says, recording what the engine asked. Built twice:
// as an interface-version-2 plug-in and, with SCRIPTED_VERSION1, as a version-1 plug-in
// without ZEL_ZTP_GetVersion.

#include "ScriptedPlugin.h"

#include "plugin/PluginExports.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

// C linkage keeps the exported names unmangled, so they can be looked up by name in the loaded
// library; the visibility attribute keeps them exported even in a build that hides symbols by
// default.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ZEL::Tavolix;

namespace {

// The one script and record for the whole library. Tests reach it by address through
// ScriptedPlugin_State, and a script file replaces its contents by assignment, so that address
// stays valid.
scripted::State g_state;

// The plug-in's own notifying thread (ScriptedPlugin_StartNotices).
std::thread g_notifier;
// Atomic because the notifying thread polls it while another thread sets it.
std::atomic<bool> g_stopNotices{false};
// Counts the notifications the callback answered with true. It is not reset when notices are
// started again, so a test should compare two readings.
std::atomic<int> g_notices{0};

// May be called when no thread runs, as joinable is false before the first start and after a join.
// The flag has to be set before the join, or the join would wait for a loop that does not end. It
// must not run on the notifying thread, which cannot join itself.
void stopNotices() {
    if (!g_notifier.joinable()) return;
    g_stopNotices = true;
    g_notifier.join();
}

// A next-code request may run without the engine's locks while other calls reach the plug-in
// (a device that gives one code per request waits for its next interval): what the providers
// record is recorded under a lock of the plug-in's own.
std::mutex g_calls;

// The lock covers just the append and is released on return, so a provider operation goes on
// without it. One mutex serves the call lists of all devices.
void note(scripted::Device& device, std::string call) {
    std::lock_guard<std::mutex> lock(g_calls);
    device.calls.push_back(std::move(call));
}

ZtpBytes bytes(const std::string& s) {
    return ZtpBytes(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}
ZtpText text(const std::string& s) { return ZtpText(s.data(), static_cast<unsigned>(s.size())); }

// Copies at most the size of the date field. A shorter or empty script date copies just its own
// bytes and leaves the rest as default construction made them.
ZtpCompactDate dateOf(const std::string& s) {
    ZtpCompactDate d;
    std::memcpy(d.text, s.data(), std::min(s.size(), sizeof d.text));
    return d;
}

// Null data is turned into an empty string first, because building a std::string from a null
// pointer is not allowed.
std::string stringOf(const ZtpBytes& s) {
    return s.data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

// One token as the engine sees it. It holds its own copy of the script's token, so a later
// deletion or relabelling on the device neither changes nor invalidates it.
class TokenData final : public ZelTokenData {
public:
    explicit TokenData(scripted::Token token) : m_token(std::move(token)) {}
    ZtpBytes serialNumber() const override { return bytes(m_token.serial); }
    int interval() const override { return m_token.interval; }
    int digits() const override { return m_token.digits; }
    bool pinRequired() const override { return m_token.pinRequired; }
    ZtpBytes url() const override { return bytes(m_token.url); }
    ZtpBytes userId() const override { return bytes(m_token.userId); }
    ZtpBytes firstName() const override { return bytes("First"); }
    ZtpBytes lastName() const override { return bytes("Last"); }
    ZtpBytes label() const override { return bytes(m_token.label); }
    ZtpCompactDate deathDate() const override { return dateOf(m_token.deathDate); }
    // Exactly one of the first two flags is set: aesTime true gives true, false and aesTime false
    // gives false, true.
    OtpAlgorithmType algorithm() const override { return OtpAlgorithmType(m_token.aesTime, !m_token.aesTime, false, false); }
    std::int32_t eventCount() const override { return m_token.eventCount; }
    bool fobStyle() const override { return m_token.fobStyle; }
    ZtpBytes iconData() const override { return {}; }
    int iconType() const override { return m_token.iconType; }
    ZtpCompactDate birthDate() const override { return dateOf(m_token.birthDate); }
    ZtpBytes extendedAttributes() const override { return bytes(m_token.extendedAttributes); }

private:
    scripted::Token m_token;
};

// Serves one scripted device. It refers to the device instead of copying it, so the device must
// outlive the provider. Iteration walks a snapshot, while the other operations work on the
// device's current data and record most calls there. The two counters let a test see whether the
// engine released what it created.
class Provider final : public IZelTokenProvider {
public:
    explicit Provider(scripted::Device& device) : m_device(device) {
        ++m_device.providersMade;
        ++m_device.providersLive;
    }
    ~Provider() override { --m_device.providersLive; }

    // Takes a new snapshot, so tokens added or removed since the last iteration appear now.
    // Clearing the old one destroys its entries, and pointers handed out earlier must no longer be
    // used.
    ZelTokenData* first() override {
        m_snapshot.clear();
        for (const auto& t : m_device.tokens) m_snapshot.push_back(std::make_unique<TokenData>(t));
        m_position = 0;
        return current();
    }
    ZelTokenData* next() override {
        // The check keeps the position from passing the end, so calling next again after the last
        // token still gives null.
        if (m_position < m_snapshot.size()) ++m_position;
        return current();
    }
    bool isDone() override { return m_position >= m_snapshot.size(); }
    // The provider keeps ownership of the returned token; the caller must not delete it.
    ZelTokenData* current() override { return isDone() ? nullptr : m_snapshot[m_position].get(); }

    int activate() override { return record("activate", m_device.activate); }
    // Modes other than read-write are recorded as "open 0" and answered with the read-only result.
    int open(int mode) override {
        return record(mode == kZtpOpenReadWrite ? "open 1" : "open 0",
                      mode == kZtpOpenReadWrite ? m_device.openReadWrite : m_device.openReadOnly);
    }
    void close() override { note(m_device, "close"); }
    // Counts the device's present tokens and not the snapshot, so the number can differ from an
    // iteration begun before an add or a delete. The call is not recorded.
    int tokenCount(std::size_t* count) override {
        *count = m_device.tokens.size();
        return 0;
    }
    // The steps run in a fixed order: record the call, return a scripted error, throw if told to,
    // run the hook, then fill the results. A scripted error or a throw therefore leaves seconds
    // and code untouched.
    int getTokenCode(const ZtpBytes& serial, const ZtpBytes& pin, int* seconds, ZtpBytes* code, bool next) override {
        note(m_device, "code " + stringOf(serial) + (next ? " next" : " current") + (pin.isEmpty() ? "" : " with pin"));
        if (m_device.code != 0) return m_device.code;
        // Current and next codes have separate switches, so a test can make one fail while the
        // other still works.
        if (next ? m_device.throwOnNextCode : m_device.throwOnCurrentCode) throw std::runtime_error("scripted failure");
        // The hook runs while g_calls is not held, so it may itself cause other calls into the
        // plug-in without a deadlock. It comes before the results are read, so changes it makes to
        // the device's codes or seconds take effect in this answer.
        if (next && m_device.whileGivingNextCode) m_device.whileGivingNextCode();
        *seconds = m_device.seconds;
        const std::string& value = next ? m_device.nextCode : m_device.currentCode;
        code->assign(reinterpret_cast<const unsigned char*>(value.data()), static_cast<unsigned>(value.size()));
        return 0;
    }
    // Records the request and the seed first and decides about refusal afterwards, so a test can
    // also inspect what was sent for a token that was turned down.
    int addToken(ZelTokenImportData* token) override {
        note(m_device, "add " + stringOf(token->serialNumber()));
        ZtpBytes seed = token->seed();
        // The copy must be taken before the wipe below; lastSeed is what the tests read
        // afterwards.
        m_device.lastSeed.assign(seed.data(), seed.data() + seed.length());
        seed.wipe();
        if (m_device.add != 0) return m_device.add;
        // Refuses one chosen serial with 3 while others are accepted, so an import of several
        // tokens can fail partway.
        if (!m_device.addRefusedFor.empty() && stringOf(token->serialNumber()) == m_device.addRefusedFor) return 3;
        // Carries over just the serial, label, extended attributes and the two flags; digits,
        // interval, dates and the rest take the script's defaults. A serial already on the device
        // is not looked for, so adding it twice gives two entries.
        scripted::Token added;
        added.serial = stringOf(token->serialNumber());
        added.label = stringOf(token->label());
        added.extendedAttributes = stringOf(token->extendedAttributes());
        added.pinRequired = token->pinRequired();
        added.fobStyle = token->fobStyle();
        m_device.tokens.push_back(added);
        return 0;
    }
    // A scripted error is returned before the list is touched, so the token stays on the device
    // after a refused delete.
    int deleteToken(const ZtpBytes& serial) override {
        note(m_device, "delete " + stringOf(serial));
        if (m_device.remove != 0) return m_device.remove;
        const std::string s = stringOf(serial);
        // Like the store, a serial the device does not hold is not deleted.
        return std::erase_if(m_device.tokens, [&](const scripted::Token& t) { return t.serial == s; }) > 0 ? 0 : 1;
    }
    // The code is 0 whatever happened before; the message text is the part a test controls.
    void lastErrorText(ZtpLastError* out) override {
        out->code = 0;
        out->text.assign(reinterpret_cast<const unsigned char*>(m_device.errorText.data()),
                         static_cast<unsigned>(m_device.errorText.size()));
    }
    int login() override { return record("login", m_device.login); }
    void logout() override { note(m_device, "logout"); }
    int changeDeviceProtection() override { return record("protection", m_device.protection); }
    // Hands out the address of the scripted device, which the caller does not own.
    void* context() override {
        note(m_device, "context");
        return &m_device;
    }
    // The key is written only when the scripted result is 0; after an error the caller's buffer
    // keeps what it held.
    int seedTransportKey(ZtpBytes* key) override {
        note(m_device, "seed key");
        if (m_device.seedKey == 0) {
            key->assign(m_device.seedKeyBlob.data(), static_cast<unsigned>(m_device.seedKeyBlob.size()));
        }
        return m_device.seedKey;
    }
    // Unlike deleteToken, a serial the device does not hold still returns 0. The new label shows
    // in an iteration after the next call to first, since snapshot entries are copies.
    int setTokenLabel(const ZtpBytes& serial, const ZtpBytes& label) override {
        note(m_device, "label " + stringOf(serial) + " " + stringOf(label));
        if (m_device.label != 0) return m_device.label;
        for (auto& t : m_device.tokens) {
            if (t.serial == stringOf(serial)) t.label = stringOf(label);
        }
        return 0;
    }

private:
    // Shared by the operations whose answer is a plain scripted number: it notes the call, then
    // hands the result back unchanged.
    int record(const std::string& call, int result) {
        note(m_device, call);
        return result;
    }

    scripted::Device& m_device;
    std::vector<std::unique_ptr<TokenData>> m_snapshot;
    std::size_t m_position = 0;
};

// What the engine learns about one device. The script's values are copied on construction, so a
// description stays valid when a script file later replaces the device list.
class DeviceDescription final : public DeviceInfo {
public:
    explicit DeviceDescription(const scripted::Device& d)
        : m_id(d.id), m_name(d.name), m_class(d.deviceClass), m_flag1(d.flag1), m_enabled(d.enabled),
          m_openMode(d.openMode), m_passwordCapable(d.passwordCapable), m_icon(d.icon.begin(), d.icon.end()) {}
    ZtpBytes name() const override { return bytes(m_name); }
    ZtpBytes version() const override { return bytes("1.0"); }
    int deviceNumber1() const override { return 1; }
    int deviceNumber2() const override { return 2; }
    OtpAlgorithmType algorithms() const override { return OtpAlgorithmType(true, false, false, false); }
    ZtpText deviceId() const override { return text(m_id); }
    int deviceNumber4() const override { return 4; }
    ZtpBytes icon() const override { return bytes(m_icon); }
    bool deviceFlag1() const override { return m_flag1; }
    bool deviceFlag2() const override { return m_enabled; }
    int deviceNumber3() const override { return m_openMode; }
    ZtpText deviceClassGuid() const override { return text(m_class); }
    // Skips the first character of the id and takes the next eight, so an id starting with
    // "{1234ABCD-" gives "SN-1234ABCD". The id must not be empty, because substr throws when its
    // start lies past the end.
    ZtpBytes serialNumber() const override { return bytes("SN-" + m_id.substr(1, 8)); }
    bool deviceFlag3() const override { return false; }
    bool deviceFlag4() const override { return m_passwordCapable; }
    bool deviceFlag5() const override { return true; }
    bool deviceFlag6() const override { return false; }

private:
    std::string m_id, m_name, m_class;
    bool m_flag1;
    bool m_enabled;
    int m_openMode;
    bool m_passwordCapable;
    std::string m_icon;
};

// Lists the script's devices as they are when the iteration starts.
class Description final : public DllInfo {
public:
    // Paired with the destructor, this count shows a test how many descriptions the engine has not
    // yet released.
    Description() { ++g_state.dllInfosLive; }
    ~Description() override { --g_state.dllInfosLive; }
    // Devices marked as not present are left out. As with the provider's tokens, starting over
    // destroys the entries of the previous iteration along with pointers to them.
    DeviceInfo* first() override {
        m_devices.clear();
        for (const auto& d : g_state.devices) {
            if (d.present) m_devices.push_back(std::make_unique<DeviceDescription>(d));
        }
        m_position = 0;
        return current();
    }
    DeviceInfo* next() override {
        if (m_position < m_devices.size()) ++m_position;
        return current();
    }
    bool isDone() override { return m_position >= m_devices.size(); }
    DeviceInfo* current() override { return isDone() ? nullptr : m_devices[m_position].get(); }
    ZtpBytes version() const override { return bytes("1.0"); }
    ZtpBytes name() const override { return bytes("Scripted plug-in"); }
    std::uint32_t dllNumber1() const override { return 1; }
    std::uint32_t dllNumber2() const override { return 2; }
    // Read from the state at the time of the call, unlike the device entries, which are fixed when
    // the iteration starts.
    ZtpText guid() const override { return text(g_state.guid); }

private:
    std::vector<std::unique_ptr<DeviceDescription>> m_devices;
    std::size_t m_position = 0;
};

// A process that cannot reach the plug-in's state (a broker the bus starts) gives it a script
// file instead, named by this environment variable and read again at each description, so a
// test can change it between two openings of the library. One entry per line, fields
// separated by tabs:
//   guid    <the plug-in's GUID>
//   device  <device GUID>                 (a device; the entries below fill the last one)
//   token   <serial> <label> <pin required 0/1> <fob style 0/1>
//   codes   <current code> <next code>
//   break                                  (the description fails with a throw that is not a
//                                           standard exception, as a plug-in that breaks the
//                                           interface would)
constexpr const char* kScriptVariable = "ZEL_SCRIPTED_PLUGIN_SCRIPT";

// Has no base class, so a handler for std::exception does not catch it; only a catch-all or a
// handler for this type would.
struct BrokenInterface {};

// Parses the file into a separate state and installs it at the end, so a line cannot disturb
// devices still in use. A line with an unknown first field or the wrong number of fields is
// ignored without a report.
void readScriptFile() {
    const char* path = std::getenv(kScriptVariable);
    // Without the variable the state stays as a test set it directly through ScriptedPlugin_State.
    if (path == nullptr) return;
    // A file that cannot be opened gives no lines and is treated like an empty script: a fresh
    // state without scripted entries, not an error.
    std::ifstream in(path);
    scripted::State state;
    bool broken = false;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        // Empty fields between tabs are kept, but getline yields none after a final tab: "codes",
        // tab, "111111", tab gives two fields instead of three, and the line is skipped.
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.empty()) continue;
        const std::string& kind = fields[0];
        if (kind == "guid" && fields.size() == 2) state.guid = fields[1];
        if (kind == "device" && fields.size() == 2) state.addDevice(fields[1]);
        // The check for an existing device is needed because back() on an empty vector is
        // undefined; a token line before the first device line is dropped.
        if (kind == "token" && fields.size() == 5 && !state.devices.empty()) {
            scripted::Token token;
            token.serial = fields[1];
            token.label = fields[2];
            token.pinRequired = fields[3] == "1";
            token.fobStyle = fields[4] == "1";
            state.devices.back().tokens.push_back(token);
        }
        if (kind == "codes" && fields.size() == 3 && !state.devices.empty()) {
            state.devices.back().currentCode = fields[1];
            state.devices.back().nextCode = fields[2];
        }
        if (kind == "break") broken = true;
    }
    // Providers of an earlier opening point into the devices: those stay while any lives.
    const bool inUse = std::any_of(g_state.devices.begin(), g_state.devices.end(),
                                   [](const scripted::Device& d) { return d.providersLive > 0; });
    // While a provider is alive the whole new script is discarded, GUID included, since replacing
    // the device vector would leave that provider's reference dangling.
    if (!inUse) {
        // The callback and the count of live descriptions belong to the running process and not to
        // the script. Were the count reset, releasing an older description would bring it below
        // zero.
        state.pluginCallback = g_state.pluginCallback;
        state.dllInfosLive = g_state.dllInfosLive;
        g_state = std::move(state);
    }
    // Thrown after the new state is in place, so a script may contain "break" anywhere and its
    // other entries still count.
    if (broken) throw BrokenInterface{};
}

// Common to both interface versions. A null id is looked up as an empty string, and an unknown
// device gives null instead of a provider. The device remembers whether a callback and a loader
// came with the request, so a test can check what the engine passed.
IZelTokenProvider* makeProvider(const char* deviceId, ZEL::IZelCallback* callback, void* loader) {
    scripted::Device* device = g_state.device(deviceId != nullptr ? deviceId : "");
    if (device == nullptr) return nullptr;
    device->madeWithCallback = callback != nullptr;
    device->madeWithLoader = loader != nullptr;
    device->callback = callback;
    // Ownership passes to the caller, who has to give the provider back through
    // ZEL_ZTP_ReleaseProviderInstance.
    return new Provider(*device);
}

}  // namespace

// Hands the caller's allocate and release functions on to ztpSetAllocator and reports success in
// every case.
TEST_EXPORT int ZEL_ZTP_SetAllocator(ZtpAllocateFn allocate, ZtpReleaseFn release) {
    ztpSetAllocator(allocate, release);
    return 0;
}

#ifndef SCRIPTED_VERSION1
TEST_EXPORT int ZEL_ZTP_GetVersion() { return kZtpCurrentVersion; }
// The version 2 form takes a callback and a time provider loader as separate arguments.
TEST_EXPORT IZelTokenProvider* ZEL_ZTP_CreateProviderInstance(const char* deviceId, ZEL::IZelCallback* callback,
                                                               ITimeProviderLoader* loader) {
    return makeProvider(deviceId, callback, loader);
}
#else
// The version 1 form has a single untyped second argument. The cast is valid only if the caller
// passed an IZelCallback pointer, and since there is no loader, madeWithLoader becomes false.
TEST_EXPORT IZelTokenProvider* ZEL_ZTP_CreateProviderInstance(const char* deviceId, void* second) {
    return makeProvider(deviceId, static_cast<ZEL::IZelCallback*>(second), nullptr);
}
#endif

// Deletes inside the library that created the object, so new and delete match; a null provider is
// harmless.
TEST_EXPORT void ZEL_ZTP_ReleaseProviderInstance(IZelTokenProvider* provider) { delete provider; }

// If the script says "break", the exception leaves before the callback is stored and before a
// description is counted, so the earlier callback stays in place.
TEST_EXPORT DllInfo* ZEL_ZTP_GetDllInfo(ZEL::IZelCallback* callback) {
    readScriptFile();
    g_state.pluginCallback = callback;
    return new Description();
}

TEST_EXPORT void ZEL_ZTP_ReleaseDllInfoInstance(DllInfo* info) {
    stopNotices();  // as a plug-in does: its watching thread ends with the description
    delete info;
}

// The earlier thread is stopped before the flag is cleared. In the other order it could miss the
// stop and keep the join waiting, and assigning to a thread that is still joinable would end the
// program.
TEST_EXPORT void ScriptedPlugin_StartNotices(int code) {
    stopNotices();
    g_stopNotices = false;
    // Copied into the thread's lambda, so the thread does not read g_state while another call may
    // be replacing it. The callback itself has to stay valid until the notices are stopped.
    ZEL::IZelCallback* callback = g_state.pluginCallback;
    g_notifier = std::thread([callback, code] {
        // Notifies without a pause between calls, which keeps the callback busy while a test does
        // something else. The address passed is that of the lambda's own copy of the code, which
        // lives as long as the thread runs.
        while (!g_stopNotices) {
            if (callback != nullptr && callback->notify(&code)) ++g_notices;
        }
    });
}

TEST_EXPORT int ScriptedPlugin_Notices() { return g_notices.load(); }

// Gives the tests the live state and not a copy. Device pointers taken from it become invalid when
// a script file is read and replaces the list.
TEST_EXPORT scripted::State* ScriptedPlugin_State() { return &g_state; }
