#pragma once

// What the store plug-in reads from its settings, where its store file and the older stores
// lie, and its logging set-up. Every reader opens its store afresh; nothing is cached.

#include <QSettings>
#include <QString>

#include <memory>
#include <vector>

namespace ZEL::Store {

inline constexpr const char* kPluginLoggerName = "Zel Plugin";
inline constexpr const char* kStoreFolder = "/Zel/Zel Tavolix Software Token Library/";
inline constexpr const char* kStoreFileName = "ZelTavolixStorageS";
inline constexpr const char* kPreviousStoreFileName = "SoftwareTokens.db";
inline constexpr const char* kLegacyStoreFileName = "LegacySoftwareTokens.db";
// Longer store paths are refused (the store then does not open).
inline constexpr int kMaxStorePathLength = 260;

// Machine scope of "Software Token\Library".
bool automationSetting();      // default true
bool singleDatabaseSetting();  // default false
bool roamingSetting();         // default false
bool copyProtectionSetting();  // default true
QString databasePathSetting();

// User scope: "StaticMigrationDone" 2 is done. Ini mode: always done, never written.
bool isMigrationDone();
void setMigrationDone(bool done);

QString desktopInstallDir();
QString libraryInstallDir();
// desktopInstallDir(), with the ini default "./" made the current folder and a slash.
QString desktopInstallPath();

// The user's local data folder and the machine-wide data folder; both throw
// std::runtime_error("Unable to retrieve app data location") when there is none.
QString localAppDataFolder();
QString commonAppDataFolder();

// The store file (empty when the path would be longer than kMaxStorePathLength, or when a
// shared store is given a home-relative folder, which names no folder all users share).
QString storePath();
QString legacyStorePath();
QString previousStorePath();

// Once per process, whichever component comes first (see engine/runtime/LibraryLogging.h).
void setupPluginLogging(const char* loggerName);

}  // namespace ZEL::Store
