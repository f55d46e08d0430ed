/*
 * Turns each setting into a store and a key, and reads or writes it there without keeping a copy.
 * The mode is asked on each call: native mode uses the bare key, ini mode puts it in a group,
 * "Preferences" for the default token and log level, "Policies" for the rest. The policy getters
 * share policyValue and the two install folders share installDir, so the choice of source lies in
 * those helpers.
 */
#include "engine/policy/Settings.h"

#include "engine/policy/SettingsStores.h"
#include "platform/InstallFolders.h"

#include <QDebug>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kDefaultTokenKey = "DefaultToken";
constexpr const char* kLogLevelKey = "LogLevel";
constexpr const char* kInstallDirKey = "InstallDir";
constexpr const char* kDefaultLogLevel = "ERROR";
constexpr const char* kOtherLogLevel = "INFO";
constexpr const char* kLogLevels[] = {"OFF", "DEBUG", "INFO", "ERROR"};
constexpr const char* kIniInstallDirDefault = "./";

// QSettings takes the slash as a group separator: "Policies" and "VpnMode" give
// "Policies/VpnMode".
QString inGroup(const char* group, const char* key) {
    return QString::fromLatin1(group) + QLatin1Char('/') + QString::fromLatin1(key);
}

// Ini mode takes the policy keys from "Tavolix.ini" alone.
QVariant policyValue(const char* key) {
    if (isIniMode()) return policyFile()->value(inGroup(kPolicyFileGroup, key));
    return policyStore()->value(QString::fromLatin1(key));
}

// The caller opens nativeStore in both modes, but it is read only in native mode.
QString installDir(const std::shared_ptr<QSettings>& nativeStore, const QString& runningFolder) {
    if (isIniMode()) {
        // Asked before the value is read, because this folder decides where code is loaded from. A
        // refusal gives the running folder, not the "./" default.
        if (!policyFileMayChooseCode(QString::fromLatin1(kInstallDirKey))) return runningFolder;
        return policyFile()
            ->value(inGroup(kPolicyFileGroup, kInstallDirKey), QString::fromLatin1(kIniInstallDirDefault))
            .toString();
    }
    const QString value = nativeStore->value(QString::fromLatin1(kInstallDirKey)).toString();
    // A key that is present but empty counts as unset here.
    return value.isEmpty() ? runningFolder : value;
}

}  // namespace

QString readDefaultToken() {
    if (isIniMode()) return preferencesUserStore()->value(inGroup(kPreferencesGroup, kDefaultTokenKey)).toString();
    return libraryUserStore()->value(QString::fromLatin1(kDefaultTokenKey)).toString();
}

void writeDefaultToken(const QString& serial) {
    const bool ini = isIniMode();
    const std::shared_ptr<QSettings> store = ini ? preferencesUserStore() : libraryUserStore();
    const QString key = ini ? inGroup(kPreferencesGroup, kDefaultTokenKey) : QString::fromLatin1(kDefaultTokenKey);
    // Every code request selects its token: rewriting an unchanged value would cost a file
    // write (and its sync) per code.
    if (store->contains(key) && store->value(key).toString() == serial) return;
    // The contains test above matters for an empty serial: a missing key also reads as empty text,
    // so without it the key would not be created.
    store->setValue(key, serial);
}

QString readLogLevel() {
    const QVariant fallback = QString::fromLatin1(kDefaultLogLevel);
    const QString read = isIniMode()
                             ? preferencesMachineStore()->value(inGroup(kPreferencesGroup, kLogLevelKey), fallback).toString()
                             : libraryMachineStore()->value(QString::fromLatin1(kLogLevelKey), fallback).toString();
    // This stays the result when no known name matches. Stored "debug" comes back as "debug",
    // "TRACE" becomes "INFO", and a missing key has already become "ERROR" through the fallback.
    QString level = QString::fromLatin1(kOtherLogLevel);
    for (const char* name : kLogLevels) {
        if (read.compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0) {
            level = read;
            break;
        }
    }
    qDebug().noquote() << QStringLiteral("Logger Threshold Level: ") + level;
    return level;
}

QString libraryInstallDir() {
    const QString dir = installDir(libraryMachineStore(), ZEL::Platform::installFolders()->libraryFolder());
    qDebug().noquote() << QStringLiteral("Library ") + dir + QStringLiteral(" end");
    return dir;
}

QString desktopInstallDir() {
    const QString dir = installDir(desktopMachineStore(), ZEL::Platform::installFolders()->executableFolder());
    qDebug().noquote() << QStringLiteral("Desktop") + dir;
    return dir;
}

// A missing key reads as an invalid QVariant, which converts to false or to an empty text, so an
// unset policy counts as off.
bool policyOnlyOneToken() { return policyValue("OnlyOneToken").toBool(); }
bool policyDisableDeleteToken() { return policyValue("DisableDeleteToken").toBool(); }
QString policyValidDevices() { return policyValue("ValidDevices").toString(); }
bool policyDisableChangeTokenName() { return policyValue("DisableChangeTokenName").toBool(); }
bool policyVpnMode() { return policyValue("VpnMode").toBool(); }

std::vector<std::shared_ptr<QSettings>> settingsStores() {
    return {desktopMachineStore(), libraryMachineStore(), desktopUserStore(), libraryUserStore(), policyStore()};
}

}  // namespace ZEL::Tavolix
