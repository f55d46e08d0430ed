/*
 * Sets up the process's logger once, under a mutex, with the file helpers this needs. The level is
 * read first and decides whether the debugger channel is open; then either the configuration file
 * beside the library is applied or a rolling file is added, the machine-wide path being tried
 * before the user's own. The root level and the dump of the settings come last, the dump being a
 * debug record itself.
 */
#include "engine/runtime/LibraryLogging.h"

#include "engine/runtime/DebugChannel.h"

#include "engine/policy/Settings.h"
#include "platform/Files.h"
#include "platform/ShellFolders.h"

#include <ZelLogger/ZelLogger.h>

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace ZEL::Tavolix {
namespace {

constexpr mode_t kLogFileMode = 0644;
constexpr mode_t kLogFolderMode = 0755;

// Settings that hold tokencodes or the activation code of a provisioning policy; the dump
// leaves them out, as it does binary values (which are protected blobs).
constexpr const char* kUnloggedKeys[] = {"Window1", "Window2", "ActivationCode"};

bool isUnlogged(const QString& key, const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) return true;
    // Only the part after the last slash is compared, so a key is left out in whichever group it
    // stands: "Policy/Window1" gives "Window1". The comparison is case-sensitive.
    const QString name = key.section(QLatin1Char('/'), -1);
    for (const char* unlogged : kUnloggedKeys) {
        if (name == QLatin1String(unlogged)) return true;
    }
    return false;
}

// Says on the debugger channel what the set-up finds and makes, as the desktop's diagnostics
// expect.
bool addRollingFile(const QString& path) {
    qDebug().noquote() << QStringLiteral("The log output file path is: ") + path;
    const bool existed = QFileInfo::exists(path);
    if (existed) {
        qDebug() << "Log file already exists, skip creating a new log file";
    } else {
        qDebug() << "Log file not found, creating the required logger directory hierarchy";
    }
    // Makes the folders and the file before the appender is given the path. On false no appender
    // has been added, so the caller can try another path.
    if (!ensureWritableFile(path)) return false;
    if (!existed) {
        qDebug() << "Log file dir created successfully, creating the log file";
        qDebug() << "Log file created successfully";
    }
    const QByteArray file = path.toUtf8();
    auto appender = std::make_shared<ZelLogger::RollingFileAppender>(file.constData(), kLogMaxFileSize,
                                                                     kLogBackupFiles, kLogPattern);
    appender->setName(kLogAppenderName);
    ZelLogger::Logger::getRootLogger()->addAppender(appender);
    return true;
}

// Components that start on several threads at once set the repository up one at a time.
std::mutex& setupMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

QString commonAppDataPath() {
    const QString folder = ZEL::Platform::commonAppDataFolder();
    if (folder.isEmpty()) throw std::runtime_error("Unable to retrieve app data location");
    return folder;
}

QString logFilePath() {
    return commonAppDataPath() + QLatin1Char('/') + QLatin1String(kLogFolder) + QLatin1Char('/') +
           QLatin1String(kLogFileName);
}

QString userLogFilePath() {
    const QString folder = ZEL::Platform::userDataFolder();
    // An empty result means there is no user folder; unlike commonAppDataPath this does not throw,
    // so callers must test for it.
    if (folder.isEmpty()) return {};
    return folder + QLatin1Char('/') + QLatin1String(kLogFolder) + QLatin1Char('/') + QLatin1String(kLogFileName);
}

bool ensureWritableFile(const QString& path) {
    const QByteArray name = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    // An existing file is only tested for write permission; its mode and contents stay as they
    // are.
    if (QFileInfo::exists(path)) return ::access(name.constData(), W_OK) == 0;
    if (!ZEL::Platform::makeFolders(QFileInfo(path).absolutePath(), kLogFolderMode)) return false;
    if (ZEL::Platform::createFile(path, kLogFileMode)) return true;
    // Another process may have made it in the meantime.
    return QFileInfo::exists(path) && ::access(name.constData(), W_OK) == 0;
}

void initializeLibraryLogging(const char* category) {
    std::lock_guard<std::mutex> lock(setupMutex());
    // Tested under the lock: a thread that waited here finds the repository initialised by the
    // first one and adds no second appender.
    if (ZelLogger::LogManager::isLoggerRepositoryInitialized()) return;
    ZelLogger::LogManager::initializeLoggerRepository();
    auto root = ZelLogger::Logger::getRootLogger();
    // The level decides first whether the set-up's own diagnostics reach the debugger channel.
    const QString level = readLogLevel();
    setDebugChannelOpen(levelOpensDebugChannel(level));

    const QString config = libraryInstallDir() + QLatin1String(kLoggerConfigFile);
    qDebug().noquote() << QStringLiteral("Logger configuration file resource path is: ") + config;
    if (QFileInfo::exists(config)) {
        ZelLogger::PropertyConfigurator::configure(config.toUtf8().constData());
    } else {
        try {
            // The user's own file is tried only when the machine-wide one can be neither written
            // nor created.
            if (!addRollingFile(logFilePath())) {
                const QString own = userLogFilePath();
                if (!own.isEmpty()) addRollingFile(own);
            }
        } catch (const std::exception&) {
            // No application-data folder: logging goes on without an appender.
        }
    }
    qDebug().noquote() << QStringLiteral("The logLevel read from the registry during logger configuration is: ") + level;
    // Set after the configuration file has been applied, so the level from the settings replaces a
    // root level given there. It must also precede the two debug records below, which are logged
    // at the level it establishes.
    root->setLevel(ZelLogger::Level::toLevel(level.toUtf8().toStdString()));
    ZelLogger::Logger::logDebug(category, "Logger Initialized");
    logApplicationSettings(category);
}

void logApplicationSettings(const char* category) {
    QString text = QStringLiteral("\nApplication Settings:\n");
    for (const auto& store : settingsStores()) {
        const QString file = store->fileName();
        for (const QString& key : store->allKeys()) {
            const QVariant value = store->value(key);
            if (isUnlogged(key, value)) continue;
            text += QStringLiteral("<key>") + file + QLatin1Char('/') + key + QLatin1Char('\n') +
                    QStringLiteral("<value>") + value.toString() + QLatin1Char('\n');
        }
    }
    ZelLogger::Logger::logDebug(category, text.toUtf8().constData());
}

}  // namespace ZEL::Tavolix
