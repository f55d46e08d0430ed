#pragma once

// Logging set-up, once per process: "LoggerConfig.txt" beside the library when it exists,
// otherwise a rolling log file in the machine-wide application-data folder, the level from
// the settings, and a dump of the settings at debug level. The store plug-in reuses the file
// helpers.

#include <QString>

namespace ZEL::Tavolix {

inline constexpr const char* kLoggerConfigFile = "LoggerConfig.txt";
inline constexpr const char* kLogFolder = "Zel";
inline constexpr const char* kLogFileName = "Zel_Software_Token_Log.txt";
inline constexpr const char* kLogAppenderName = "ZEL_SOFTWARE_TOKEN_ROLLING_FILE_APPENDER";
inline constexpr const char* kLogMaxFileSize = "1MB";
inline constexpr int kLogBackupFiles = 1;
inline constexpr const char* kLogPattern = "%d{dd MMM yyyy HH:mm:ss} %p %t %c - %m%n";

// Does nothing when any component of the process has set up the logger repository already.
void initializeLibraryLogging(const char* category);

// One DEBUG record listing every key and value of settingsStores(), tokencodes and binary
// (protected) values left out.
void logApplicationSettings(const char* category);

// True when the file exists and this process may write it, or when it could be created. A
// new file is made with mode 0644 in folders of mode 0755: others may read it, never write.
bool ensureWritableFile(const QString& path);

// The machine-wide application-data folder; throws std::runtime_error("Unable to retrieve
// app data location") when there is none.
QString commonAppDataPath();
// commonAppDataPath() + "/Zel/Zel_Software_Token_Log.txt".
QString logFilePath();
// The same file in the user's own data folder, for a process that cannot write the
// machine-wide one.
QString userLogFilePath();

}  // namespace ZEL::Tavolix
