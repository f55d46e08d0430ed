/*
 * Reads and writes single desktop preferences. Both directions resolve the store and the key name
 * through one helper, so a value written in one settings mode is read back from the same place in
 * that mode.
 */
#include "ui/DesktopPreferences.h"

#include "engine/policy/SettingsStores.h"

#include <QSettings>

namespace ZEL::Tavolix {
namespace {

// The store and the key's name in it for the process's settings mode.
std::pair<std::shared_ptr<QSettings>, QString> preferenceSlot(const char* key) {
    // Ini mode puts the group into the key, as in Preferences/AlwaysOnTop; native mode uses the
    // bare AlwaysOnTop.
    if (isIniMode())
        return {preferencesUserStore(), QString::fromLatin1(kPreferencesGroup) + QLatin1Char('/') + QLatin1String(key)};
    return {desktopUserStore(), QString::fromLatin1(key)};
}

}  // namespace

QVariant readDesktopPreference(const char* key, const QVariant& fallback) {
    const auto [store, name] = preferenceSlot(key);
    return store->value(name, fallback);
}

void writeDesktopPreference(const char* key, const QVariant& value) {
    const auto [store, name] = preferenceSlot(key);
    store->setValue(name, value);
}

bool readAlwaysOnTop() { return readDesktopPreference(kAlwaysOnTopKey, 0).toBool(); }

void writeAlwaysOnTop(bool onTop) { writeDesktopPreference(kAlwaysOnTopKey, onTop ? 1 : 0); }

}  // namespace ZEL::Tavolix
