/*
 * Gives the plug-in's tests their surroundings: a callback whose notices can be awaited from
 * another thread, a polling wait, a settings root and fake tokens. ModuleSettings first redirects
 * the settings root and links the module into its folder; only a later configure call writes that
 * folder into the machine settings, where the plug-in is to find it.
 */
#include "P11TestSupport.h"

#include "platform/SettingsLocator.h"

#include <filesystem>
#include <thread>

namespace zel::test {

bool RecordingCallback::notify(const int* code) {
    if (code == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_notices.push_back(*code);
    m_arrived.notify_all();
    return true;
}

std::vector<int> RecordingCallback::notices() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notices;
}

bool RecordingCallback::waitForNotices(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate is checked under the lock before waiting, so notices that came earlier count
    // too.
    return m_arrived.wait_for(lock, limit, [&] { return m_notices.size() >= count; });
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the deadline is looked at, so it runs at least once even with
    // a limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

ModuleSettings::ModuleSettings(const std::string& module) {
    m_environment.set(ZEL::Platform::kSettingsRootVariable, (m_root / "settings").string());
    std::filesystem::create_directories(m_root / "module");
    // The link needs its folder to exist, hence the order.
    std::filesystem::create_symlink(module, m_root / "module" / "libPkcs11.so");
}

void ModuleSettings::configure(bool withSeparator) {
    // Without the '/', appending the file name gives ".../modulelibPkcs11.so", which is not the
    // link.
    configureFolder((m_root / "module").string() + (withSeparator ? "/" : ""));
}

void ModuleSettings::configureFolder(const std::string& folder) {
    auto settings = ZEL::Platform::settingsLocator()->open(ZEL::Platform::SettingsScope::Machine,
                                                           QStringLiteral("Zel"),
                                                           QStringLiteral("Zel Desktop Common\\Zel P11"));
    settings->setValue(QStringLiteral("InstallDir"), QString::fromStdString(folder));
    // Written out at once, so that a settings object opened afterwards sees the folder.
    settings->sync();
}

std::string ModuleSettings::modulePath() const { return (m_root / "module" / "libPkcs11.so").string(); }

unsigned long addTokenWithCodes(unsigned long slot, const char* serial, const char* codes, unsigned long digits,
                                const char* endDate, const char* startDate) {
    fake_otp_add_slot(slot, FAKE_OTP_SLOT_PRESENT);
    // The label is derived from the serial: "A" is labelled "label A". The interval is 30 seconds,
    // and the last 0 makes a key that needs no PIN.
    const unsigned long key = fake_otp_add_key(slot, kOtpKeyTypeNumber, serial, (std::string("label ") + serial).c_str(),
                                               30, digits, endDate, startDate, 0);
    fake_otp_script_codes(key, codes);
    return key;
}

}  // namespace zel::test
