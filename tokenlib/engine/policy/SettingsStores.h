#pragma once

// The settings stores the token library reads and writes, as the platform's settings locator
// maps them to files, and the "Tavolix.ini" policy file of ini mode. Every reader opens its
// store afresh and never caches, so a change made by another process is seen at once.

#include <QSettings>
#include <QString>

#include <memory>

namespace ZEL::Tavolix {

inline constexpr const char* kOrganisation = "Zel";
inline constexpr const char* kLibraryApplication = "Software Token\\Library";
inline constexpr const char* kDesktopApplication = "Software Token\\Desktop";
inline constexpr const char* kPolicyOrganisation = "Policies\\Zel";
inline constexpr const char* kPolicyApplication = "Software Token";
inline constexpr const char* kPreferencesOrganisation = "Preferences";
inline constexpr const char* kPreferencesGroup = "Preferences";
inline constexpr const char* kPolicyFileName = "Tavolix.ini";
inline constexpr const char* kPolicyFileGroup = "Policies";
inline constexpr const char* kLibraryCategory = "Software Token Library";

// Ini mode: the process switched QSettings' default format away from the native one (the
// desktop application does when "Tavolix.ini" lies in its working directory).
bool isIniMode();

std::shared_ptr<QSettings> libraryUserStore();
std::shared_ptr<QSettings> libraryMachineStore();
std::shared_ptr<QSettings> desktopUserStore();
std::shared_ptr<QSettings> desktopMachineStore();
std::shared_ptr<QSettings> policyStore();
std::shared_ptr<QSettings> preferencesUserStore();     // ini mode; group "Preferences"
std::shared_ptr<QSettings> preferencesMachineStore();  // ini mode; group "Preferences"
std::shared_ptr<QSettings> policyFile();               // "Tavolix.ini" in the working directory

// Whether settings that choose code to load (install folders, plug-in and time-provider
// paths) may be taken from "Tavolix.ini": only when the file belongs to the user or to root
// and no one else may write it. A refused file is reported once per call as an error in the
// library's log, naming the setting that is ignored. A missing file holds nothing to refuse.
bool policyFileMayChooseCode(const QString& setting);

}  // namespace ZEL::Tavolix
