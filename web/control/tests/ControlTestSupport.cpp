/*
 * Puts a test in charge of everything around the control: the settings that choose its library,
 * the library's record of calls and the page it believes it runs on. Requests go through the same
 * C entry points a host uses, and the answers are checked for status and type before a test sees
 * them. The order matters: settings first, then the module start, and only then the Recording,
 * which looks for the library the module has loaded.
 */
#include "ControlTestSupport.h"

#include "engine/policy/AllowedSites.h"
#include "platform/SettingsLocator.h"

#include <dlfcn.h>

#include <cstring>

namespace zel::test {

namespace {

namespace P = ZEL::Platform;

void setInstallDir(const char* application, const QString& value) {
    const auto store = P::settingsLocator()->open(P::SettingsScope::Machine, QStringLiteral("Zel"),
                                                  QLatin1String(application));
    // The value is removed rather than stored empty, so the tests cover a setting that is absent.
    if (value.isEmpty()) store->remove(QStringLiteral("InstallDir"));
    else store->setValue(QStringLiteral("InstallDir"), value);
    // Writes the store out now, because the module reads it next and one test changes the mode of
    // the file.
    store->sync();
}

template <class Function>
void resolve(void* handle, const char* name, Function& function) {
    // A null handle must not reach dlsym, where on Linux it means a search through the whole
    // program. The pointer stays null instead, and loaded() reports it.
    function = handle == nullptr ? nullptr : reinterpret_cast<Function>(::dlsym(handle, name));
}

}  // namespace

void setInstallDirs(const QString& library, const QString& desktop) {
    setInstallDir("Software Token\\Library", library);
    setInstallDir("Software Token\\Desktop", desktop);
}

void allowSite(const QString& domain) { ZEL::Tavolix::addAllowedSite(domain); }

Recording::Recording(const std::string& folder) {
    const std::string path = folder + "/liborwella.so";
    // The control loaded it already: this finds that copy, and loads nothing new.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    resolve(handle, "recording_reset", m_reset);
    resolve(handle, "recording_set_result", m_setResult);
    resolve(handle, "recording_set_entry_kind", m_setEntryKind);
    resolve(handle, "recording_call_count", m_count);
    resolve(handle, "recording_call", m_call);
    resolve(handle, "recording_calls_of", m_callsOf);
}

std::vector<RecordedCall> Recording::calls() const {
    std::vector<RecordedCall> all(m_count());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(m_call(i, &all[i]));
    return all;
}

ZEL::Tavolix::TvuiContext Recording::lastBlockOf(const char* name) const {
    const std::vector<RecordedCall> all = calls();
    // Searched from the end, so the latest of several calls is found first.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // Made a string so that the characters are compared and not the two pointers.
        if (std::string(it->name) == name) return it->block;
    }
    // The function returns a value, so it cannot use a fatal assertion; it notes the failure and
    // hands back an empty block.
    ADD_FAILURE() << "no call of " << name;
    return {};
}

PimbletSite TestSite::site() {
    PimbletSite s{};
    // The callbacks capture nothing, as C function pointers require, and find the site through
    // this pointer. The site must therefore outlive its control and must not move.
    s.host = this;
    s.pageAddress = [](void* host, char* buffer, std::size_t size) {
        const auto* self = static_cast<TestSite*>(host);
        if (self->pageUrl.empty()) return 0;
        // A long address is cut to leave one byte for the terminator; the size must be at least 1.
        const std::size_t length = std::min(self->pageUrl.size(), size - 1);
        std::memcpy(buffer, self->pageUrl.data(), length);
        buffer[length] = '\0';
        return 1;
    };
    s.windowId = [](void* host) { return static_cast<TestSite*>(host)->window; };
    s.showError = [](void* host, const char* text) { static_cast<TestSite*>(host)->errors.emplace_back(text); };
    return s;
}

std::int32_t TestControl::request(std::int32_t id, const std::vector<PimbletArgument>& arguments) {
    PimbletResult result{};
    // Not fatal, because the method has to return a number; the test goes on with whatever the
    // result holds.
    EXPECT_EQ(PimbletInvoke(m_control, id, arguments.data(), static_cast<std::uint32_t>(arguments.size()), &result),
              PIMBLET_S_OK);
    EXPECT_EQ(result.kind, PIMBLET_VALUE_LONG);
    return result.number;
}

std::int32_t TestControl::tvAuth(std::int32_t time, const std::string& user, std::int32_t pinstate) {
    // The argument only borrows the user's text, which stays alive until the call has returned.
    return request(PIMBLET_DISPID_TVAUTH, {{PIMBLET_VALUE_LONG, time, nullptr},
                                           {PIMBLET_VALUE_STRING, 0, user.c_str()},
                                           {PIMBLET_VALUE_LONG, pinstate, nullptr}});
}

std::int32_t TestControl::tvPin(std::int32_t min, std::int32_t max, std::int32_t selectable, std::int32_t alphanumeric,
                                const std::string& systemPin) {
    return request(PIMBLET_DISPID_TVPIN, {{PIMBLET_VALUE_LONG, min, nullptr},
                                          {PIMBLET_VALUE_LONG, max, nullptr},
                                          {PIMBLET_VALUE_LONG, selectable, nullptr},
                                          {PIMBLET_VALUE_LONG, alphanumeric, nullptr},
                                          {PIMBLET_VALUE_STRING, 0, systemPin.c_str()}});
}

std::int32_t TestControl::tvNext() { return request(PIMBLET_DISPID_TVNEXT, {}); }

std::string TestControl::get(std::int32_t dispatchId) {
    PimbletResult result{};
    EXPECT_EQ(PimbletInvoke(m_control, dispatchId, nullptr, 0, &result), PIMBLET_S_OK);
    EXPECT_EQ(result.kind, PIMBLET_VALUE_STRING);
    // Copied before the control's string is freed below; a null text counts as empty.
    std::string text = result.text == nullptr ? std::string() : std::string(result.text);
    PimbletFreeString(result.text);
    return text;
}

void ControlTest::SetUp() {
    // Comes first, since the allowed site and the install directories are written below this root.
    env.set(P::kSettingsRootVariable, (dir / "settings").string());
    allowSite(QStringLiteral("*"));
    restartWith(kRecordingComplete);
}

void ControlTest::restartWith(const std::string& folder) {
    // The library path is chosen when the module starts, so it has to end before new settings can
    // take effect.
    PimbletModuleExit();
    setInstallDirs(QString::fromStdString(folder), QStringLiteral("/opt/desktop"));
    ASSERT_EQ(PimbletModuleInit(), 1) << folder;
    recording = std::make_unique<Recording>(folder);
    // The reset below calls through this pointer, so a library that was not found must stop here.
    ASSERT_TRUE(recording->loaded()) << folder;
    recording->reset();
}

// Runs before the fixture's members are destroyed, so the module ends while its settings folder
// still exists.
void ControlTest::TearDown() { PimbletModuleExit(); }

}  // namespace zel::test
